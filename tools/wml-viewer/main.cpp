// vedavadod-wmlview [FILE | URL]: the WML browser the agent starts for pushed pages.
#include "SessionBus.h"
#include "StandardFlags.h"
#include "WmlMachineSettings.h"
#include "WmlViewerWindow.h"

#include <QApplication>
#include <QImageReader>
#include <QUrl>

namespace {
const char* const c_szUsage =
    "Usage: vedavadod-wmlview [FILE | URL]\n"
    "A WML browser: shows the deck in FILE (a pushed page) or at an http or https\n"
    "URL, and follows its links to other decks. Binary (compiled) decks, Service\n"
    "Indications and Service Loadings are read too; a Service Loading asks before\n"
    "it loads. Without FILE or URL it opens the machine's home page, or a start\n"
    "card with an address field.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n";
} // namespace

int main(int argc, char** argv)
{
    const QStringList args = ArgumentsOf(argc, argv);
    const QString strProgram = QStringLiteral("vedavadod-wmlview");
    int nExit = 0;
    if (AnswerStandardFlag(args, strProgram, QString::fromLatin1(c_szUsage), nExit))
        return nExit;
    // The agent passes a file path, which never starts with '-' (it is absolute).
    if (!args.isEmpty() && LooksLikeFlag(args.first()))
        return ReportBadFlag(strProgram, args.first());

    KeepSessionBusFromStarting();
    QApplication app(argc, argv);
    QApplication::setApplicationName(strProgram);
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3.%4")
                                            .arg(VV_VERSION_MAJOR)
                                            .arg(VV_VERSION_MINOR)
                                            .arg(VV_VERSION_PATCH)
                                            .arg(VV_VERSION_TWEAK));
    // No picture decoder may take more than this, whatever a header claims.
    QImageReader::setAllocationLimit(64);
    CWmlViewerWindow window;
    if (args.isEmpty()) {
        const QString strHome = CWmlMachineSettings::HomePage();
        window.ShowStart();
        if (!strHome.isEmpty())
            window.OpenAddress(strHome);
    } else {
        const QString strArg = QApplication::arguments().at(1);
        if (strArg.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || strArg.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            window.OpenUrl(QUrl(strArg));
        else
            window.OpenFile(strArg);
    }
    window.show();
    return app.exec();
}
