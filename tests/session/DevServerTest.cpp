// The reference push server, run as a process, with the agent's connection
// manager as its client.
#include "AmpConnection.h"
#include "AmpTestSupport.h"
#include "AnsiCodec.h"
#include "Scrambled.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <memory>

namespace {

// The one account the fixture's server knows: kSecret is its password before Scrambled is applied,
// as LoginResult passes it.
const QString kPsn = QStringLiteral("5550100");
const QString kSecret = QStringLiteral("secret");

// Each test calls Start before LoginResult, since both use m_pServer and m_pConnection. Members
// are destroyed in reverse order, so the connection goes before the server, and both go before the
// listener the connection reports to.
class DevServerTest : public ::testing::Test {
protected:
    // Starts the server with one account plus extra flags and points the
    // agent's settings at it.
    void Start(const QStringList& extra = {})
    {
        // The account value is PSN:password:latitude:longitude; LoginPushAcknowledgeLogout reads
        // the two coordinates back from the login event. Extra flags follow the account.
        m_pServer = std::make_unique<CDevServer>(
            QStringList {QStringLiteral("--account"), kPsn + QLatin1Char(':') + kSecret + QStringLiteral(":55.75:-37.5")} + extra);
        ASSERT_TRUE(m_pServer->IsRunning()) << m_pServer->StartError().toStdString();
        SetAmpServer(QStringLiteral("127.0.0.1"), m_pServer->AmpPort());
        // The connection reports every event into m_listener, which is declared before
        // m_pConnection and so outlives it.
        m_pConnection = std::make_unique<CAmpConnection>(&m_listener);
    }

    // Counts the Login events before connecting and waits for one more, so repeated calls on the
    // same listener wait for the new answer and not an earlier one. If none comes within 10 s it
    // returns -1000, apart from every result the tests expect (0, 1, 2, 3).
    LONG LoginResult(const QString& strPsn, const QString& strPassword)
    {
        const int nBefore = m_listener.Count(SSessionEvent::Login);
        m_pConnection->Connect(QStringLiteral("127.0.0.1"), m_pServer->AmpPort(), strPsn, Scrambled(strPassword));
        if (!m_listener.WaitFor(SSessionEvent::Login, nBefore + 1, 10000))
            return -1000;
        // The newest event is taken to be the login just counted.
        return m_listener.m_events.back().nResult;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    CTestEnvironment m_env;
    CMessageBoxRecorder m_boxes;
    CRecordingListener m_listener;
    std::unique_ptr<CDevServer> m_pServer;
    std::unique_ptr<CAmpConnection> m_pConnection;
};

} // namespace

TEST_F(DevServerTest, LoginPushAcknowledgeLogout)
{
    Start();
    ASSERT_EQ(LoginResult(kPsn, kSecret), 0);
    const SSessionEvent login = m_listener.m_events.back();
    // Exact float comparison holds because 55.75 (55 + 3/4) and -37.5 are exact in binary.
    EXPECT_EQ(login.fLatitude, 55.75f);
    EXPECT_EQ(login.fLongitude, -37.5f);
    EXPECT_EQ(m_pServer->Stat(kPsn, QStringLiteral("logged-in")), 1);

    // The title goes over HTTP as UTF-8 and over AMP in the ANSI code page;
    // the body keeps every byte, NULs included.
    const QString strTitle = QStringLiteral("Grüße & more+");
    // The explicit length keeps the bytes after the NUL: 5 for "<wml>", 3 for \0 \x01 \xff, 6 for
    // "</wml>", 14 in all. Without it the constructor would stop at the NUL and keep 5.
    const QByteArray content("<wml>\0\x01\xff</wml>", 14);
    EXPECT_EQ(m_pServer->Push(kPsn, strTitle, content), 200);
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Push));
    EXPECT_EQ(m_listener.m_events.back().title, ToAnsi(strTitle));
    EXPECT_EQ(m_listener.m_events.back().content, content);
    // The acknowledgement reaches the server after the push event, so acked is polled; pending is
    // checked only once acked is 1.
    EXPECT_TRUE(WaitUntil([&] { return m_pServer->Stat(kPsn, QStringLiteral("acked")) == 1; }));
    EXPECT_EQ(m_pServer->Stat(kPsn, QStringLiteral("pending")), 0);

    m_pConnection->Logout();
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Logout));
    EXPECT_EQ(m_listener.m_events.back().nResult, 0);
    // After a logout the connection's socket is no longer created.
    EXPECT_FALSE(m_pConnection->GetSocket()->IsCreated());
    EXPECT_EQ(m_pServer->Stat(kPsn, QStringLiteral("logged-in")), 0);
}

