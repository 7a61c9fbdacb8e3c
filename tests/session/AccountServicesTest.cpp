// The account services of the reference server over real HTTP, with the
// agent's connection manager checking what they did at the next AMP login.
#include "AmpConnection.h"
#include "AmpTestSupport.h"
#include "Hive.h"
#include "Scrambled.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <memory>
#include <sys/stat.h>

namespace {

const QString kPsn = QStringLiteral("5550100");
const QString kSecret = QStringLiteral("secret");

// Percent-encodes with QUrl's rules, so blanks, plus signs and non-ASCII letters reach the server
// as %XX escapes rather than as form syntax; for example "a+b" goes out as "a%2Bb" and a blank as
// "%20".
QByteArray Encoded(const QString& strText)
{
    return QUrl::toPercentEncoding(strText);
}

// The change-password body as the agent sends it.
QByteArray PasswordBody(const QString& strPsn, const QString& strOld, const QString& strNew)
{
    // The new password travels twice, scrambled and plain, and the refusal case where the two
    // differ shows the server checks one against the other. The PSN is put in unencoded, which
    // holds for the digit-only PSNs used here.
    return "PSN=" + strPsn.toUtf8() + "&oldpassword=" + Encoded(Scrambled(strOld)) + "&newpassword=" + Encoded(Scrambled(strNew))
        + "&newplainpassword=" + Encoded(strNew);
}

// The sixteen pairs of a registration form, values already encoded; a
// test replaces or drops single pairs.
using FormPairs = std::vector<std::pair<QByteArray, QByteArray>>;

// Only the password varies. The latitude and longitude here are what the registration test expects
// back at login (55.75 and -37.5). Empty values such as age and city are still sent as "key=".
FormPairs RegistrationPairs(const QString& strPassword)
{
    return {
        {"first_name", "Anna%20Maria"},
        {"last_name", "Smith"},
        {"email", "anna%40example.net"},
        {"age", ""},
        {"gender", "2"},
        {"occupation", "0"},
        {"latitude", "55.750"},
        {"longitude", "-37.500"},
        {"city", ""},
        {"state", ""},
        {"zip", ""},
        {"country", "00"},
        {"password", Encoded(Scrambled(strPassword))},
        {"plain_password", Encoded(strPassword)},
        {"gmt_diff_hour", "3"},
        {"gmt_diff_min", "0"},
    };
}

// Pairs are joined in vector order with '&' only between them, so an empty vector gives an empty
// body.
QByteArray JoinForm(const FormPairs& pairs)
{
    QByteArray body;
    for (const auto& [key, value] : pairs)
        body += (body.isEmpty() ? "" : "&") + key + '=' + value;
    return body;
}

// Works on a copy taken by value, so the shared good form stays intact from case to case. Every
// pair with the key is changed, and a key that is absent is not added.
FormPairs With(FormPairs pairs, const QByteArray& key, const QByteArray& value)
{
    for (auto& pair : pairs) {
        if (pair.first == key)
            pair.second = value;
    }
    return pairs;
}

// Removes every pair carrying the key, so the form simply lacks that field.
FormPairs Without(FormPairs pairs, const QByteArray& key)
{
    std::erase_if(pairs, [&](const auto& pair) { return pair.first == key; });
    return pairs;
}

struct SLogin {
    // Starts at -1000 so that a login whose event never arrives within the wait cannot pass for
    // any result the tests compare against, such as 0 or 2.
    LONG nResult = -1000;
    float fLatitude = 0.0f;
    float fLongitude = 0.0f;
};

class AccountServicesTest : public ::testing::Test {
protected:
    // The account argument is PSN:password:latitude:longitude, and the password test reads 48.125
    // and 11.5 back at login. Extra arguments from a test follow it.
    void Start(const QStringList& extra = {})
    {
        m_pServer = std::make_unique<CDevServer>(
            QStringList {QStringLiteral("--account"), kPsn + QLatin1Char(':') + kSecret + QStringLiteral(":48.125:11.5")} + extra);
        ASSERT_TRUE(m_pServer->IsRunning()) << m_pServer->StartError().toStdString();
        m_pServer->ProvisionAmpServer();
    }

