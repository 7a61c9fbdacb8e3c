// vedavadod-wmlview [FILE]: shows the first card of a WML deck.
#include "StandardFlags.h"
#include "WmlViewerWindow.h"

#include <QApplication>

namespace {
const char* const c_szUsage =
    "Usage: vedavadod-wmlview [FILE]\n"
    "Shows the first card of a WML deck: a small stand-in browser for the agent.\n"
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

    QApplication app(argc, argv);
    QApplication::setApplicationName(strProgram);
    CWmlViewerWindow window;
    if (!args.isEmpty())
        window.OpenFile(QApplication::arguments().at(1));
    window.show();
    return app.exec();
}