TEST_F(DevServerTest, PushesQueuedBeforeLoginArriveInOrderInOnePieceSegments)
{
    // 1 is the smallest segment value accepted; BadFlagsEndWithCode2 shows 0 is refused.
    Start({QStringLiteral("--segment"), QStringLiteral("1")});
    // All three are queued before any session exists, numbered so that their order can be checked
    // on arrival.
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(m_pServer->Push(kPsn, QStringLiteral("Item %1").arg(i), QByteArray("body ") + QByteArray::number(i)), 200);
    ASSERT_EQ(LoginResult(kPsn, kSecret), 0);
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Push, 3, 20000));
    // Counts only Push events, skipping the Login and any others, so the nth push must carry "Item
    // n" and "body n".
    int i = 1;
    for (const SSessionEvent& event : m_listener.m_events) {
        if (event.kind != SSessionEvent::Push)
            continue;
        EXPECT_EQ(event.title, QByteArray("Item ") + QByteArray::number(i));
        EXPECT_EQ(event.content, QByteArray("body ") + QByteArray::number(i));
        ++i;
    }
    // The three acknowledgements arrive after the pushes, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return m_pServer->Stat(kPsn, QStringLiteral("acked")) == 3; }, 10000));
}

TEST_F(DevServerTest, RefusedLogins)
{
    struct SCase {
        const char* pszName;
        QStringList flags;
        QString strPsn;
        QString strPassword;
        LONG nExpected;
    };
    // Every refusal here answers 2; --refuse-logins refuses even the right PSN and password.
    const SCase cases[] = {
        {"wrong password", {}, kPsn, QStringLiteral("guess"), 2},
        {"unknown PSN", {}, QStringLiteral("999"), kSecret, 2},
        {"logins refused", {QStringLiteral("--refuse-logins")}, kPsn, kSecret, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        Start(c.flags);
        EXPECT_EQ(LoginResult(c.strPsn, c.strPassword), c.nExpected);
        // A refused login leaves the connection in its login state.
        EXPECT_EQ(m_pConnection->GetState(), AMP_STATE_LOGIN);
        // The connection goes before the server it points at, and the next Start builds both anew.
        // m_listener keeps the events of earlier cases, which LoginResult's count taken before
        // connecting allows for.
        m_pConnection.reset();
        m_pServer.reset();
    }
}

TEST_F(DevServerTest, OverloadedThenAcceptedOnRetry)
{
    // With this flag the first login is answered 3, as asserted below.
    Start({QStringLiteral("--overload"), QStringLiteral("1")});
    // Reconnects from inside the login callback, and only on result 3. That gives exactly two
    // Login events and no Closed between them.
    m_listener.m_fnOnLogin = [&](LONG nResult) {
        if (nResult == 3)
            m_pConnection->Connect(QStringLiteral("127.0.0.1"), m_pServer->AmpPort(), kPsn, Scrambled(kSecret));
    };
    m_pConnection->Connect(QStringLiteral("127.0.0.1"), m_pServer->AmpPort(), kPsn, Scrambled(kSecret));
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Login, 2, 10000));
    EXPECT_EQ(m_listener.m_events[0].nResult, 3);
    EXPECT_EQ(m_listener.m_events[1].nResult, 0);
    EXPECT_EQ(m_listener.Count(SSessionEvent::Closed), 0);
}