    // One login on a connection of its own.
    SLogin Login(const QString& strPsn, const QString& strPassword)
    {
        // A fresh listener and connection on each call keep the events of earlier logins apart.
        // The wait is up to 10 s for the first Login event, and its result and position are copied
        // from the last recorded event.
        CRecordingListener listener;
        CAmpConnection connection(&listener);
        connection.Connect(QStringLiteral("127.0.0.1"), m_pServer->AmpPort(), strPsn, Scrambled(strPassword));
        SLogin login;
        if (listener.WaitFor(SSessionEvent::Login, 1, 10000)) {
            const SSessionEvent& event = listener.m_events.back();
            login.nResult = event.nResult;
            login.fLatitude = event.fLatitude;
            login.fLongitude = event.fLongitude;
        }
        return login;
    }

    QByteArray Post(const QString& strService, const QByteArray& body, int nExpectedStatus = 200)
    {
        QByteArray reply;
        // A wrong status is recorded with EXPECT, so the test goes on and still gets the reply;
        // the service name appears in the failure message.
        EXPECT_EQ(m_pServer->PostService(strService, body, &reply), nExpectedStatus) << strService.toStdString();
        return reply;
    }

    // The three registration exchanges, each handing on the previous answer unchanged.
    QString Register(const QByteArray& form)
    {
        const QByteArray ticket = Post(QStringLiteral("Personal Reg"), form);
        // A ticket longer than one character is told apart from the one-character refusal "0".
        EXPECT_GT(ticket.size(), 1) << ticket.constData();
        // The ticket is wrapped as "query=" for Nic, while Nic's answer goes to Personal Nic as
        // the whole body, unwrapped.
        const QByteArray lookedUp = Post(QStringLiteral("Nic"), "query=" + ticket);
        return QString::fromLatin1(Post(QStringLiteral("Personal Nic"), lookedUp));
    }

    // The outbox lies under the test environment's own directory, so tests never share mails; the
    // server only gets it through --outbox.
    QString OutboxDir() const { return m_env.Dir() + QStringLiteral("/outbox"); }

    // Only files are listed, so "." and ".." never count as mails.
    QStringList Mails() const { return QDir(OutboxDir()).entryList(QDir::Files); }

    CTestEnvironment m_env;
    CMessageBoxRecorder m_boxes;
    std::unique_ptr<CDevServer> m_pServer;
};

TEST_F(AccountServicesTest, ServersAnnounceTheSixUrlsAndProvisionThem)
{
    Start();
    // Every announced URL must start with the server's HTTP port on the loopback address.
    const QString strBase = QStringLiteral("http://127.0.0.1:%1/").arg(m_pServer->HttpPort());
    const QStringList names = {QStringLiteral("Personal Reg"), QStringLiteral("Nic"),          QStringLiteral("Password"),
                               QStringLiteral("Mailer"),       QStringLiteral("Personal Nic"), QStringLiteral("Geo Information")};
    EXPECT_EQ(m_pServer->ServiceUrls().size(), names.size());
    // Provisioning stores each URL as a string value under the local-machine key opened next; the
    // loop reads each one back and compares it.
    ASSERT_TRUE(m_pServer->ProvisionServiceUrls());
    CRegKey key;
    ASSERT_EQ(key.Open(EHiveRoot::LocalMachine, QStringLiteral("Software\\Ondrix\\VedaVadod\\URL")), ERROR_SUCCESS);
    for (const QString& strName : names) {
        SCOPED_TRACE(strName.toStdString());
        const QString strUrl = m_pServer->ServiceUrl(strName);
        EXPECT_TRUE(strUrl.startsWith(strBase)) << strUrl.toStdString();
        QString strStored;
        EXPECT_EQ(key.QueryStringValue(strName, &strStored, 261), ERROR_SUCCESS);
        EXPECT_EQ(strStored, strUrl);
        // Geo Information is a page fetched with GET rather than a service taking a POST body.
        if (strName == QLatin1String("Geo Information")) {
            QByteArray page;
            EXPECT_EQ(m_pServer->Request("GET", QUrl(strUrl).path(), {}, &page), 200);
            EXPECT_TRUE(page.contains("Geo Information"));
        } else {
            // Every service is there: an empty body is answered by the
            // service ("0", or 403 for a missing ticket), not with 404.
            const int nStatus = m_pServer->PostService(strName, {});
            EXPECT_TRUE(nStatus == 200 || nStatus == 403) << nStatus;
        }
    }
    // The registration's first and last requests share one host, as the
    // agent sends both to the host of "Personal Nic".
    EXPECT_EQ(QUrl(m_pServer->ServiceUrl(QStringLiteral("Personal Reg"))).authority(),
              QUrl(m_pServer->ServiceUrl(QStringLiteral("Personal Nic"))).authority());
}

TEST_F(AccountServicesTest, PasswordChangeTakesEffectAtTheNextLogin)
{
    Start();
    // Blank, plus and a letter outside ASCII travel percent-encoded.
    const QString strNew = QStringLiteral("n3w pass+w\u00f6rd");
    // The reply "1" means accepted. After it, the old password gets login result 2 and the new one
    // 0, and the account's position is unchanged.
    EXPECT_EQ(Post(QStringLiteral("Password"), PasswordBody(kPsn, kSecret, strNew)), QByteArray("1"));
    EXPECT_EQ(Login(kPsn, kSecret).nResult, 2);
    const SLogin login = Login(kPsn, strNew);
    EXPECT_EQ(login.nResult, 0);
    EXPECT_EQ(login.fLatitude, 48.125f);
    EXPECT_EQ(login.fLongitude, 11.5f);
}

TEST_F(AccountServicesTest, PasswordChangeRefusalsChangeNothing)
{
    Start();
    const QString strNew = QStringLiteral("other");
    const QByteArray good = PasswordBody(kPsn, kSecret, strNew);
    struct SCase {
        const char* pszName;
        QByteArray body;
    };
    const SCase cases[] = {
        {"wrong old password", PasswordBody(kPsn, QStringLiteral("guess"), strNew)},
        {"plain and scrambled new password differ",
         "PSN=" + kPsn.toUtf8() + "&oldpassword=" + Encoded(Scrambled(kSecret)) + "&newpassword=" + Encoded(Scrambled(strNew))
             + "&newplainpassword=Other"},
        {"unknown PSN", PasswordBody(QStringLiteral("999"), kSecret, strNew)},
        {"no plain new password",
         "PSN=" + kPsn.toUtf8() + "&oldpassword=" + Encoded(Scrambled(kSecret)) + "&newpassword=" + Encoded(Scrambled(strNew))},
        {"a field given twice", good + "&PSN=999"},
        {"empty body", QByteArray()},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Post(QStringLiteral("Password"), c.body), QByteArray("0"));
    }
    // After all six refusals the old password still logs in and the new one does not, so none of
    // them changed the account.
    EXPECT_EQ(Login(kPsn, kSecret).nResult, 0);
    EXPECT_EQ(Login(kPsn, strNew).nResult, 2);
}

