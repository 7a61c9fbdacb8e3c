// vedavadod-reg: provisions and inspects the agent's hives.
#include "RegCommands.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunRegTool(app.arguments().mid(1));
}
