/*
 * Wraps HttpFormPost with per-session settings and progress display. The constructor fixes the
 * agent, context and proxy, while SetTimeouts and SetCaFile affect later exchanges. PostForm
 * builds a request with two callbacks. One turns each stage into OnStatusCallback while callbacks
 * are on. The other reports an abort once Close has run or the caller's flag is set.
 * OnStatusCallback maps each stage through the table and updates the status window on the UI
 * thread. The mutex guards the window pointer and the CA path; the other shared values are
 * atomics.
 */
#include "FormSession.h"

#include "Dialog.h"
#include "StringTable.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QThread>

namespace {
// The string shown for a stage and the request bar position (-1: the bar
// stays). FALSE for a stage that shows nothing.
BOOL LookupFormStatus(DWORD nStatus, UINT& nStringId, int& nPosition)
{
    struct SRow {
        DWORD nStatus;
        UINT nStringId;
        int nPosition;
    };
    // Rows with -1 change only the text. For example, INTERNET_STATUS_REQUEST_SENT shows the
    // "sent" string and moves the bar to 35.
    static const SRow s_rows[] = {
        {INTERNET_STATUS_RESOLVING_NAME, IDS_STATUS_RESOLVING, -1},
        {INTERNET_STATUS_NAME_RESOLVED, IDS_STATUS_RESOLVED, 10},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, IDS_STATUS_CONNECTING, -1},
        {INTERNET_STATUS_CONNECTED_TO_SERVER, IDS_STATUS_CONNECTED, 25},
        {INTERNET_STATUS_SENDING_REQUEST, IDS_STATUS_SENDING, -1},
        {INTERNET_STATUS_REQUEST_SENT, IDS_STATUS_SENT, 35},
        {INTERNET_STATUS_RECEIVING_RESPONSE, IDS_STATUS_RECEIVING, 45},
        {INTERNET_STATUS_RESPONSE_RECEIVED, IDS_STATUS_RECEIVED, 80},
        {INTERNET_STATUS_CLOSING_CONNECTION, IDS_STATUS_CLOSING, -1},
        {INTERNET_STATUS_CONNECTION_CLOSED, IDS_STATUS_CLOSED, 85},
        {INTERNET_STATUS_HANDLE_CREATED, IDS_STATUS_STARTING, 0},
        {INTERNET_STATUS_HANDLE_CLOSING, IDS_STATUS_FINISHING, -1},
        {INTERNET_STATUS_REQUEST_COMPLETE, IDS_STATUS_COMPLETE, 100},
        {INTERNET_STATUS_REDIRECT, IDS_STATUS_REDIRECTED, -1},
    };
    // Linear search; an unlisted status returns FALSE and leaves both outputs untouched.
    for (const SRow& row : s_rows) {
        if (row.nStatus == nStatus) {
            nStringId = row.nStringId;
            nPosition = row.nPosition;
            return TRUE;
        }
    }
    return FALSE;
}
} // namespace

CFormSession::CFormSession(const QString& strAgent, DWORD_PTR nContext, DWORD nAccessType,
                           const QString& strProxyName, const QString& strProxyBypass, DWORD nFlags)
    : m_strAgent(strAgent),
      m_nContext(nContext),
      m_nAccessType(nAccessType),
      m_strProxyName(strProxyName),
      m_strProxyBypass(strProxyBypass)
{
}

CFormSession::~CFormSession() = default;

void CFormSession::Close()
{
    m_bClosed = true;
}

BOOL CFormSession::SetStatusWindow(CDialog* pWnd, BOOL bEnable)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Storing null on disable means a callback that passed the flag check just before still
        // finds no window.
        m_pStatusWnd = bEnable ? pWnd : nullptr;
    }
    return EnableStatusCallback(bEnable);
}

BOOL CFormSession::EnableStatusCallback(BOOL bEnable)
{
    // Sets only the flag that PostForm's status callback reads; the stored window is left as it
    // is.
    m_bStatusCallback = bEnable != FALSE;
    return TRUE;
}

CDialog* CFormSession::GetStatusWindow() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // QPointer gives null once the dialog is destroyed, so a deleted window is not returned.
    return m_pStatusWnd.data();
}