TEST_F(AccountServicesTest, MailerWritesOneOwnerOnlyMailWithATemporaryPassword)
{
    Start({QStringLiteral("--outbox"), OutboxDir()});
    // The outbox directory must already exist after Start, with owner-only permissions 0700.
    struct stat dirInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(OutboxDir()).constData(), &dirInfo), 0);
    EXPECT_EQ(dirInfo.st_mode & 0777, 0700u);

    // An unknown PSN is answered "0" and no file is written.
    EXPECT_EQ(Post(QStringLiteral("Mailer"), "PSN=999"), QByteArray("0"));
    EXPECT_TRUE(Mails().isEmpty());

    EXPECT_EQ(Post(QStringLiteral("Mailer"), "PSN=" + kPsn.toUtf8()), QByteArray("1"));
    const QStringList mails = Mails();
    ASSERT_EQ(mails.size(), 1);
    const QString strPath = OutboxDir() + QLatin1Char('/') + mails[0];
    struct stat fileInfo {};
    // lstat rather than stat, so a symbolic link in the outbox is seen as a link and fails S_ISREG
    // instead of being followed.
    ASSERT_EQ(::lstat(QFile::encodeName(strPath).constData(), &fileInfo), 0);
    EXPECT_TRUE(S_ISREG(fileInfo.st_mode));
    EXPECT_EQ(fileInfo.st_mode & 0777, 0600u);
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString strMail = QString::fromUtf8(file.readAll());
    // The account came from the command line: no address on file.
    EXPECT_TRUE(strMail.contains(QStringLiteral("\r\nTo: undisclosed-recipients:;\r\n"))) << strMail.toStdString();
    EXPECT_TRUE(strMail.contains(QStringLiteral("\r\nX-Vedavadod-PSN: 5550100\r\n")));
    EXPECT_FALSE(strMail.contains(kSecret));

    // The temporary password is taken from the mail as the first non-blank run on a line indented
    // by four spaces between CRLFs.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\r\n    (\\S+)\r\n")).match(strMail);
    ASSERT_TRUE(match.hasMatch()) << strMail.toStdString();
    const QString strTemporary = match.captured(1);
    // The temporary password works beside the own one, also as the old
    // password of a change, and goes with the change.
    EXPECT_EQ(Login(kPsn, strTemporary).nResult, 0);
    EXPECT_EQ(Login(kPsn, kSecret).nResult, 0);
    // A change with the temporary password as the old one is accepted; afterwards the temporary
    // password gets result 2 and only "fresh" logs in.
    EXPECT_EQ(Post(QStringLiteral("Password"), PasswordBody(kPsn, strTemporary, QStringLiteral("fresh"))), QByteArray("1"));
    EXPECT_EQ(Login(kPsn, strTemporary).nResult, 2);
    EXPECT_EQ(Login(kPsn, QStringLiteral("fresh")).nResult, 0);
}

