#pragma once
// "--help" and "--version" as every program of ours answers them, and the
// one-line hint for a flag a program does not know.
#include <QString>
#include <QStringList>

enum class EStandardFlag { None, Help, Version };

// What the arguments (after the program name) ask for: only "--help" or
// "--version" standing alone count; anything else is None.
EStandardFlag StandardFlagOf(const QStringList& args);

// The arguments after the program name, as the locale encodes them.
QStringList ArgumentsOf(int argc, char** argv);

// "NAME VERSION" of the build.
QString VersionLine(const QString& strProgram);

// Answers a lone "--help" (strUsage) or "--version" on standard output and
// stores exit code 0 in nExitCode: TRUE. Otherwise FALSE and nothing printed.
bool AnswerStandardFlag(const QStringList& args, const QString& strProgram, const QString& strUsage, int& nExitCode);

// True for an argument written as an option ("-x", "--xyz"), not for "-" alone.
bool LooksLikeFlag(const QString& strArg);

// Prints 'NAME: unknown option "FLAG"; try 'NAME --help'.' on standard error
// and returns the usage exit code, 2.
int ReportBadFlag(const QString& strProgram, const QString& strFlag);
