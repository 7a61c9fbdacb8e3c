/*
 * Turns the reference server's command-line arguments into SDevServerOptions and supplies the
 * usage text. ParseDevServerOptions walks the arguments once, accepting both "--flag value" and
 * "--flag=value", and hands values to small helpers that check number ranges, split PSN:password
 * accounts and split NAME:REST service hooks. The first bad flag or value stops parsing with a
 * message in strError, and whatever options were set before it stay in the struct. Checks that
 * span several flags, such as the TLS certificate and key pair, run after the loop.
 */
#include "DevServerOptions.h"

#include <QFileInfo>

namespace {

// Both bounds are inclusive and nOut is written only on success, so a rejected value leaves the
// option at its default; "--amp-port 70000" fails with "--amp-port needs a number from 0 to 65535,
// not "70000"".
bool ParseNumber(const QString& strFlag, const QString& strValue, int nMin, int nMax, int& nOut, QString& strError)
{
    bool bOk = false;
    const int n = strValue.toInt(&bOk);
    if (!bOk || n < nMin || n > nMax) {
        strError = QStringLiteral("%1 needs a number from %2 to %3, not \"%4\"").arg(strFlag).arg(nMin).arg(nMax).arg(strValue);
        return false;
    }
    nOut = n;
    return true;
}

// The password may itself hold colons; the last two parts count as coordinates only when there are
// at least four parts and both parse as floats. "123:pa:ss:1.5:2.5" gives password "pa:ss" at 1.5,
// 2.5, while "123:a:b:c" keeps "a:b:c" as the password.
bool ParseAccount(const QString& strValue, SDevAccount& account, QString& strError)
{
    const QStringList parts = strValue.split(QLatin1Char(':'));
    // An empty PSN such as ":pw" is refused, but an empty password ("123:") is accepted.
    if (parts.size() < 2 || parts[0].isEmpty()) {
        strError = QStringLiteral("--account needs PSN:password[:latitude:longitude], not \"%1\"").arg(strValue);
        return false;
    }
    account.strPsn = parts[0];
    account.strPassword = parts.mid(1).join(QLatin1Char(':'));
    if (parts.size() >= 4) {
        bool bLat = false;
        bool bLon = false;
        const float fLat = parts[parts.size() - 2].toFloat(&bLat);
        const float fLon = parts[parts.size() - 1].toFloat(&bLon);
        if (bLat && bLon) {
            account.fLatitude = fLat;
            account.fLongitude = fLon;
            // The password is rebuilt without the last two parts, which were taken as coordinates.
            account.strPassword = parts.mid(1, parts.size() - 3).join(QLatin1Char(':'));
        }
    }
    return true;
}

// NAME:REST of the service hook flags; REST may be empty when bRestOptional.
bool ParseServiceAndRest(const QString& strFlag, const QString& strValue, const char* pszForm, bool bRestOptional,
                         EAccountService& nService, QString& strRest, QString& strError)
{
    // Only the first colon splits, so REST keeps any later colons, as the status body needs.
    const qsizetype nColon = strValue.indexOf(QLatin1Char(':'));
    const QString strName = nColon < 0 ? strValue : strValue.left(nColon);
    strRest = nColon < 0 ? QString() : strValue.mid(nColon + 1);
    // The name is checked before the colon rule, so an unknown name always gets the message
    // listing the valid names.
    if (!AccountServiceFromHookName(strName, nService)) {
        strError = QStringLiteral("%1 needs %2 with NAME one of Password, Mailer, PersonalReg, Nic, PersonalNic, not \"%3\"")
                       .arg(strFlag, QLatin1String(pszForm), strValue);
        return false;
    }
    // A missing colon is refused when REST is required, but "Password:" passes with an empty REST,
    // which the caller's own parse then has to reject.
    if (nColon < 0 && !bRestOptional) {
        strError = QStringLiteral("%1 needs %2, not \"%3\"").arg(strFlag, QLatin1String(pszForm), strValue);
        return false;
    }
    return true;
}

// The flags that replace a service's answer; one of them per service.
bool SetForcedAnswer(const QString& strFlag, SServiceHook& hook, EAccountService nService, int nStatus, const QByteArray& body,
                     QString& strError)
{
    // A second status, empty or one-character flag for the same service is an error rather than
    // replacing the first answer.
    if (hook.bForcedAnswer) {
        strError = QStringLiteral("%1: %2 already has a forced answer").arg(strFlag, AccountServiceHookName(nService));
        return false;
    }
    hook.bForcedAnswer = true;
    hook.nStatus = nStatus;
    hook.body = body;
    return true;
}

} // namespace

