#include "BrowserLauncher.h"

#include "Hive.h"
#include "HiveCache.h"
#include "HiveTransaction.h"
#include "MessageBox.h"
#include "ProcessLauncher.h"
#include "ReportSystemError.h"
#include "StringTable.h"
#include "TempFiles.h"
#include "Trace.h"
#include "XdgDirs.h"

#include <QCoreApplication>
#include <QStringList>

namespace {
// Where the browser registers its executable path (machine hive, default value).
const char* const c_szBrowserAppPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tavelo.exe";
// The browser reads a document at its start: after a day nobody needs it.
constexpr qint64 c_nDocumentAgeSecs = 24 * 60 * 60;

// Where the browser is, when registered.
struct SRegisteredBrowser {
    bool bFound = false;
    QString strPath;
};

// The registration as it is at every start (the browser may have been
// registered anew), read from the database only when the machine hive changed.
SRegisteredBrowser FindBrowser()
{
    static CHiveCachedRead<SRegisteredBrowser> s_browser(EHiveRoot::LocalMachine);
    return s_browser.Get([](SRegisteredBrowser& browser) {
        const CHiveReadTransaction machineRead(EHiveRoot::LocalMachine);
        CRegKey key;
        browser.bFound = key.Open(EHiveRoot::LocalMachine, QString::fromLatin1(c_szBrowserAppPath), KEY_READ) == ERROR_SUCCESS
            && key.QueryStringValue(QString(), &browser.strPath, MAX_PATH) == ERROR_SUCCESS;
        // No registration is not kept: a hive held by a writer reads as none.
        return machineRead.IsActive() && browser.bFound;
    });
}
} // namespace

QString BrowserDocumentDir()
{
    return XdgRuntimeDir() + QStringLiteral("/vedavadod-documents");
}

void RemoveOldBrowserDocuments()
{
    const int nRemoved = RemoveFilesOlderThan(BrowserDocumentDir(), c_nDocumentAgeSecs);
    if (nRemoved > 0)
        VvTrace(QStringLiteral("old browser documents removed: %1").arg(nRemoved));
}

DWORD WriteBrowserDocument(const QByteArray& content, QString& strPath)
{
    const QString strDir = BrowserDocumentDir();
    const DWORD nError = EnsurePrivateDirectory(strDir);
    if (nError != 0)
        return nError;
    return WriteUniqueTempDocument(strDir, QStringLiteral("~PA"), QStringLiteral(".wml"), content, &strPath);
}

SBrowserStart StartBrowser(const QString& strParameters)
{
    const SRegisteredBrowser browser = FindBrowser();
    const QString& strBrowser = browser.strPath;
    if (!browser.bFound) {
        VvTrace(QStringLiteral("browser start: no browser registered"));
        return {BROWSER_NOT_FOUND, true};
    }
    // The browser runs in the agent's own directory.
    const QString strDir = QCoreApplication::applicationDirPath();
    QStringList args;
    if (!strParameters.isEmpty())
        args << strParameters;
    const DWORD nError = StartDetachedProcess(strBrowser, args, strDir);
    VvTrace(QStringLiteral("browser start: %1 %2 -> %3").arg(strBrowser, strParameters).arg(nError));
    return {nError, nError != 0};
}

SBrowserStart StartBrowserWith(const QByteArray& content)
{
    QString strDocument;
    const DWORD nError = WriteBrowserDocument(content, strDocument);
    if (nError != 0)
        return {nError, false};
    return StartBrowser(strDocument);
}

void ReportBrowserStartFailure(const SBrowserStart& start)
{
    if (!start.m_bReport || start.m_nError == 0)
        return;
    if (start.m_nError == BROWSER_NOT_FOUND) {
        AfxMessageBox(LoadResString(IDS_BROWSER_NOT_FOUND));
        return;
    }
    const QString strPrefix = LoadResString(IDS_BROWSER_LAUNCH_FAILED);
    ReportSystemError(start.m_nError, &strPrefix);
}
