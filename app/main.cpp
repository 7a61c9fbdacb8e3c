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

    int nResult = 1;
    if (theApp.InitInstance()) {
        app.exec();
        nResult = theApp.ExitInstance();
    } else {
        theApp.ExitInstance();
    }
    return nResult;
}
