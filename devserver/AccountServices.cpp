/*
 * Serves the account requests the agent posts, plus a fixed gazetteer page, and turns each form
 * body into a status and a short text answer. Register binds one POST route per kRoutes entry to
 * Serve. Serve either returns a test hook's forced answer or dispatches to the handler for that
 * service. Refusals mostly come back as status 200 with body "0", and success as "1", a ticket or
 * a PSN. A registration record passes through two ticket tables: SubmitRegistration files it in
 * m_submitted, LookUp moves it to m_looked under a new ticket, and IssuePsn takes it out and
 * writes it to the store.
 */
#include "AccountServices.h"

#include "HttpFront.h"
#include "ScrambledPassword.h"
#include "SystemError.h"
#include "TempFiles.h"

#include <httplib.h>

#include <QRandomGenerator>
#include <QSet>
#include <QUrlQuery>
#include <cerrno>
#include <cmath>

namespace {

// Ties a service to three things: the name its hook flag uses, the name under which its URL is
// handed to the agent, and the path its POST route listens on.
struct SServiceRoute {
    EAccountService nService;
    const char* pszHookName;
    const char* pszValueName; // the agent's URL value
    const char* pszPath;
};

// Indexed by EAccountService, so each row must sit at the position of its own nService.
// AccountServiceHookName and ServiceUrls read kRoutes[nService] directly.
const SServiceRoute kRoutes[SERVICE_COUNT] = {
    {SERVICE_PASSWORD, "Password", "Password", "/account/password"},
    {SERVICE_MAILER, "Mailer", "Mailer", "/account/mailer"},
    {SERVICE_PERSONAL_REG, "PersonalReg", "Personal Reg", "/account/personal/reg"},
    {SERVICE_NIC, "Nic", "Nic", "/account/nic"},
    {SERVICE_PERSONAL_NIC, "PersonalNic", "Personal Nic", "/account/personal/nic"},
};
// Served only by GET, and listed by ServiceUrls as the sixth URL beside the five routes.
const char kGeoPath[] = "/geo";

// Tickets live this long between the exchanges of one registration, and no
// more than this many wait at a time.
constexpr qint64 kTicketLifetimeMs = 10 * 60 * 1000;
// MakeRoom applies this cap to each of the two ticket tables separately, so up to twice this many
// registrations can be in progress.
constexpr size_t kMaxPendingTickets = 1000;
// One client address holds at most this many tickets of a step: a client
// that floods the first step only pushes out its own older registrations.
constexpr size_t kMaxTicketsPerClient = 16;
// A temporary password from the mailer works for a day.
constexpr qint64 kTemporaryLifetimeSecs = 24 * 60 * 60;

// Longer than 20 characters, so that even an agent that does not look at the
// status cannot take it for a PSN.
const QByteArray kUnknownTicket("registration ticket unknown, used or expired\n");

// Fields of an application/x-www-form-urlencoded body; percent escapes are
// decoded as UTF-8 and '+' stays a plus, as the agent escapes both a blank
// and a plus. False when a key repeats, so no field is ambiguous.
bool ParseForm(const QByteArray& body, QUrlQuery& form)
{
    form = QUrlQuery(QString::fromUtf8(body));
    QSet<QString> keys;
    for (const auto& item : form.queryItems(QUrl::FullyDecoded)) {
        // Example: "a=1&b=2&a=3" meets "a" a second time here and is refused, where queryItemValue
        // alone would silently pick one of the two.
        if (keys.contains(item.first))
            return false;
        keys.insert(item.first);
    }
    return true;
}

// Returns an empty string both for an absent key and for an empty value, so handlers use
// hasQueryItem where the two must differ.
QString Field(const QUrlQuery& form, const char* pszKey)
{
    return form.queryItemValue(QString::fromLatin1(pszKey), QUrl::FullyDecoded);
}

// Flags C0 control characters and DEL, which covers CR and LF; characters above 0x7f are not
// checked here.
bool HasControlCharacter(const QString& strText)
{
    for (const QChar c : strText) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Enough of an address to put in a mail header safely: one '@' with text on
// both sides, no blank or control character.
bool IsUsableEmail(const QString& strEmail)
{
    // 254 characters is the longest address accepted, and requiring exactly one '@' makes the
    // indexOf below unambiguous.
    if (strEmail.size() > 254 || strEmail.count(QLatin1Char('@')) != 1 || HasControlCharacter(strEmail))
        return false;
    for (const QChar c : strEmail) {
        if (c.isSpace())
            return false;
    }
    const qsizetype nAt = strEmail.indexOf(QLatin1Char('@'));
    // Traces: "a@b" has its '@' at 1 of 3 and passes; "@b" fails on position 0, and "a@" fails
    // because the '@' is the last character.
    return nAt > 0 && nAt < strEmail.size() - 1;
}

bool ParseCoordinate(const QString& strText, double fLimit, float& fOut)
{
    bool bOk = false;
    const double f = strText.toDouble(&bOk);
    if (!bOk || !std::isfinite(f) || f < -fLimit || f > fLimit)
        return false;
    // fOut is written only on success and is left untouched on refusal.
    fOut = static_cast<float>(f);
    return true;
}

QByteArray NewTicket()
{
    quint32 anWords[8];
    // Eight 32-bit words from the system generator give 32 random bytes, so each ticket is 64
    // lowercase hex digits.
    QRandomGenerator::system()->fillRange(anWords);
    return QByteArray(reinterpret_cast<const char*>(anWords), sizeof(anWords)).toHex();
}

QString NewTemporaryPassword()
{
    // No look-alike characters, so it can be typed from the mail.
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    QString strPassword;
    for (int i = 0; i < 12; ++i)
        strPassword += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))]);
    return strPassword;
}

} // namespace

