/*
 * Writes an executable shell script. Each run makes a numbered folder under browser-out and stores
 * the argument count, the first argument, the working directory, and a copy of the file named by
 * that argument. It creates "done" last, which is what readers wait for.
 */
#include "StubBrowser.h"

#include "Hive.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

CStubBrowser::CStubBrowser(const QString& strDir)
    : m_strOut(QDir(strDir).filePath(QStringLiteral("browser-out")))
    , m_strPath(QDir(strDir).filePath(QStringLiteral("stub browser.sh")))
{
    QDir().mkpath(m_strOut);
    QFile file(m_strPath);
    file.open(QIODevice::WriteOnly);
    // arg fills only %1, so printf's '%s' stays in the script. The run number is the count of run
    // folders that already exist, so runs are numbered from 0.
    file.write(QStringLiteral("#!/bin/sh\n"
                              "out='%1'\n"
                              "n=$(ls \"$out\" | grep -c '^run')\n"
                              "d=\"$out/run$n\"; mkdir \"$d\"\n"
                              "printf '%s' \"$#\" > \"$d/argc\"\n"
                              "printf '%s' \"$1\" > \"$d/arg1\"\n"
                              "pwd > \"$d/cwd\"\n"
                              "if [ -n \"$1\" ]; then cp \"$1\" \"$d/content\"; fi\n"
                              "touch \"$d/done\"\n"
                              "exit 0\n").arg(m_strOut).toUtf8());
    file.close();
    QFile::setPermissions(m_strPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QByteArray CStubBrowser::Record(int nRun, const char* pszName) const
{
    const QString strFile = QStringLiteral("%1/run%2/%3").arg(m_strOut).arg(nRun).arg(QString::fromLatin1(pszName));
    // "done" is written last: every record of the run is complete then.
    WaitUntil([&] { return QFileInfo::exists(QStringLiteral("%1/run%2/done").arg(m_strOut).arg(nRun)); });
    QFile file(strFile);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

int CStubBrowser::Runs() const
{
    int n = 0;
    // Finished runs are counted from 0 and the count stops at the first run without "done".
    while (QFileInfo::exists(QStringLiteral("%1/run%2/done").arg(m_strOut).arg(n)))
        ++n;
    return n;
}

bool RegisterBrowser(const QString& strPath)
{
    CRegKey key;
    // Sets the default value of that App Paths key in the machine hive. Returns true only when
    // both the create and the set succeed.
    return key.Create(EHiveRoot::LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tavelo.exe")) == ERROR_SUCCESS
        && key.SetStringValue(QString(), strPath) == ERROR_SUCCESS;
}
