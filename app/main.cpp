#include "AgentApp.h"
#include "CommandLine.h"
#include "SessionBus.h"
#include "StandardFlags.h"

#include <QApplication>

#include <cstring>
#include <vector>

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
    // The password must leave the visible command line before anything else
    // runs (the toolkit's start-up alone takes milliseconds): the toolkit and
    // the agent read a private copy of the arguments, the original memory,
    // which /proc/<pid>/cmdline shows, is wiped at once.
    std::vector<std::vector<char>> argCopies;
    std::vector<char*> args;
    argCopies.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        argCopies.emplace_back(argv[i], argv[i] + std::strlen(argv[i]) + 1);
        args.push_back(argCopies.back().data());
    }
    args.push_back(nullptr);
    ErasePasswordFromArgv(argc, argv);
    int nArgs = argc;

    // Answered before any display is needed; a PSN may start with '-', so
    // nothing else is taken for a flag.
    int nExit = 0;
    if (AnswerStandardFlag(ArgumentsOf(nArgs, args.data()), QStringLiteral("vedavadod"), QString::fromLatin1(c_szUsage), nExit))
        return nExit;

    KeepSessionBusFromStarting();
    QApplication app(nArgs, args.data());
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("vedavadod"));

    CAgentApp theApp(CommandLineFromArgs(nArgs, args.data()));
    ErasePasswordFromArgv(nArgs, args.data());

    if (!theApp.InitInstance()) {
        theApp.ExitInstance();
        return 1;
    }
    return theApp.Run();
}