QString AccountServiceHookName(EAccountService nService)
{
    // No range check is made: nService must be a real service, not SERVICE_COUNT.
    return QString::fromLatin1(kRoutes[nService].pszHookName);
}

bool AccountServiceFromHookName(const QString& strName, EAccountService& nService)
{
    QString strCompact = strName;
    // Blanks are removed before the case-insensitive compare, so "personal reg" matches
    // "PersonalReg". On no match, nService is left as it was.
    strCompact.remove(QLatin1Char(' '));
    for (const SServiceRoute& route : kRoutes) {
        if (strCompact.compare(QLatin1String(route.pszHookName), Qt::CaseInsensitive) == 0) {
            nService = route.nService;
            return true;
        }
    }
    return false;
}

std::vector<std::pair<QString, QString>> CAccountServices::ServiceUrls(const QString& strBaseUrl)
{
    const auto url = [&](EAccountService nService) {
        return std::make_pair(QString::fromLatin1(kRoutes[nService].pszValueName), strBaseUrl + QLatin1String(kRoutes[nService].pszPath));
    };
    return {url(SERVICE_PERSONAL_REG), url(SERVICE_NIC), url(SERVICE_PASSWORD), url(SERVICE_MAILER), url(SERVICE_PERSONAL_NIC),
            {QStringLiteral("Geo Information"), strBaseUrl + QLatin1String(kGeoPath)}};
}

CAccountServices::CAccountServices(CAccountStore* pStore, const SAccountServiceOptions& options, Logger fnLog)
    : m_pStore(pStore)
    , m_options(options)
    , m_fnLog(std::move(fnLog))
{
}