TEST_F(DevServerTest, CloseInTheMiddleOfABodyLosesNothing)
{
    // The server closes while the body is still being sent; 5000 bytes leaves room for that.
    Start({QStringLiteral("--close-mid-body")});
    ASSERT_EQ(LoginResult(kPsn, kSecret), 0);
    ASSERT_EQ(m_pServer->Push(kPsn, QStringLiteral("Half"), QByteArray(5000, 'h')), 200);
    ASSERT_TRUE(m_listener.WaitFor(SSessionEvent::Closed));
    // A body cut off is not delivered as a push.
    EXPECT_EQ(m_listener.Count(SSessionEvent::Push), 0);
    // Not acknowledged, so still queued for the next session.
    EXPECT_EQ(m_pServer->Stat(kPsn, QStringLiteral("pending")), 1);
}

TEST_F(DevServerTest, OtherProtocolVersionIsAnswered1)
{
    Start();
    // Byte 4 of an otherwise valid login frame is overwritten with 2, and the server answers this
    // frame with result 1.
    QByteArray login = BuildAmpLogin(kPsn.toLatin1(), Scrambled(kSecret).toLatin1());
    login[4] = 2;
    // A raw socket skips CAmpConnection, so the altered frame goes out exactly as built.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, m_pServer->AmpPort());
    ASSERT_TRUE(raw.waitForConnected(5000));
    raw.write(login);
    QByteArray reply;
    // The reply may come in pieces, so reads are appended until a whole login reply is there.
    ASSERT_TRUE(WaitUntil([&] {
        reply += raw.readAll();
        return reply.size() >= AMP_LOGIN_REPLY_SIZE;
    }));
    EXPECT_EQ(ParseAmpLoginReply(reinterpret_cast<const BYTE*>(reply.constData())).nResult, 1);
}

TEST_F(DevServerTest, AdminEndpointAnswers)
{
    Start();
    QByteArray reply;
    EXPECT_EQ(m_pServer->Request("GET", QStringLiteral("/admin/health"), {}, &reply), 200);
    // A push to an unknown PSN gets 404, and one with no psn parameter gets 400 with a text body.
    // Two pushes to the same PSN with no session open both stay pending.
    EXPECT_EQ(m_pServer->Push(QStringLiteral("999"), QStringLiteral("t"), "x"), 404);
    EXPECT_EQ(m_pServer->Request("POST", QStringLiteral("/admin/push?title=t"), "x", &reply), 400);
    EXPECT_EQ(reply, QByteArray("missing psn\n"));
    EXPECT_EQ(m_pServer->Push(kPsn, QStringLiteral("t"), "x"), 200);
    EXPECT_EQ(m_pServer->Push(kPsn, QStringLiteral("t"), "y"), 200);
    EXPECT_EQ(m_pServer->Stat(kPsn, QStringLiteral("pending")), 2);
}

