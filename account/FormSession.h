#pragma once
// The agent's one HTTP session: the user agent and proxy choice that every
// form exchange of the account services shares, and the progress of those
// exchanges shown in a status window (a status line and a request bar).
#include "HttpFormPost.h"
#include "ServiceUrls.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <atomic>
#include <mutex>

class CDialog;

// The status window's property that holds the last stage an exchange reached
// before its closing stages (what a failure is to be shown with).
constexpr const char* FORM_STATUS_REACHED_PROPERTY = "vvFormStatusReached";

class CFormSession {
public:
    // The status window's controls the session writes to.
    static constexpr int IDC_STATUS_BAR = 1002;  // progress bar, range 0..100
    static constexpr int IDC_STATUS_TEXT = 1062; // static text

    // nFlags: INTERNET_FLAG_DONT_CACHE is all there is, and nothing is ever cached.
    CFormSession(const QString& strAgent, DWORD_PTR nContext = 1, DWORD nAccessType = INTERNET_OPEN_TYPE_PRECONFIG,
                 const QString& strProxyName = QString(), const QString& strProxyBypass = QString(),
                 DWORD nFlags = INTERNET_FLAG_DONT_CACHE);
    virtual ~CFormSession();

    // Ends every exchange in progress (as aborted) and any started later.
    virtual void Close();

    // TRUE stores pWnd as the status window and switches status callbacks on;
    // FALSE switches them off and stores null, whatever pWnd is. Any thread.
    BOOL SetStatusWindow(CDialog* pWnd, BOOL bEnable);
    BOOL EnableStatusCallback(BOOL bEnable = TRUE);
    CDialog* GetStatusWindow() const;

    // Called for every stage of an exchange while callbacks are on, on the
    // thread that runs the exchange. Shows the stage's text and bar position
    // in the status window; from another thread the updates are queued to the
    // window's thread in order (never waited for), and dropped once the window
    // is gone.
    virtual void OnStatusCallback(DWORD_PTR nContext, DWORD nStatus, void* pInfo, DWORD nInfoLength);

    // One form exchange: POST of body with the form content type to the URL's
    // scheme, host, port and object; at most nMaxRead bytes of the reply are
    // read (-1: all). TRUE on a 2xx reply; result tells the rest. pAbort, when
    // set, is watched throughout and ends the exchange at once as aborted.
    // Blocks; safe to call from any thread, never from the UI thread while it
    // must stay responsive (see CBackgroundJob).
    BOOL PostForm(const SParsedUrl& url, const QByteArray& body, qint64 nMaxRead, SHttpFormResult& result,
                  const std::atomic<bool>* pAbort = nullptr);

    // Limits for later exchanges (defaults 30 s to connect, 60 s without
    // progress, 120 s in all).
    void SetTimeouts(int nConnectTimeoutMs, int nStallTimeoutMs, int nTotalTimeoutMs = 120000);

    const QString& GetAgentName() const { return m_strAgent; }
    // https: the PEM file of authorities trusted instead of the system's store.
    void SetCaFile(const QString& strCaFile);

private:
    const QString m_strAgent;
    const DWORD_PTR m_nContext;
    const DWORD m_nAccessType;
    const QString m_strProxyName;
    const QString m_strProxyBypass;

    mutable std::mutex m_mutex;
    QPointer<CDialog> m_pStatusWnd; // under m_mutex
    std::atomic<bool> m_bStatusCallback{false};
    std::atomic<bool> m_bClosed{false};
    std::atomic<int> m_nConnectTimeoutMs{30000};
    std::atomic<int> m_nStallTimeoutMs{60000};
    std::atomic<int> m_nTotalTimeoutMs{120000};
    QString m_strCaFile; // under m_mutex
};