void CAccountServices::Register(CHttpFront& front)
{
    for (const SServiceRoute& route : kRoutes) {
        CHttpFront::SRouteOptions routeOptions;
        routeOptions.nMaxBody = kMaxBody;
        routeOptions.strRefusalBody = "0";
        // The delay is copied from the hooks when Register runs, so changing m_options.hooks
        // afterwards does not affect a registered route.
        routeOptions.nDelayMs = m_options.hooks[route.nService].nDelayMs;
        const EAccountService nService = route.nService;
        // The handler captures this, so the object must outlive the front's routes. The client
        // address is passed on for the per-client ticket cap.
        front.Post(route.pszPath, [this, nService](const httplib::Request& request, httplib::Response& response) {
            const SAnswer answer = Serve(nService, QByteArray::fromStdString(request.body), request.remote_addr);
            response.status = answer.nStatus;
            // Every answer, a ticket or PSN included, goes out as plain text.
            response.set_content(answer.body.toStdString(), "text/plain");
        }, routeOptions);
    }

    // The gazetteer page the Location page links to.
    front.Get(kGeoPath, [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Geo Information</title></head><body>\n"
                             "<h1>Geo Information</h1>\n<p>Latitude and longitude in degrees; north and east are positive.</p>\n"
                             "<table border=\"1\"><tr><th>Place</th><th>Latitude</th><th>Longitude</th></tr>\n"
                             "<tr><td>London</td><td>51&deg; 30' N</td><td>0&deg; 7' W</td></tr>\n"
                             "<tr><td>Munich</td><td>48&deg; 8' N</td><td>11&deg; 34' E</td></tr>\n"
                             "<tr><td>Moscow</td><td>55&deg; 45' N</td><td>37&deg; 37' E</td></tr>\n"
                             "<tr><td>New York</td><td>40&deg; 43' N</td><td>74&deg; 0' W</td></tr>\n"
                             "<tr><td>Sydney</td><td>33&deg; 52' S</td><td>151&deg; 12' E</td></tr>\n"
                             "<tr><td>Tokyo</td><td>35&deg; 41' N</td><td>139&deg; 42' E</td></tr>\n"
                             "</table>\n</body></html>\n",
                             "text/html; charset=utf-8");
    });
}

CAccountServices::SAnswer CAccountServices::Serve(EAccountService nService, const QByteArray& body,
                                                  const std::string& strClient)
{
    const SServiceHook& hook = m_options.hooks[nService];
    // A forced answer skips all checks and all state, so no ticket is used up and the store is not
    // touched.
    if (hook.bForcedAnswer) {
        m_fnLog(QStringLiteral("%1: forced answer %2").arg(AccountServiceHookName(nService)).arg(hook.nStatus));
        return {hook.nStatus, hook.body};
    }
    switch (nService) {
    case SERVICE_PASSWORD:
        return ChangePassword(body);
    case SERVICE_MAILER:
        return MailPassword(body);
    case SERVICE_PERSONAL_REG:
        return SubmitRegistration(body, strClient);
    case SERVICE_NIC:
        return LookUp(body);
    case SERVICE_PERSONAL_NIC:
        return IssuePsn(body);
    // SERVICE_COUNT is no service and falls through to 404.
    case SERVICE_COUNT:
        break;
    }
    return {404, "0"};
}

CAccountServices::SAnswer CAccountServices::ChangePassword(const QByteArray& body)
{
    QUrlQuery form;
    if (!ParseForm(body, form)) {
        m_fnLog(QStringLiteral("password change refused: a field repeats"));
        return {200, "0"};
    }
    const QString strPsn = Field(form, "PSN");
    const QString strOld = Field(form, "oldpassword");
    const QString strNew = Field(form, "newpassword");
    const QString strNewPlain = Field(form, "newplainpassword");
    // Checks run in order, and the first failing one names the refusal. The old password may be
    // the account's own scrambled one or an unexpired temporary one, since PasswordMatches accepts
    // either.
    const char* pszRefusal = nullptr;
    // Only the presence of newplainpassword is required, because Field cannot tell an empty value
    // from an absent one.
    if (strPsn.isEmpty() || !form.hasQueryItem(QStringLiteral("newplainpassword")))
        pszRefusal = "a field is missing";
    else if (!m_pStore->Exists(strPsn))
        pszRefusal = "unknown PSN";
    else if (!m_pStore->PasswordMatches(strPsn, strOld, QDateTime::currentSecsSinceEpoch()))
        pszRefusal = "the old password does not match";
    else if (CScrambledPassword(strNewPlain).Text() != strNew)
        pszRefusal = "the new password and its scrambled form differ";
    if (pszRefusal) {
        m_fnLog(QStringLiteral("password change for PSN %1 refused: %2").arg(strPsn, QLatin1String(pszRefusal)));
        // Refusals keep status 200 and differ from success only by the body "0".
        return {200, "0"};
    }
    QString strError;
    // strNew is stored as sent, once it is known to equal the scrambled plain password; the store
    // also drops any temporary password of the PSN.
    if (!m_pStore->ChangePassword(strPsn, strNew, strError)) {
        m_fnLog(QStringLiteral("password change for PSN %1 failed: %2").arg(strPsn, strError));
        return {200, "0"};
    }
    m_fnLog(QStringLiteral("password of PSN %1 changed").arg(strPsn));
    return {200, "1"};
}

