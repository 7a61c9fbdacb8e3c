#include "AgentApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CAgentApp theApp;
    if (!theApp.InitInstance())
        return 1;
    const int nResult = app.exec();
    theApp.ExitInstance();
    return nResult;
}
