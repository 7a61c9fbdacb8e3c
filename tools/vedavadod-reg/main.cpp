// vedavadod-reg: provisions and inspects the agent's hives.
#include "RegCommands.h"
#include "StandardFlags.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    const QStringList args = ArgumentsOf(argc, argv);
    const QString strProgram = QStringLiteral("vedavadod-reg");
    if (StandardFlagOf(args) == EStandardFlag::Version) {
        int nExit = 0;
        AnswerStandardFlag(args, strProgram, QString(), nExit);
        return nExit;
    }
    // A command never starts with '-'; "-h" and "--help" are the tool's own.
    if (!args.isEmpty() && LooksLikeFlag(args.first()) && args.first() != QLatin1String("-h")
        && args.first() != QLatin1String("--help"))
        return ReportBadFlag(strProgram, args.first());
    QCoreApplication app(argc, argv);
    return RunRegTool(app.arguments().mid(1));
}