QString DevServerUsage()
{
    return QStringLiteral(
        "Usage: vedavadod-devserver [options]\n"
        "Reference push server: AMP for the agent, the account services and an admin\n"
        "endpoint that queues pushes on HTTP, all on loopback.\n"
        "\n"
        "  --account PSN:password[:lat:lon]  an account (repeatable); only the scrambled password is kept\n"
        "  --db FILE              keep accounts in this SQLite file (default: in memory)\n"
        "  --amp-port N           AMP port (default 9300; 0 picks a free one)\n"
        "  --http-port N          HTTP port (default 0: a free one)\n"
        "  --bind ADDR            loopback address to listen on (default 127.0.0.1)\n"
        "  --tls-cert FILE --tls-key FILE  serve AMP and HTTP over TLS with this PEM certificate\n"
        "                         (its chain may follow it in the file) and key; the service URLs are https\n"
        "  --overload N           answer \"overloaded\" (3) to the first N logins\n"
        "  --refuse-logins        answer \"invalid PSN and/or password\" (2) to every login\n"
        "  --segment N            send every packet in pieces of N bytes, apart in time\n"
        "  --close-mid-body       close the connection after half of a push body\n"
        "  --delay-ms N           delay every reply by N milliseconds\n"
        "  --verbose              one line per event on standard error\n"
        "  --help                 this text\n"
        "\n"
        "Account services (POST, application/x-www-form-urlencoded, at most 64 KiB):\n"
        "  Password      /account/password       PSN, oldpassword, newpassword, newplainpassword -> \"1\" or \"0\"\n"
        "  Mailer        /account/mailer         PSN -> \"1\" (a mail with a temporary password in the outbox) or \"0\"\n"
        "  Personal Reg  /account/personal/reg   the registration form -> a ticket, or \"0\" for an unusable form\n"
        "  Nic           /account/nic            query=TICKET -> a second ticket\n"
        "  Personal Nic  /account/personal/nic   the second ticket -> the new PSN\n"
        "  Geo Information  GET /geo             a page of places and their coordinates\n"
        "  --decks DIR            serve the files of DIR at GET /decks/NAME (WML, WBMP, PNG, GIF, JPEG by extension),\n"
        "                         and answer GET or POST /decks/echo with a deck listing the form fields received\n"
        "  --outbox DIR           the mailer writes one file per mail here (created 0700; without it the mailer answers \"0\")\n"
        "  --psn-length N         digits of a registered PSN (default 10; 1 to 64)\n"
        "Hooks for tests, NAME one of Password, Mailer, PersonalReg, Nic, PersonalNic:\n"
        "  --service-delay NAME:MS        answer MS milliseconds late (other requests go on)\n"
        "  --service-status NAME:CODE:BODY  answer status CODE (200-599) with BODY and do nothing\n"
        "  --service-empty NAME           answer an empty body and do nothing\n"
        "  --service-one-char NAME[:C]    answer the one character C (default 0) and do nothing\n"
        "\n"
        "Once listening it prints \"amp-port N\", a line \"service NAME URL\" for each of the six\n"
        "URL values the agent reads, and last \"http-port N\".\n"
        "Queue a push: curl --data-binary @page.wml 'http://127.0.0.1:PORT/admin/push?psn=PSN&title=Hello'\n");
}

