/*
 * Joins the arguments into one line, splits that line into PSN and password, and wipes the
 * password from argv according to where the split put it.
 */
#include "CommandLine.h"

#include <QStringList>

#include <cstring>

QString CommandLineFromArgs(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args.join(QLatin1Char(' '));
}

void SplitCommandLine(const QString& strCommandLine, QString& strPsn, QString& strPassword)
{
    const qsizetype nBlank = strCommandLine.indexOf(QLatin1Char(' '));
    if (nBlank < 0) {
        strPsn.clear();
        strPassword = strCommandLine;
        return;
    }
    strPsn = strCommandLine.left(nBlank);
    strPassword = strCommandLine.mid(nBlank + 1);
}

void ErasePasswordFromArgv(int argc, char** argv)
{
    if (argc < 2)
        return;
    // Where the password starts in the joined line decides what to wipe.
    int nFirst = 1;
    char* pszBlank = std::strchr(argv[1], ' ');
    // A blank inside the first argument (a quoted "PSN password") starts the password there;
    // wiping from that blank on leaves only the PSN, and every later argument is password too.
    if (pszBlank) {
        std::memset(pszBlank, 0, std::strlen(pszBlank));
        nFirst = 2;
    } else if (argc == 2) {
        nFirst = 1; // no blank anywhere: the whole line is the password
    } else {
        // Example: "prog 123 secret word" joins to "123 secret word", so argv[1] is the PSN and
        // argv[2] onwards are wiped.
        nFirst = 2;
    }
    for (int i = nFirst; i < argc; ++i)
        std::memset(argv[i], 0, std::strlen(argv[i]));
}