CAccountServices::SAnswer CAccountServices::MailPassword(const QByteArray& body)
{
    QUrlQuery form;
    // A repeated field is treated like a missing PSN.
    const QString strPsn = ParseForm(body, form) ? Field(form, "PSN") : QString();
    // An empty outbox and an unknown PSN both answer "0"; only the log says which.
    if (m_options.strOutbox.isEmpty() || strPsn.isEmpty() || !m_pStore->Exists(strPsn)) {
        m_fnLog(QStringLiteral("mail for PSN %1 refused: %2")
                    .arg(strPsn, m_options.strOutbox.isEmpty() ? QStringLiteral("no outbox") : QStringLiteral("unknown PSN")));
        return {200, "0"};
    }
    // Only the scrambled password is kept, so the mail carries a temporary
    // one; the own password keeps working, so a stranger asking for the mail
    // locks nobody out.
    const QString strTemporary = NewTemporaryPassword();
    // The expiry is kept as UTC seconds since the epoch, which PasswordMatches compares against
    // the current seconds.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(kTemporaryLifetimeSecs);
    QString strError;
    // The temporary password is stored before the mail is written, and a failure at either step
    // answers "0".
    if (!m_pStore->SetTemporaryPassword(strPsn, CScrambledPassword(strTemporary).Text(), expires.toSecsSinceEpoch(), strError)
        || !WriteMail(strPsn, strTemporary, expires, strError)) {
        m_fnLog(QStringLiteral("mail for PSN %1 failed: %2").arg(strPsn, strError));
        return {200, "0"};
    }
    m_fnLog(QStringLiteral("mail for PSN %1 written").arg(strPsn));
    return {200, "1"};
}

bool CAccountServices::WriteMail(const QString& strPsn, const QString& strTemporary, const QDateTime& expires, QString& strError) const
{
    SDevProfile profile;
    // Without a profile, or with an address unfit for a To header, the mail still goes out,
    // addressed to undisclosed recipients and ending with a note.
    const bool bProfile = m_pStore->FindProfile(strPsn, profile) && IsUsableEmail(profile.strEmail);
    const QString strGreeting = bProfile && !profile.strFirstName.isEmpty() ? profile.strFirstName : QStringLiteral("subscriber");
    QStringList lines {
        QStringLiteral("From: Veda Vadod accounts <accounts@localhost>"),
        bProfile ? QStringLiteral("To: %1").arg(profile.strEmail) : QStringLiteral("To: undisclosed-recipients:;"),
        QStringLiteral("Subject: Your Veda Vadod password"),
        QStringLiteral("Date: %1").arg(QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date)),
        QStringLiteral("X-Vedavadod-PSN: %1").arg(strPsn),
        QStringLiteral("MIME-Version: 1.0"),
        QStringLiteral("Content-Type: text/plain; charset=utf-8"),
        QString(),
        QStringLiteral("Hello %1,").arg(strGreeting),
        QString(),
        QStringLiteral("the password of your PSN %1 was asked for. Passwords are kept only in").arg(strPsn),
        QStringLiteral("scrambled form, so yours cannot be sent; here is a temporary one:"),
        QString(),
        QStringLiteral("    %1").arg(strTemporary),
        QString(),
        QStringLiteral("It works beside your own password until %1 UTC.").arg(expires.toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
        QStringLiteral("Log in with it, then choose a new password under Settings, General,"),
        QStringLiteral("\"Change...\", giving the temporary one as the old password."),
        QString(),
        QStringLiteral("If you did not ask for this, ignore this mail: your password is unchanged."),
    };
    if (!bProfile)
        lines << QString() << QStringLiteral("(No e-mail address is on file for this PSN.)");
    // Header and body lines end in CRLF, and the empty string after Content-Type makes the blank
    // line that ends the header.
    const QByteArray mail = lines.join(QLatin1String("\r\n")).toUtf8() + "\r\n";

    // The name comes from the clock and the generator, never from the request.
    DWORD nError = EEXIST;
    // Up to eight names are tried, and only while the last write reported EEXIST; any other error
    // ends the loop at once.
    for (int nTry = 0; nTry < 8 && nError == EEXIST; ++nTry) {
        // Names follow the pattern mail-yyyyMMdd-HHmmss-xxxxxxxx.eml, where the last part is eight
        // zero-padded hex digits from the generator.
        const QString strName = QStringLiteral("mail-%1-%2.eml")
                                    .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                                    .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        nError = WriteNewPrivateFile(m_options.strOutbox + QLatin1Char('/') + strName, mail);
    }
    // After eight EEXIST results nError is still EEXIST, so that case is reported as an error too.
    if (nError != 0)
        strError = QStringLiteral("cannot write into the outbox: %1").arg(SystemErrorText(nError));
    return nError == 0;
}

