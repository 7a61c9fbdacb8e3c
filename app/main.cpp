#include "AgentApp.h"
#include "CommandLine.h"

#include <QApplication>

#include <cstring>
#include <vector>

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
