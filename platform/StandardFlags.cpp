/*
 * Turns a program's arguments into the standard answers: ArgumentsOf collects them,
 * AnswerStandardFlag classifies them through StandardFlagOf and prints the usage or VersionLine on
 * standard output, and ReportBadFlag answers an unknown option on standard error with exit code 2.
 */
#include "StandardFlags.h"

#include <cstdio>

EStandardFlag StandardFlagOf(const QStringList& args)
{
    // Only a lone argument can be a standard flag, so "--help extra" and "-h" both give None.
    if (args.size() != 1)
        return EStandardFlag::None;
    if (args.first() == QLatin1String("--help"))
        return EStandardFlag::Help;
    if (args.first() == QLatin1String("--version"))
        return EStandardFlag::Version;
    return EStandardFlag::None;
}

QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

QString VersionLine(const QString& strProgram)
{
    return QStringLiteral("%1 %2.%3.%4.%5")
        .arg(strProgram)
        .arg(VV_VERSION_MAJOR)
        .arg(VV_VERSION_MINOR)
        .arg(VV_VERSION_PATCH)
        .arg(VV_VERSION_TWEAK);
}

bool AnswerStandardFlag(const QStringList& args, const QString& strProgram, const QString& strUsage, int& nExitCode)
{
    QString strOut;
    switch (StandardFlagOf(args)) {
    case EStandardFlag::Help:
        strOut = strUsage;
        // Usage text may come with or without a final newline; at least one is ensured so the
        // prompt starts on its own line.
        if (!strOut.endsWith(QLatin1Char('\n')))
            strOut += QLatin1Char('\n');
        break;
    case EStandardFlag::Version:
        strOut = VersionLine(strProgram) + QLatin1Char('\n');
        break;
    case EStandardFlag::None:
        return false;
    }
    std::fputs(strOut.toLocal8Bit().constData(), stdout);
    // Flushed here so the whole answer is out before the caller acts on nExitCode.
    std::fflush(stdout);
    nExitCode = 0;
    return true;
}

bool LooksLikeFlag(const QString& strArg)
{
    return strArg.size() > 1 && strArg.startsWith(QLatin1Char('-'));
}

int ReportBadFlag(const QString& strProgram, const QString& strFlag)
{
    const QString strLine =
        QStringLiteral("%1: unknown option \"%2\"; try '%1 --help'.\n").arg(strProgram, strFlag);
    std::fputs(strLine.toLocal8Bit().constData(), stderr);
    return 2;
}