CAccountServices::SAnswer CAccountServices::SubmitRegistration(const QByteArray& body, const std::string& strClient)
{
    QUrlQuery form;
    SPendingRegistration pending;
    const char* pszRefusal = nullptr;
    // A refusal leaves both tables untouched and creates no ticket.
    if (!ParseForm(body, form)) {
        pszRefusal = "a field repeats";
    } else {
        // Names and address are trimmed, while the scrambled password is kept exactly as sent.
        pending.profile.strFirstName = Field(form, "first_name").trimmed();
        pending.profile.strLastName = Field(form, "last_name").trimmed();
        pending.profile.strEmail = Field(form, "email").trimmed();
        pending.account.strScrambled = Field(form, "password");
        if (pending.profile.strFirstName.isEmpty() || pending.profile.strLastName.isEmpty())
            pszRefusal = "no name";
        else if (HasControlCharacter(pending.profile.strFirstName) || HasControlCharacter(pending.profile.strLastName))
            pszRefusal = "a name holds a control character";
        else if (!IsUsableEmail(pending.profile.strEmail))
            pszRefusal = "no usable e-mail address";
        else if (!form.hasQueryItem(QStringLiteral("plain_password"))
                 || CScrambledPassword(Field(form, "plain_password")).Text() != pending.account.strScrambled)
            pszRefusal = "the password and its scrambled form differ";
        else if (!ParseCoordinate(Field(form, "latitude"), 90.0, pending.account.fLatitude)
                 || !ParseCoordinate(Field(form, "longitude"), 180.0, pending.account.fLongitude))
            pszRefusal = "no usable position";
    }
    if (pszRefusal) {
        m_fnLog(QStringLiteral("registration refused: %1").arg(QLatin1String(pszRefusal)));
        return {200, "0"};
    }
    // Expired tickets go before MakeRoom counts, so only live ones take up a client's share or the
    // table.
    DropExpired();
    pending.strClient = strClient;
    MakeRoom(m_submitted, strClient);
    // The lifetime starts after the checks; LookUp later gives the record a fresh one.
    pending.expiry = QDeadlineTimer(kTicketLifetimeMs);
    const QByteArray ticket = NewTicket();
    m_submitted[ticket] = pending;
    m_fnLog(QStringLiteral("registration of %1 submitted").arg(pending.profile.strEmail));
    // The ticket itself is the body, and LookUp expects it back in its query field.
    return {200, ticket};
}

CAccountServices::SAnswer CAccountServices::LookUp(const QByteArray& body)
{
    DropExpired();
    QUrlQuery form;
    // A repeated field gives end() and so the unknown-ticket answer. toLatin1 is enough because
    // tickets are hex.
    const auto it = ParseForm(body, form) ? m_submitted.find(Field(form, "query").toLatin1()) : m_submitted.end();
    if (it == m_submitted.end()) {
        m_fnLog(QStringLiteral("lookup refused: unknown ticket"));
        return {403, kUnknownTicket};
    }
    SPendingRegistration pending = it->second;
    // The first ticket is used up here, so a second lookup with it fails.
    m_submitted.erase(it);
    // The share counted belongs to the address that submitted, not to the one that looks up.
    MakeRoom(m_looked, pending.strClient);
    pending.expiry = QDeadlineTimer(kTicketLifetimeMs);
    const QByteArray ticket = NewTicket();
    m_looked[ticket] = pending;
    m_fnLog(QStringLiteral("lookup for %1 answered").arg(pending.profile.strEmail));
    return {200, ticket};
}