TEST_F(AccountServicesTest, MailerWithoutOutboxAnswers0)
{
    Start();
    // Without --outbox, Mailer answers "0" even for the known PSN.
    EXPECT_EQ(Post(QStringLiteral("Mailer"), "PSN=" + kPsn.toUtf8()), QByteArray("0"));
}

TEST_F(AccountServicesTest, RegistrationGivesAPsnThatLogsInAtTheRegisteredPosition)
{
    Start({QStringLiteral("--outbox"), OutboxDir()});
    // A blank, a plus and a non-ASCII letter check that each survives the form encoding into the
    // stored password.
    const QString strPassword = QStringLiteral("pa ss+w\u00f6rd");
    const QByteArray form = JoinForm(RegistrationPairs(strPassword));

    const QByteArray ticket = Post(QStringLiteral("Personal Reg"), form);
    ASSERT_GT(ticket.size(), 1);
    const QByteArray lookedUp = Post(QStringLiteral("Nic"), "query=" + ticket);
    ASSERT_GT(lookedUp.size(), 1);
    const QString strPsn = QString::fromLatin1(Post(QStringLiteral("Personal Nic"), lookedUp));
    // The PSN must be exactly ten digits with no leading zero.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{9}$")).match(strPsn).hasMatch()) << strPsn.toStdString();

    const SLogin login = Login(strPsn, strPassword);
    EXPECT_EQ(login.nResult, 0);
    EXPECT_EQ(login.fLatitude, 55.75f);
    EXPECT_EQ(login.fLongitude, -37.5f);
    // The same password with the plus turned into a blank is refused, showing the plus was stored
    // as a plus.
    EXPECT_EQ(Login(strPsn, QStringLiteral("pa ss w\u00f6rd")).nResult, 2);

    // Every ticket serves once, and only at its own step.
    // The refusals are longer than a PSN can be, for an agent that does not
    // look at the status.
    EXPECT_GT(Post(QStringLiteral("Nic"), "query=" + ticket, 403).size(), 20);
    EXPECT_GT(Post(QStringLiteral("Personal Nic"), lookedUp, 403).size(), 20);
    // The same form gives a new, different ticket each time.
    const QByteArray ticket2 = Post(QStringLiteral("Personal Reg"), form);
    EXPECT_NE(ticket2, ticket);
    // A first-step ticket is refused at the third step, and the next line shows that this misuse
    // did not spend it: Nic still accepts it.
    EXPECT_GT(Post(QStringLiteral("Personal Nic"), ticket2, 403).size(), 20);
    const QByteArray lookedUp2 = Post(QStringLiteral("Nic"), "query=" + ticket2);
    EXPECT_NE(lookedUp2, lookedUp);
    // Nic's own answer fed back to Nic is refused. Personal Nic still accepts that answer
    // afterwards and yields a ten-character PSN.
    EXPECT_GT(Post(QStringLiteral("Nic"), "query=" + lookedUp2, 403).size(), 20);
    EXPECT_GT(Post(QStringLiteral("Personal Nic"), QByteArray(), 403).size(), 20);
    EXPECT_EQ(Post(QStringLiteral("Personal Nic"), lookedUp2).size(), 10);

    // The mail of the new account goes to the registered address.
    EXPECT_EQ(Post(QStringLiteral("Mailer"), "PSN=" + strPsn.toUtf8()), QByteArray("1"));
    // Exactly one mail exists, because the outbox was empty before and only this Mailer call
    // succeeded.
    ASSERT_EQ(Mails().size(), 1);
    QFile file(OutboxDir() + QLatin1Char('/') + Mails()[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray mail = file.readAll();
    EXPECT_TRUE(mail.contains("\r\nTo: anna@example.net\r\n")) << mail.constData();
    EXPECT_TRUE(mail.contains("Hello Anna Maria,"));
    // The registered password must not appear in the mail in its plain UTF-8 form.
    EXPECT_FALSE(mail.contains(strPassword.toUtf8()));
}

TEST_F(AccountServicesTest, UnusableRegistrationFormsAreRefusedWithOneCharacter)
{
    Start();
    const QString strPassword = QStringLiteral("a+b");
    const FormPairs good = RegistrationPairs(strPassword);
    struct SCase {
        const char* pszName;
        FormPairs form;
        bool bAccepted;
    };
    const SCase cases[] = {
        {"complete form", good, true},
        // A plus the sender did not escape is still a plus.
        {"plain password with a bare plus", With(good, "plain_password", "a+b"), true},
        {"no first name", With(good, "first_name", ""), false},
        {"last name only a blank", With(good, "last_name", "%20"), false},
        {"no e-mail pair", Without(good, "email"), false},
        {"e-mail without @", With(good, "email", "anna.example.net"), false},
        {"e-mail with a line break", With(good, "email", "anna%40example.net%0D%0ABcc%3A%20x%40y"), false},
        {"plain password differs from the scrambled one", With(good, "plain_password", "a%20b"), false},
        {"no plain password", Without(good, "plain_password"), false},
        {"latitude not a number", With(good, "latitude", "north"), false},
        {"latitude beyond the pole", With(good, "latitude", "90.001"), false},
        {"latitude not a finite number", With(good, "latitude", "nan"), false},
        {"longitude infinite", With(good, "longitude", "inf"), false},
        {"a field given twice", [&] {
             FormPairs twice = good;
             // The duplicate e-mail is appended at the end, after the good one.
             twice.push_back({"email", "eve%40example.net"});
             return twice;
         }(), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const QByteArray reply = Post(QStringLiteral("Personal Reg"), JoinForm(c.form));
        // Acceptance shows as a ticket longer than one character, and refusal as exactly "0".
        if (c.bAccepted)
            EXPECT_GT(reply.size(), 1) << reply.constData();
        else
            EXPECT_EQ(reply, QByteArray("0"));
    }
}

// A client that floods the first step only pushes out its own older tickets:
// a registration that comes after still goes through.
TEST_F(AccountServicesTest, AFloodOfFirstStepsLocksNobodyOut)
{
    Start();
    const QByteArray form = JoinForm(RegistrationPairs(QStringLiteral("pw")));
    QByteArray first;
    // 1100 first steps come from the same client. The first ticket is refused afterwards, so older
    // tickets were dropped, yet the full registration that follows still succeeds.
    for (int i = 0; i < 1100; ++i) {
        const QByteArray ticket = Post(QStringLiteral("Personal Reg"), form);
        ASSERT_GT(ticket.size(), 1) << i << ": " << ticket.constData();
        if (i == 0)
            first = ticket;
    }
    EXPECT_GT(Post(QStringLiteral("Nic"), "query=" + first, 403).size(), 20);
    const QString strPsn = Register(form);
    EXPECT_EQ(Login(strPsn, QStringLiteral("pw")).nResult, 0);
}

TEST_F(AccountServicesTest, BodiesBeyond64KiBAreRefused)
{
    Start({QStringLiteral("--outbox"), OutboxDir()});
    // "PSN=" is 4 bytes, so this body is exactly 65536 bytes. It is read and answered "0" with
    // status 200, as an unknown PSN.
    const QByteArray atLimit = "PSN=" + QByteArray(64 * 1024 - 4, '9');
    EXPECT_EQ(Post(QStringLiteral("Mailer"), atLimit), QByteArray("0"));
    // One byte more is refused with status 413, and the reply is still "0".
    EXPECT_EQ(Post(QStringLiteral("Mailer"), atLimit + '9', 413), QByteArray("0"));
    EXPECT_EQ(Post(QStringLiteral("Password"), QByteArray(1 << 20, 'x'), 413), QByteArray("0"));
    // A normal Mailer request afterwards still succeeds, so the refused oversized bodies left the
    // server working.
    EXPECT_EQ(Post(QStringLiteral("Mailer"), "PSN=" + kPsn.toUtf8()), QByteArray("1"));
}

TEST_F(AccountServicesTest, ForcedAnswersReplaceTheServices)
{
    // The forced text may contain colons ("oops: try later"). The blank-less "PersonalReg" names
    // the Personal Reg service, as its case expects "0". The "=Nic:7" form gives a one-character
    // answer of choice.
    Start({QStringLiteral("--service-status"), QStringLiteral("Password:500:oops: try later"), QStringLiteral("--service-empty"),
           QStringLiteral("Mailer"), QStringLiteral("--service-one-char"), QStringLiteral("PersonalReg"),
           QStringLiteral("--service-one-char=Nic:7"), QStringLiteral("--service-status"), QStringLiteral("Personal Nic:200:12345"),
           QStringLiteral("--outbox"), OutboxDir()});
    struct SCase {
        const char* pszService;
        QByteArray body;
        int nStatus;
        QByteArray reply;
    };
    const SCase cases[] = {
        {"Password", PasswordBody(kPsn, kSecret, QStringLiteral("other")), 500, "oops: try later"},
        {"Mailer", "PSN=" + kPsn.toUtf8(), 200, ""},
        {"Personal Reg", JoinForm(RegistrationPairs(kSecret)), 200, "0"},
        {"Nic", "query=anything", 200, "7"},
        {"Personal Nic", "anything", 200, "12345"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszService);
        EXPECT_EQ(Post(QString::fromLatin1(c.pszService), c.body, c.nStatus), c.reply);
    }
    // Nothing was done behind the forced answers.
    EXPECT_EQ(Login(kPsn, kSecret).nResult, 0);
    EXPECT_TRUE(Mails().isEmpty());
    EXPECT_EQ(Login(QStringLiteral("12345"), kSecret).nResult, 2);
}

TEST_F(AccountServicesTest, PsnLengthHook)
{
    // Each length gets its own server, reset before the next one starts. The PSN must have exactly
    // that many digits and no leading zero.
    for (const int nLength : {20, 21}) {
        SCOPED_TRACE(nLength);
        Start({QStringLiteral("--psn-length"), QString::number(nLength)});
        const QString strPsn = Register(JoinForm(RegistrationPairs(kSecret)));
        EXPECT_EQ(strPsn.size(), nLength);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]+$")).match(strPsn).hasMatch()) << strPsn.toStdString();
        m_pServer.reset();
    }
}

TEST_F(AccountServicesTest, DelayedServiceHoldsUpNothingElse)
{
    // Password is held for 600000 ms, while Personal Reg is delayed only 200 ms.
    Start({QStringLiteral("--service-delay"), QStringLiteral("Password:600000"), QStringLiteral("--service-delay"),
           QStringLiteral("PersonalReg:200")});
    const QByteArray body = PasswordBody(kPsn, kSecret, QStringLiteral("later"));
    // The request is written by hand as HTTP/1.0 on a raw socket, so the test keeps the held
    // connection open without waiting for its answer.
    QTcpSocket held;
    held.connectToHost(QHostAddress::LocalHost, m_pServer->HttpPort());
    ASSERT_TRUE(held.waitForConnected(5000));
    held.write("POST " + QUrl(m_pServer->ServiceUrl(QStringLiteral("Password"))).path().toUtf8()
               + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(held.waitForBytesWritten(5000));

    // While the change waits: the admin side, another service (delayed
    // briefly) and the AMP side all answer, and the change has not happened.
    QByteArray health;
    EXPECT_EQ(m_pServer->Request("GET", QStringLiteral("/admin/health"), {}, &health), 200);
    // The three registration steps still complete while the password change is held, and they
    // yield a ten-character PSN.
    EXPECT_EQ(Register(JoinForm(RegistrationPairs(kSecret))).size(), 10);
    // The old password still logs in and no reply bytes have arrived, so the held change has not
    // been applied.
    EXPECT_EQ(Login(kPsn, kSecret).nResult, 0);
    EXPECT_EQ(held.bytesAvailable(), 0);

    // Ending the server cuts the wait short instead of sitting it out.
    EXPECT_EQ(m_pServer->Stop(), 0);
    // The wait ends on either a closed socket or arriving data. Whatever arrives must not be a
    // body of "1", the answer to a completed change.
    EXPECT_TRUE(WaitUntil([&] { return held.state() == QAbstractSocket::UnconnectedState || held.bytesAvailable() > 0; }));
    EXPECT_FALSE(held.readAll().contains("\r\n\r\n1"));
}

} // namespace