TEST(DevServerCommandLine, BadFlagsEndWithCode2)
{
    // Each case must end with code 2 and a message prefixed by the program name. The cases cover
    // unknown flags, missing or malformed values, out-of-range values (PSN length 0 and 65), a
    // non-loopback bind, and two forced answers for one service.
    const QStringList cases[] = {
        {QStringLiteral("--bogus")},
        {QStringLiteral("--amp-port"), QStringLiteral("x")},
        {QStringLiteral("--amp-port")},
        {QStringLiteral("--segment"), QStringLiteral("0")},
        {QStringLiteral("--account"), QStringLiteral("nocolon")},
        {QStringLiteral("--bind"), QStringLiteral("not-an-address")},
        {QStringLiteral("--refuse-logins=yes")},
        // Accounts are served without authentication: never beyond loopback.
        {QStringLiteral("--bind"), QStringLiteral("0.0.0.0")},
        {QStringLiteral("--outbox"), QString()},
        {QStringLiteral("--psn-length"), QStringLiteral("0")},
        {QStringLiteral("--psn-length"), QStringLiteral("65")},
        {QStringLiteral("--service-delay"), QStringLiteral("Bogus:10")},
        {QStringLiteral("--service-delay"), QStringLiteral("Password")},
        {QStringLiteral("--service-delay"), QStringLiteral("Password:-1")},
        {QStringLiteral("--service-status"), QStringLiteral("Mailer:99:x")},
        {QStringLiteral("--service-status"), QStringLiteral("Mailer:500")},
        {QStringLiteral("--service-empty"), QStringLiteral("Nic:x")},
        {QStringLiteral("--service-one-char"), QStringLiteral("Nic:xy")},
        {QStringLiteral("--service-one-char"), QStringLiteral("Nic:")},
        // One forced answer per service.
        {QStringLiteral("--service-empty"), QStringLiteral("Nic"), QStringLiteral("--service-one-char"), QStringLiteral("Nic")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QByteArray err;
        EXPECT_EQ(RunDevServer(args, nullptr, &err), 2);
        EXPECT_TRUE(err.startsWith("vedavadod-devserver: ")) << err.constData();
    }
    QByteArray out;
    // --help is not an error: it exits 0 with the usage on standard output.
    EXPECT_EQ(RunDevServer({QStringLiteral("--help")}, &out, nullptr), 0);
    EXPECT_TRUE(out.startsWith("Usage: vedavadod-devserver")) << out.constData();
    EXPECT_TRUE(out.contains("--service-delay NAME:MS")) << out.constData();
}

// Each outbox candidate is refused with code 2 and a message naming the outbox: a symbolic link to
// a real folder, and a folder others may write.
TEST(DevServerCommandLine, OutboxMustBeAPrivateFolder)
{
    CTestEnvironment env;
    const QString strReal = env.Dir() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkdir(strReal));
    const QString strLink = env.Dir() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(strReal, strLink));
    const QString strShared = env.Dir() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkdir(strShared));
    // Owner and others get read, write and execute, and the group gets nothing.
    ASSERT_TRUE(QFile::setPermissions(strShared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                     | QFileDevice::WriteOther | QFileDevice::ReadOther | QFileDevice::ExeOther));
    for (const QString& strOutbox : {strLink, strShared}) {
        SCOPED_TRACE(strOutbox.toStdString());
        QByteArray err;
        EXPECT_EQ(RunDevServer({QStringLiteral("--amp-port"), QStringLiteral("0"), QStringLiteral("--outbox"), strOutbox}, nullptr, &err), 2);
        EXPECT_TRUE(err.contains("outbox")) << err.constData();
    }
}

// The certificate and the key are read within a bound, from regular files
// only: a device is refused at once instead of being read without end.
TEST(DevServerCommandLine, CertificateAndKeyMustBeRegularFiles)
{
    CTestEnvironment env;
    CTestCertificates pki(env.Dir());
    const CTestCertificates::SServer cert = pki.Issue(QStringLiteral("ours"), {}, {QStringLiteral("127.0.0.1")});
    // Each case pairs a valid file with /dev/zero in the other slot, so the refusal can come only
    // from the device.
    const QStringList cases[] = {
        {QStringLiteral("--tls-cert"), cert.strCertFile, QStringLiteral("--tls-key"), QStringLiteral("/dev/zero")},
        {QStringLiteral("--tls-cert"), QStringLiteral("/dev/zero"), QStringLiteral("--tls-key"), cert.strKeyFile},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QByteArray err;
        EXPECT_EQ(RunDevServer(QStringList {QStringLiteral("--amp-port"), QStringLiteral("0")} + args, nullptr, &err), 2);
        EXPECT_TRUE(err.contains("/dev/zero: not a regular file")) << err.constData();
    }
}
