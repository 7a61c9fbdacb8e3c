#include "AgentApp.h"
#include "CommandLine.h"
#include "StandardFlags.h"

#include <QApplication>

namespace {
const char* const c_szUsage =
    "Usage: vedavadod [PSN PASSWORD]\n"
    "Tavelo Veda Vadod: the push agent in the notification area.\n"
    "With a PSN and a password it logs in at once, without saving them; with\n"
    "nothing it logs in with the saved login or asks for one.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Alone on the command line these two are flags; anything else is a PSN.\n";
} // namespace

int main(int argc, char** argv)
{
    // Answered before any display is needed; a PSN may start with '-', so
    // nothing else is taken for a flag.
    int nExit = 0;
    if (AnswerStandardFlag(ArgumentsOf(argc, argv), QStringLiteral("vedavadod"), QString::fromLatin1(c_szUsage), nExit))
        return nExit;

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("vedavadod"));

    // Read the login from the command line, then wipe the password from the
    // process's visible arguments at once.
    CAgentApp theApp(CommandLineFromArgs(argc, argv));
    ErasePasswordFromArgv(argc, argv);

    if (!theApp.InitInstance()) {
        theApp.ExitInstance();
        return 1;
    }
    return theApp.Run();
}