void CFormSession::OnStatusCallback(DWORD_PTR nContext, DWORD nStatus, void* pInfo, DWORD nInfoLength)
{
    UINT nStringId = 0;
    int nPosition = -1;
    if (!LookupFormStatus(nStatus, nStringId, nPosition))
        return;
    QPointer<CDialog> pWnd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied under the lock so the rest runs without holding the mutex.
        pWnd = m_pStatusWnd;
    }
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!pWnd || !pApp)
        return;
    const QString strText = LoadResString(nStringId);
    // Closing stages still update the text and bar, but they leave the reached-stage property
    // alone. The property therefore keeps the last stage before shutdown.
    const bool bClosing = nStatus == INTERNET_STATUS_CLOSING_CONNECTION || nStatus == INTERNET_STATUS_CONNECTION_CLOSED
        || nStatus == INTERNET_STATUS_HANDLE_CLOSING;
    // Everything is captured by value because the lambda may run later on the UI thread, after
    // this call has returned.
    auto fnUpdate = [pWnd, strText, nPosition, bClosing] {
        // The window may have gone while the update was queued.
        if (!pWnd)
            return;
        if (nPosition >= 0) {
            if (auto* pBar = qobject_cast<QProgressBar*>(pWnd->GetDlgItem(IDC_STATUS_BAR)))
                pBar->setValue(nPosition);
        }
        // Whatever kind of text control it is, through its setText slot.
        if (QWidget* pItem = pWnd->GetDlgItem(IDC_STATUS_TEXT))
            QMetaObject::invokeMethod(pItem, "setText", Qt::DirectConnection, Q_ARG(QString, strText));
        if (!bClosing)
            pWnd->setProperty(FORM_STATUS_REACHED_PROPERTY, strText);
    };
    // Never a blocking call: the UI thread may be waiting for this thread.
    // Queued calls to one object from one thread arrive in the order sent.
    if (QThread::currentThread() == pApp->thread())
        fnUpdate();
    else
        QMetaObject::invokeMethod(pApp, fnUpdate, Qt::QueuedConnection);
}

BOOL CFormSession::PostForm(const SParsedUrl& url, const QByteArray& body, qint64 nMaxRead, SHttpFormResult& result,
                            const std::atomic<bool>* pAbort)
{
    SHttpFormRequest request;
    request.strScheme = url.strScheme;
    request.strServer = url.strServer;
    request.nPort = url.nPort;
    request.strObject = url.strObject;
    request.headers = FORM_CONTENT_TYPE_HEADER;
    request.body = body;
    request.strUserAgent = m_strAgent;
    request.nMaxRead = nMaxRead;
    request.nConnectTimeoutMs = m_nConnectTimeoutMs;
    request.nStallTimeoutMs = m_nStallTimeoutMs;
    request.nTotalTimeoutMs = m_nTotalTimeoutMs;
    {
        std::lock_guard lock(m_mutex);
        // Only the CA path needs the mutex here; the timeouts and the closed flag are atomics.
        request.strCaFile = m_strCaFile;
    }
    request.nAccessType = m_nAccessType;
    request.strProxyName = m_strProxyName;
    request.strProxyBypass = m_strProxyBypass;
    // Captures this, so the session must outlive the exchange. pInfo is always null and its length
    // 0 from this path.
    request.fnStatus = [this](DWORD nStatus) {
        if (m_bStatusCallback)
            OnStatusCallback(m_nContext, nStatus, nullptr, 0);
    };
    // Close on another thread sets m_bClosed, which ends this exchange as aborted.
    request.fnAborted = [this, pAbort] { return m_bClosed || (pAbort && *pAbort); };
    result = HttpFormPost(request);
    return result.bSuccess;
}

void CFormSession::SetTimeouts(int nConnectTimeoutMs, int nStallTimeoutMs, int nTotalTimeoutMs)
{
    // Three separate stores: an exchange starting meanwhile may take a mix of old and new limits.
    m_nConnectTimeoutMs = nConnectTimeoutMs;
    m_nStallTimeoutMs = nStallTimeoutMs;
    m_nTotalTimeoutMs = nTotalTimeoutMs;
}

void CFormSession::SetCaFile(const QString& strCaFile)
{
    std::lock_guard lock(m_mutex);
    // Locked because PostForm copies the path on the exchange's thread.
    m_strCaFile = strCaFile;
}