CAccountServices::SAnswer CAccountServices::IssuePsn(const QByteArray& body)
{
    DropExpired();
    // The body is the lookup's answer exactly as it was received.
    const auto it = m_looked.find(body);
    if (it == m_looked.end()) {
        m_fnLog(QStringLiteral("PSN refused: unknown ticket"));
        return {403, kUnknownTicket};
    }
    SPendingRegistration pending = it->second;
    // The ticket is gone before the store is tried, so a failed insert needs a new registration.
    m_looked.erase(it);

    QString strError;
    // Up to 1000 random PSNs are drawn. A PSN already in the store is skipped, and the first free
    // one is inserted with account and profile together.
    for (int nTry = 0; nTry < 1000; ++nTry) {
        pending.account.strPsn = NewPsn();
        if (m_pStore->Exists(pending.account.strPsn))
            continue;
        if (!m_pStore->Insert(pending.account, pending.profile, strError)) {
            m_fnLog(QStringLiteral("PSN for %1 failed: %2").arg(pending.profile.strEmail, strError));
            // A store failure ends the loop at once with 500 rather than trying another PSN.
            return {500, "the account could not be created\n"};
        }
        m_fnLog(QStringLiteral("PSN %1 registered for %2").arg(pending.account.strPsn, pending.profile.strEmail));
        return {200, pending.account.strPsn.toLatin1()};
    }
    m_fnLog(QStringLiteral("PSN for %1 failed: no free PSN of %2 digits").arg(pending.profile.strEmail).arg(m_options.nPsnLength));
    // 503 comes only when all 1000 draws hit taken PSNs, which grows likely once most PSNs of
    // nPsnLength digits are in use.
    return {503, "no PSN of this length is free any more\n"};
}

QString CAccountServices::NewPsn() const
{
    QString strPsn;
    for (int i = 0; i < m_options.nPsnLength; ++i)
        strPsn += QLatin1Char(char('0' + QRandomGenerator::system()->bounded(i == 0 ? 1 : 0, 10)));
    return strPsn;
}

void CAccountServices::MakeRoom(Tickets& tickets, const std::string& strClient)
{
    // Finds the entry with the earliest deadline, among strClient's entries or among all, and
    // counts the entries considered. Since every ticket gets the same lifetime, that is the one
    // whose deadline was set longest ago.
    auto oldest = [&](bool bOfClient) {
        auto itOldest = tickets.end();
        size_t nOfClient = 0;
        for (auto it = tickets.begin(); it != tickets.end(); ++it) {
            if (bOfClient && it->second.strClient != strClient)
                continue;
            ++nOfClient;
            if (itOldest == tickets.end() || it->second.expiry.deadline() < itOldest->second.expiry.deadline())
                itOldest = it;
        }
        return std::make_pair(itOldest, nOfClient);
    };
    auto [itClientOldest, nOfClient] = oldest(true);
    // Example: a client holding 16 tickets loses its oldest and drops to 15, so the caller's
    // insert brings it back to 16.
    if (nOfClient >= kMaxTicketsPerClient) {
        m_fnLog(QStringLiteral("registration of %1 dropped: %2 holds too many tickets")
                    .arg(itClientOldest->second.profile.strEmail, QString::fromStdString(strClient)));
        tickets.erase(itClientOldest);
    }
    // Checked after the per-client drop, so one call erases at most one entry of each kind. At
    // 1000 entries, the caller's insert would otherwise take the table past its cap.
    if (tickets.size() >= kMaxPendingTickets) {
        auto itOldest = oldest(false).first;
        m_fnLog(QStringLiteral("registration of %1 dropped: too many in progress").arg(itOldest->second.profile.strEmail));
        tickets.erase(itOldest);
    }
}

void CAccountServices::DropExpired()
{
    // Both tables are swept on every call, whichever step made it.
    for (Tickets* pTickets : {&m_submitted, &m_looked}) {
        for (auto it = pTickets->begin(); it != pTickets->end();) {
            if (it->second.expiry.hasExpired())
                it = pTickets->erase(it);
            else
                ++it;
        }
    }
}
