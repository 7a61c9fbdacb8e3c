// vedavadod-devserver: the reference push server for tests and the demo.
#include "AccountServices.h"
#include "AccountStore.h"
#include "AdminHttp.h"
#include "DeckRoutes.h"
#include "AmpPushServer.h"
#include "DevServerOptions.h"
#include "HttpFront.h"
#include "ScrambledPassword.h"
#include "StandardFlags.h"
#include "SystemError.h"
#include "TempFiles.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Carries termination signals from the signal handler into the event loop; both ends stay -1 until
// QuitOnTerminationSignals makes the pipe.
int g_anSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char c = 1;
    // Only write() runs in the handler. Because the pipe is non-blocking, a full pipe makes the
    // write fail instead of hanging, and the bytes already in it still wake the loop.
    [[maybe_unused]] const ssize_t n = write(g_anSignalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so the server shuts down in order.
void QuitOnTerminationSignals(QCoreApplication& app)
{
    // If the pipe cannot be made, no handler is installed and the two signals keep their default
    // action.
    if (pipe2(g_anSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* pNotifier = new QSocketNotifier(g_anSignalPipe[0], QSocketNotifier::Read, &app);
    // The byte is never read. It only has to make the read end readable so that the loop quits.
    QObject::connect(pNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int Fail(const QString& strMessage)
{
    std::fprintf(stderr, "vedavadod-devserver: %s\n", strMessage.toLocal8Bit().constData());
    // Every startup failure gives exit status 2.
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int nExit = 0;
    // Standard flags are answered before QCoreApplication exists.
    if (AnswerStandardFlag(ArgumentsOf(argc, argv), QStringLiteral("vedavadod-devserver"), DevServerUsage(), nExit))
        return nExit;
    QCoreApplication app(argc, argv);
    SDevServerOptions options;
    QString strError;
    // mid(1) drops the program name.
    if (!ParseDevServerOptions(app.arguments().mid(1), options, strError))
        return Fail(strError);
    if (options.bHelp) {
        std::fputs(DevServerUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }

    CAccountStore store;
    if (!store.Open(options.strDbPath, strError))
        return Fail(strError);
    // The accounts are written before either server listens, so the first login already finds
    // them. The password is stored only in scrambled form.
    for (const SDevAccount& account : options.accounts) {
        SDevAccountRecord record;
        record.strPsn = account.strPsn;
        record.strScrambled = CScrambledPassword(account.strPassword).Text();
        record.fLatitude = account.fLatitude;
        record.fLongitude = account.fLongitude;
        if (!store.Put(record, strError))
            return Fail(QStringLiteral("cannot store the account %1: %2").arg(account.strPsn, strError));
    }

    SAmpServerHooks hooks;
    hooks.nOverload = options.nOverload;
    hooks.bRefuseLogins = options.bRefuseLogins;
    hooks.nSegment = options.nSegment;
    hooks.bCloseMidBody = options.bCloseMidBody;
    hooks.nDelayMs = options.nDelayMs;
    hooks.bVerbose = options.bVerbose;
    CAmpPushServer ampServer(&store, hooks);
    // TLS is chosen by the certificate path alone, and the key path goes along with it.
    const bool bTls = !options.strTlsCert.isEmpty();
    if (bTls && !ampServer.UseTls(options.strTlsCert, options.strTlsKey, strError))
        return Fail(strError);
    if (!ampServer.Listen(options.bindAddress, options.nAmpPort, strError))
        return Fail(strError);

    if (!options.services.strOutbox.isEmpty()) {
        if (const DWORD nError = EnsurePrivateDirectory(options.services.strOutbox))
            return Fail(QStringLiteral("cannot use the outbox %1: %2").arg(options.services.strOutbox, SystemErrorText(nError)));
    }
    CAccountServices services(&store, options.services, [&ampServer](const QString& strLine) { ampServer.Log(strLine); });

    // Handlers run on the AMP server's Qt thread. With the same certificate and key, the AMP and
    // HTTP sides both speak TLS or neither does.
    CHttpFront http(&ampServer, options.strTlsCert, options.strTlsKey);
    if (!http.IsValid())
        return Fail(QStringLiteral("cannot serve HTTPS with %1 and %2").arg(options.strTlsCert, options.strTlsKey));
    // Routes are registered before Listen, because route limits may be written only before the
    // HTTP threads start.
    CAdminHttp::Register(http, &ampServer);
    services.Register(http);
    if (!options.strDecksDir.isEmpty())
        CDeckRoutes::Register(http, options.strDecksDir);
    if (!http.Listen(options.bindAddress.toString(), options.nHttpPort, strError))
        return Fail(strError);

    // "http-port" comes last, so a reader that waits for it has every line.
    const QString strHost = options.bindAddress.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(options.bindAddress.toString())
        : options.bindAddress.toString();
    // strHost puts an IPv6 address in brackets so the ":port" after it stays apart.
    QString strAnnounce = QStringLiteral("amp-port %1\n").arg(ampServer.Port());
    for (const auto& [strName, strUrl] : CAccountServices::ServiceUrls(QStringLiteral("%1://%2:%3").arg(bTls ? QStringLiteral("https") : QStringLiteral("http"), strHost).arg(http.Port())))
        strAnnounce += QStringLiteral("service %1 %2\n").arg(strName, strUrl);
    strAnnounce += QStringLiteral("http-port %1\n").arg(http.Port());
    std::fputs(strAnnounce.toUtf8().constData(), stdout);
    // Flushed now, because a reader on a pipe would otherwise wait for the buffer to fill.
    std::fflush(stdout);

    QuitOnTerminationSignals(app);
    const int nResult = app.exec();
    // Stops the HTTP threads after the loop has ended and before the servers are destroyed.
    http.Stop();
    return nResult;
}
