#pragma once
// The agent's command line: "PSN password" logs in at once without saving.
#include <QString>

// The raw command line: the arguments after the program name, joined by blanks.
QString CommandLineFromArgs(int argc, char** argv);

// PSN = text before the first blank, password = everything after it (further
// blanks belong to the password); without a blank the whole line is the
// password and the PSN is empty.
void SplitCommandLine(const QString& strCommandLine, QString& strPsn, QString& strPassword);

// Overwrites the password part of the process's own argument memory, so that
// it no longer shows in the process list (/proc/<pid>/cmdline, ps).
void ErasePasswordFromArgv(int argc, char** argv);
