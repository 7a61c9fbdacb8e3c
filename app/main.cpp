#include "AgentApp.h"
#include "CommandLine.h"

#include <QApplication>

int main(int argc, char** argv)
{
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
