#include "DevServerOptions.h"

namespace {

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

bool ParseAccount(const QString& strValue, SDevAccount& account, QString& strError)
{
    const QStringList parts = strValue.split(QLatin1Char(':'));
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
            account.strPassword = parts.mid(1, parts.size() - 3).join(QLatin1Char(':'));
        }
    }
    return true;
}

} // namespace

QString DevServerUsage()
{
    return QStringLiteral(
        "Usage: vedavadod-devserver [options]\n"
        "Reference push server: AMP for the agent, an admin HTTP endpoint that queues pushes.\n"
        "\n"
        "  --account PSN:password[:lat:lon]  an account (repeatable); only the scrambled password is kept\n"
        "  --db FILE              keep accounts in this SQLite file (default: in memory)\n"
        "  --amp-port N           AMP port (default 9300; 0 picks a free one)\n"
        "  --http-port N          HTTP port (default 0: a free one)\n"
        "  --bind ADDR            address to listen on (default 127.0.0.1)\n"
        "  --overload N           answer \"overloaded\" (3) to the first N logins\n"
        "  --refuse-logins        answer \"invalid PSN and/or password\" (2) to every login\n"
        "  --segment N            send every packet in pieces of N bytes, apart in time\n"
        "  --close-mid-body       close the connection after half of a push body\n"
        "  --delay-ms N           delay every reply by N milliseconds\n"
        "  --verbose              one line per event on standard error\n"
        "  --help                 this text\n"
        "\n"
        "Once listening it prints \"amp-port N\" and \"http-port N\".\n"
        "Queue a push: curl --data-binary @page.wml 'http://127.0.0.1:PORT/admin/push?psn=PSN&title=Hello'\n");
}

bool ParseDevServerOptions(const QStringList& args, SDevServerOptions& options, QString& strError)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString strFlag = args[i];
        QString strValue;
        bool bHasInlineValue = false;
        const qsizetype nEq = strFlag.indexOf(QLatin1Char('='));
        if (strFlag.startsWith(QLatin1String("--")) && nEq > 0) {
            strValue = strFlag.mid(nEq + 1);
            strFlag = strFlag.left(nEq);
            bHasInlineValue = true;
        }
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
        auto noValue = [&]() -> bool {
            if (bHasInlineValue) {
                strError = QStringLiteral("%1 takes no value").arg(strFlag);
                return false;
            }
            return true;
        };
        int n = 0;
        if (strFlag == QLatin1String("--help") || strFlag == QLatin1String("-h")) {
            options.bHelp = true;
        } else if (strFlag == QLatin1String("--account")) {
            SDevAccount account;
            if (!takeValue() || !ParseAccount(strValue, account, strError))
                return false;
            options.accounts.push_back(account);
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
            options.nAmpPort = static_cast<quint16>(n);
        } else if (strFlag == QLatin1String("--http-port")) {
            if (!takeValue() || !ParseNumber(strFlag, strValue, 0, 65535, n, strError))
                return false;
            options.nHttpPort = static_cast<quint16>(n);
        } else if (strFlag == QLatin1String("--bind")) {
            if (!takeValue())
                return false;
            if (!options.bindAddress.setAddress(strValue)) {
                strError = QStringLiteral("--bind needs an IP address, not \"%1\"").arg(strValue);
                return false;
            }
        } else if (strFlag == QLatin1String("--overload")) {
            if (!takeValue() || !ParseNumber(strFlag, strValue, 0, 1000000, options.nOverload, strError))
                return false;
        } else if (strFlag == QLatin1String("--refuse-logins")) {
            if (!noValue())
                return false;
            options.bRefuseLogins = true;
        } else if (strFlag == QLatin1String("--segment")) {
            if (!takeValue() || !ParseNumber(strFlag, strValue, 1, 1 << 20, options.nSegment, strError))
                return false;
        } else if (strFlag == QLatin1String("--close-mid-body")) {
            if (!noValue())
                return false;
            options.bCloseMidBody = true;
        } else if (strFlag == QLatin1String("--delay-ms")) {
            if (!takeValue() || !ParseNumber(strFlag, strValue, 0, 600000, options.nDelayMs, strError))
                return false;
        } else if (strFlag == QLatin1String("--verbose")) {
            if (!noValue())
                return false;
            options.bVerbose = true;
        } else {
            strError = QStringLiteral("unknown option \"%1\" (see --help)").arg(args[i]);
            return false;
        }
    }
    return true;
}
