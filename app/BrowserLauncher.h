#pragma once
// Starting the browser: the document it reads, the registered program, and
// what the user is told when it cannot be started. Finding and starting never
// show anything, so a push can be delivered inside the session's callback;
// the failure is shown afterwards, by whoever asked.
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

// The result of a start when the browser is not registered.
constexpr DWORD BROWSER_NOT_FOUND = 0xFFFFFFFFu;

// How a start went: 0, BROWSER_NOT_FOUND or a system error; only a failure
// to find or start the browser is told to the user (one to write the
// document is not).
struct SBrowserStart {
    DWORD m_nError = 0;
    bool m_bReport = false;
};

// The agent's private folder (0700) for the documents handed to the browser,
// under the runtime directory.
QString BrowserDocumentDir();
// Removes documents the browser has long read (older than a day).
void RemoveOldBrowserDocuments();
// Writes content to a new private ".wml" document; 0 and its path, or the
// system error of the step that failed.
DWORD WriteBrowserDocument(const QByteArray& content, QString& strPath);
// Starts the registered browser with strParameters as its one argument (none
// when empty), in the agent's directory.
SBrowserStart StartBrowser(const QString& strParameters);
// The document and the start together, as a pushed page or an entry opens.
SBrowserStart StartBrowserWith(const QByteArray& content);
// Tells the user why a start failed, where that is told.
void ReportBrowserStartFailure(const SBrowserStart& start);