bool ParseDevServerOptions(const QStringList& args, SDevServerOptions& options, QString& strError)
{
    // i can advance inside takeValue, so one pass consumes each flag together with its separate
    // value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString strFlag = args[i];
        QString strValue;
        bool bHasInlineValue = false;
        // Only arguments starting with "--" are split at '=', so "-h=x" stays whole and ends as an
        // unknown option; an inline value may be empty, as in "--db=", which the per-flag
        // emptiness checks catch.
        const qsizetype nEq = strFlag.indexOf(QLatin1Char('='));
        if (strFlag.startsWith(QLatin1String("--")) && nEq > 0) {
            strValue = strFlag.mid(nEq + 1);
            strFlag = strFlag.left(nEq);
            bHasInlineValue = true;
        }
        // The next argument is taken as the value even if it looks like a flag: "--db --verbose"
        // stores "--verbose" as the file name.
        auto takeValue = [&]() -> bool {
            if (bHasInlineValue)
                return true;
            if (i + 1 >= args.size()) {
                strError = QStringLiteral("%1 needs a value").arg(strFlag);
                return false;
            }
            strValue = args[++i];
            return true;
        };
        // Switches refuse "--verbose=1" instead of ignoring the value.
        auto noValue = [&]() -> bool {
            if (bHasInlineValue) {
                strError = QStringLiteral("%1 takes no value").arg(strFlag);
                return false;
            }
            return true;
        };
        int n = 0;
        // Help only sets a flag and parsing goes on, so a later bad flag still fails.
        if (strFlag == QLatin1String("--help") || strFlag == QLatin1String("-h")) {
            options.bHelp = true;
        } else if (strFlag == QLatin1String("--account")) {
            SDevAccount account;
            if (!takeValue() || !ParseAccount(strValue, account, strError))
                return false;
            options.accounts.push_back(account);
        } else if (strFlag == QLatin1String("--tls-cert") || strFlag == QLatin1String("--tls-key")) {
            if (!takeValue())
                return false;
            if (strValue.isEmpty()) {
                strError = QStringLiteral("%1 needs a PEM file").arg(strFlag);
                return false;
            }
            (strFlag == QLatin1String("--tls-cert") ? options.strTlsCert : options.strTlsKey) = strValue;
        } else if (strFlag == QLatin1String("--db")) {
            if (!takeValue())
                return false;
            if (strValue.isEmpty()) {
                strError = QStringLiteral("--db needs a file name");
                return false;
            }
            options.strDbPath = strValue;
        } else if (strFlag == QLatin1String("--amp-port")) {
            if (!takeValue() || !ParseNumber(strFlag, strValue, 0, 65535, n, strError))
                return false;
            // ParseNumber has already kept n within 0 to 65535, so the narrowing cast keeps the
            // value; 0 is allowed.
            options.nAmpPort = static_cast<quint16>(n);
        } else if (strFlag == QLatin1String("--http-port")) {
            if (!takeValue() || !ParseNumber(strFlag, strValue, 0, 65535, n, strError))
                return false;
            options.nHttpPort = static_cast<quint16>(n);
        } else if (strFlag == QLatin1String("--bind")) {
            if (!takeValue())
                return false;
            // Accounts and passwords are served without authentication: never beyond this machine.
            if (!options.bindAddress.setAddress(strValue) || !options.bindAddress.isLoopback()) {
                strError = QStringLiteral("--bind needs a loopback address, not \"%1\"").arg(strValue);
                return false;
            }
        } else if (strFlag == QLatin1String("--overload")) {
            // The count goes straight into options.nOverload, up to one million.
            if (!takeValue() || !ParseNumber(strFlag, strValue, 0, 1000000, options.nOverload, strError))
                return false;
        } else if (strFlag == QLatin1String("--refuse-logins")) {
            if (!noValue())
                return false;
            options.bRefuseLogins = true;
        } else if (strFlag == QLatin1String("--segment")) {
            // The lowest accepted size is 1, so this flag cannot set 0, the default that leaves
            // packets whole.
            if (!takeValue() || !ParseNumber(strFlag, strValue, 1, 1 << 20, options.nSegment, strError))
                return false;
        } else if (strFlag == QLatin1String("--close-mid-body")) {
            if (!noValue())
                return false;
            options.bCloseMidBody = true;
        } else if (strFlag == QLatin1String("--delay-ms")) {
            if (!takeValue() || !ParseNumber(strFlag, strValue, 0, 600000, options.nDelayMs, strError))
                return false;
        } else if (strFlag == QLatin1String("--decks")) {
            if (!takeValue())
                return false;
            // The folder must exist at parse time, and it is stored as an absolute path.
            if (strValue.isEmpty() || !QFileInfo(strValue).isDir()) {
                strError = QStringLiteral("--decks needs an existing folder");
                return false;
            }
            options.strDecksDir = QFileInfo(strValue).absoluteFilePath();
        } else if (strFlag == QLatin1String("--outbox")) {
            if (!takeValue())
                return false;
            if (strValue.isEmpty()) {
                strError = QStringLiteral("--outbox needs a folder");
                return false;
            }
            // Unlike --decks, the outbox folder is not checked for existence here.
            options.services.strOutbox = QFileInfo(strValue).absoluteFilePath();
        } else if (strFlag == QLatin1String("--psn-length")) {
            if (!takeValue() || !ParseNumber(strFlag, strValue, 1, 64, options.services.nPsnLength, strError))
                return false;
        } else if (strFlag == QLatin1String("--service-delay")) {
            EAccountService nService = SERVICE_PASSWORD;
            QString strRest;
            // ParseServiceAndRest sets nService before hooks is indexed with it; "Mailer:250" sets
            // the Mailer hook's delay to 250 ms, and a repeated --service-delay for the same
            // service overwrites the earlier delay.
            if (!takeValue() || !ParseServiceAndRest(strFlag, strValue, "NAME:MS", false, nService, strRest, strError)
                || !ParseNumber(strFlag, strRest, 0, 600000, options.services.hooks[nService].nDelayMs, strError))
                return false;
        } else if (strFlag == QLatin1String("--service-status")) {
            EAccountService nService = SERVICE_PASSWORD;
            QString strRest;
            if (!takeValue() || !ParseServiceAndRest(strFlag, strValue, "NAME:CODE:BODY", false, nService, strRest, strError))
                return false;
            // The code runs to the second colon and the body is everything after it, so
            // "Nic:500:a:b" answers 500 with body "a:b", and "Nic:500:" answers with an empty
            // body.
            const qsizetype nColon = strRest.indexOf(QLatin1Char(':'));
            if (nColon < 0) {
                strError = QStringLiteral("%1 needs NAME:CODE:BODY, not \"%2\"").arg(strFlag, strValue);
                return false;
            }
            // The code must lie from 200 to 599; the body is stored as UTF-8 bytes.
            if (!ParseNumber(strFlag, strRest.left(nColon), 200, 599, n, strError)
                || !SetForcedAnswer(strFlag, options.services.hooks[nService], nService, n, strRest.mid(nColon + 1).toUtf8(), strError))
                return false;
        } else if (strFlag == QLatin1String("--service-empty")) {
            EAccountService nService = SERVICE_PASSWORD;
            QString strRest;
            if (!takeValue() || !ParseServiceAndRest(strFlag, strValue, "NAME", true, nService, strRest, strError))
                return false;
            // REST was optional for the shared parser, so any colon is refused here: "Mailer:" and
            // "Mailer:x" both fail.
            if (strValue.contains(QLatin1Char(':'))) {
                strError = QStringLiteral("%1 needs NAME alone, not \"%2\"").arg(strFlag, strValue);
                return false;
            }
            if (!SetForcedAnswer(strFlag, options.services.hooks[nService], nService, 200, QByteArray(), strError))
                return false;
        } else if (strFlag == QLatin1String("--service-one-char")) {
            EAccountService nService = SERVICE_PASSWORD;
            QString strRest;
            if (!takeValue() || !ParseServiceAndRest(strFlag, strValue, "NAME[:C]", true, nService, strRest, strError))
                return false;
            // With a colon, REST must be exactly one character from 0x21 to 0x7e, so "Nic:" and
            // "Nic: " are refused.
            if (strValue.contains(QLatin1Char(':')) && (strRest.size() != 1 || strRest[0].unicode() < 0x21 || strRest[0].unicode() > 0x7e)) {
                strError = QStringLiteral("%1 needs NAME or NAME:C with C one printable ASCII character, not \"%2\"").arg(strFlag, strValue);
                return false;
            }
            // Without a character the answer is "0"; toLatin1 keeps the character intact because
            // it was limited to printable ASCII above.
            const QByteArray character = strRest.isEmpty() ? QByteArray("0") : strRest.toLatin1();
            if (!SetForcedAnswer(strFlag, options.services.hooks[nService], nService, 200, character, strError))
                return false;
        } else if (strFlag == QLatin1String("--verbose")) {
            if (!noValue())
                return false;
            options.bVerbose = true;
        } else {
            // The message quotes args[i] whole, so an inline "=value" shows too.
            strError = QStringLiteral("unknown option \"%1\" (see --help)").arg(args[i]);
            return false;
        }
    }
    // The pair is checked only after the loop, so the two flags may appear in either order, but
    // exactly one of them is an error.
    if (options.strTlsCert.isEmpty() != options.strTlsKey.isEmpty()) {
        strError = QStringLiteral("--tls-cert and --tls-key go together");
        return false;
    }
    return true;
}
