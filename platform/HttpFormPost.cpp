#include "HttpFormPost.h"

#include "Trace.h"

#include <curl/curl.h>

#include <QFile>
#include <QList>

#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

// Where each stage comes from (libcurl has no callback per stage, so some are
// inferred from the step that follows them):
//   60  the easy handle exists                      70  just before it is cleaned up
//   10  the transfer starts (lookup is its first step; again before the
//       next connection after a redirect)
//   11, 20  first socket of a connection (OPENSOCKETFUNCTION, which runs after
//       the lookup and right before connect())
//   21, 30  PREREQFUNCTION: connected (TLS and proxy tunnel included), the
//       request is about to go out
//   31  DEBUGFUNCTION: the last body byte was handed to the socket
//   40  HEADERFUNCTION: the first line of a reply
//   110 HEADERFUNCTION: the end of a 3xx reply with a Location (followed)
//   41, 100  the transfer ended with a whole reply (or the bytes wanted)
//   50, 51  the connection was established; CLOSESOCKETFUNCTION closes it at
//       the end of the transfer, which is reported once the transfer is
//       judged, so the stages arrive in their natural order
// Each exchange drives its own easy handle through a private multi handle so
// that the abort check and the stall limit are looked at every 100 ms, also
// while nothing arrives.

namespace {

constexpr int POLL_MS = 100;
using Clock = std::chrono::steady_clock;

bool GlobalInit()
{
    // Thread-safe once-only initialisation; never cleaned up, since other
    // threads may still be inside an exchange when the process ends.
    static const CURLcode s_init = curl_global_init(CURL_GLOBAL_DEFAULT);
    return s_init == CURLE_OK;
}

DWORD MapCurlCode(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    default:
        return static_cast<DWORD>(rc);
    }
}

class CFormExchange {
public:
    explicit CFormExchange(const SHttpFormRequest& request) : m_request(request) {}
    SHttpFormResult Run();

private:
    void Raise(DWORD nStatus);
    bool Aborted();
    void Fail(DWORD nError, const QString& strText);
    void FailCurl(CURLcode rc);
    BOOL SetOptions(CURL* pCurl, CURLU* pUrl, curl_slist** ppHeaders);
    BOOL BuildUrl(CURLU* pUrl);
    void Transfer(CURL* pCurl);

    static curl_socket_t OnOpenSocket(void* pThis, curlsocktype nPurpose, curl_sockaddr* pAddress);
    static int OnCloseSocket(void* pThis, curl_socket_t nSocket);
    static int OnPrereq(void* pThis, char*, char*, int, int);
    static int OnDebug(CURL*, curl_infotype nType, char* pData, size_t nSize, void* pThis);
    static size_t OnHeader(char* pData, size_t nSize, size_t nCount, void* pThis);
    static size_t OnWrite(char* pData, size_t nSize, size_t nCount, void* pThis);
    static int OnProgress(void* pThis, curl_off_t, curl_off_t nDown, curl_off_t, curl_off_t nUp);

    const SHttpFormRequest& m_request;
    SHttpFormResult m_result;
    char m_szError[CURL_ERROR_SIZE] = {};

    // Stages already raised for the current connection and request.
    bool m_bResolvingRaised = false;
    bool m_bConnecting = false;
    bool m_bSentRaised = false;
    bool m_bReceivingRaised = false;
    bool m_bEverConnected = false;
    int m_nOpenSockets = 0;
    qint64 m_nBodyToSend = 0;
    qint64 m_nBodySent = 0;

    // The reply being read.
    QByteArray m_statusLine;
    long m_nReplyStatus = 0;
    bool m_bLimitReached = false;
    bool m_bCallbackFailed = false;

    // Ends of the transfer decided here rather than by libcurl.
    bool m_bAborted = false;
    bool m_bStalled = false;
    bool m_bStallClock = false;
    Clock::time_point m_lastProgress;
    curl_off_t m_nLastDown = 0;
    curl_off_t m_nLastUp = 0;
};

void CFormExchange::Raise(DWORD nStatus)
{
    if (!m_request.fnStatus)
        return;
    try {
        m_request.fnStatus(nStatus);
    } catch (...) {
        // Progress is for display only; a failing listener does not end the exchange.
    }
}

bool CFormExchange::Aborted()
{
    if (m_bAborted)
        return true;
    if (!m_request.fnAborted)
        return false;
    try {
        m_bAborted = m_request.fnAborted();
    } catch (...) {
        m_bAborted = true;
    }
    return m_bAborted;
}

void CFormExchange::Fail(DWORD nError, const QString& strText)
{
    m_result.bSuccess = FALSE;
    m_result.nError = nError;
    m_result.strError = strText;
}

void CFormExchange::FailCurl(CURLcode rc)
{
    const QString strText = m_szError[0] ? QString::fromUtf8(m_szError).trimmed() : QString::fromUtf8(curl_easy_strerror(rc));
    if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_CONNECT_ERROR)
        VvTrace(QStringLiteral("HTTPS %1: %2").arg(m_request.strServer, strText));
    // Once connected, an unsupported protocol is a reply that is not HTTP
    // (or a redirect to a scheme that is not followed).
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && m_bEverConnected)
        Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE, strText);
    else
        Fail(MapCurlCode(rc), strText);
}

curl_socket_t CFormExchange::OnOpenSocket(void* pThis, curlsocktype nPurpose, curl_sockaddr* pAddress)
{
    auto* p = static_cast<CFormExchange*>(pThis);
    const int nSocket = socket(pAddress->family, pAddress->socktype | SOCK_CLOEXEC, pAddress->protocol);
    if (nSocket < 0)
        return CURL_SOCKET_BAD;
    ++p->m_nOpenSockets;
    if (nPurpose == CURLSOCKTYPE_IPCXN && !p->m_bConnecting) {
        // Further sockets of the same connection are other addresses of the host.
        if (!p->m_bResolvingRaised)
            p->Raise(INTERNET_STATUS_RESOLVING_NAME);
        p->Raise(INTERNET_STATUS_NAME_RESOLVED);
        p->Raise(INTERNET_STATUS_CONNECTING_TO_SERVER);
        p->m_bConnecting = true;
        p->m_bResolvingRaised = true;
        p->m_bStallClock = false;
    }
    return nSocket;
}

int CFormExchange::OnCloseSocket(void* pThis, curl_socket_t nSocket)
{
    auto* p = static_cast<CFormExchange*>(pThis);
    --p->m_nOpenSockets;
    return close(nSocket);
}

int CFormExchange::OnPrereq(void* pThis, char*, char*, int, int)
{
    auto* p = static_cast<CFormExchange*>(pThis);
    if (p->m_bConnecting)
        p->Raise(INTERNET_STATUS_CONNECTED_TO_SERVER);
    p->m_bConnecting = false;
    p->m_bResolvingRaised = false;
    p->m_bEverConnected = true;
    p->m_bStallClock = true;
    p->m_lastProgress = Clock::now();
    p->Raise(INTERNET_STATUS_SENDING_REQUEST);
    return CURL_PREREQFUNC_OK;
}

int CFormExchange::OnDebug(CURL*, curl_infotype nType, char* pData, size_t nSize, void* pThis)
{
    auto* p = static_cast<CFormExchange*>(pThis);
    if (nType == CURLINFO_HEADER_OUT) {
        const QByteArray head = QByteArray::fromRawData(pData, static_cast<qsizetype>(nSize));
        if (head.startsWith("CONNECT "))
            return 0; // the proxy tunnel, not our request
        // A redirect may turn the POST into a GET without a body.
        p->m_nBodyToSend = head.startsWith("POST ") ? p->m_request.body.size() : 0;
        p->m_nBodySent = 0;
    } else if (nType == CURLINFO_DATA_OUT) {
        p->m_nBodySent += static_cast<qint64>(nSize);
    } else {
        return 0;
    }
    if (!p->m_bSentRaised && p->m_nBodySent >= p->m_nBodyToSend) {
        p->m_bSentRaised = true;
        p->Raise(INTERNET_STATUS_REQUEST_SENT);
    }
    return 0;
}

size_t CFormExchange::OnHeader(char* pData, size_t nSize, size_t nCount, void* pThis)
{
    auto* p = static_cast<CFormExchange*>(pThis);
    const size_t n = nSize * nCount;
    try {
        p->m_lastProgress = Clock::now();
        const QByteArray line = QByteArray(pData, static_cast<qsizetype>(n)).trimmed();
        if (line.startsWith("HTTP/")) {
            // The first line of a reply (interim 1xx replies included).
            p->m_statusLine = line;
            const QList<QByteArray> parts = line.split(' ');
            p->m_nReplyStatus = parts.size() > 1 ? parts.at(1).toLong() : 0;
            if (!p->m_bSentRaised) {
                p->m_bSentRaised = true;
                p->Raise(INTERNET_STATUS_REQUEST_SENT);
            }
            if (!p->m_bReceivingRaised) {
                p->m_bReceivingRaised = true;
                p->Raise(INTERNET_STATUS_RECEIVING_RESPONSE);
            }
        }
    } catch (...) {
        p->m_bCallbackFailed = true;
        return 0;
    }
    return n;
}

size_t CFormExchange::OnWrite(char* pData, size_t nSize, size_t nCount, void* pThis)
{
    auto* p = static_cast<CFormExchange*>(pThis);
    const size_t n = nSize * nCount;
    try {
        QByteArray& reply = p->m_result.reply;
        if (p->m_request.nMaxRead < 0) {
            reply.append(pData, static_cast<qsizetype>(n));
            return n;
        }
        const qint64 nRoom = std::max<qint64>(0, p->m_request.nMaxRead - reply.size());
        const size_t nTake = static_cast<size_t>(std::min<qint64>(nRoom, static_cast<qint64>(n)));
        reply.append(pData, static_cast<qsizetype>(nTake));
        // Returning less than offered ends the transfer: the rest is not wanted.
        if (nTake < n)
            p->m_bLimitReached = true;
        return nTake;
    } catch (...) {
        p->m_bCallbackFailed = true;
        return 0;
    }
}

int CFormExchange::OnProgress(void* pThis, curl_off_t, curl_off_t nDown, curl_off_t, curl_off_t nUp)
{
    auto* p = static_cast<CFormExchange*>(pThis);
    if (nDown != p->m_nLastDown || nUp != p->m_nLastUp) {
        p->m_nLastDown = nDown;
        p->m_nLastUp = nUp;
        p->m_lastProgress = Clock::now();
    }
    return p->Aborted() ? 1 : 0;
}

BOOL CFormExchange::BuildUrl(CURLU* pUrl)
{
    const QString strScheme = m_request.strScheme.isEmpty() ? QStringLiteral("http") : m_request.strScheme.toLower();
    QString strHost = m_request.strServer;
    if (strHost.contains(QLatin1Char(':')) && !strHost.startsWith(QLatin1Char('[')))
        strHost = QLatin1Char('[') + strHost + QLatin1Char(']');
    QString strObject = m_request.strObject;
    strObject.truncate(strObject.indexOf(QLatin1Char('#')) >= 0 ? strObject.indexOf(QLatin1Char('#')) : strObject.size());
    if (!strObject.startsWith(QLatin1Char('/')))
        strObject.prepend(QLatin1Char('/'));
    const qsizetype nQuery = strObject.indexOf(QLatin1Char('?'));
    const QByteArray path = (nQuery >= 0 ? strObject.left(nQuery) : strObject).toUtf8();
    const QByteArray query = nQuery >= 0 ? strObject.mid(nQuery + 1).toUtf8() : QByteArray();

    CURLUcode rc = curl_url_set(pUrl, CURLUPART_SCHEME, strScheme.toUtf8().constData(), CURLU_NON_SUPPORT_SCHEME);
    if (rc == CURLUE_OK)
        rc = curl_url_set(pUrl, CURLUPART_HOST, strHost.toUtf8().constData(), 0);
    if (rc == CURLUE_OK && m_request.nPort != 0)
        rc = curl_url_set(pUrl, CURLUPART_PORT, QByteArray::number(m_request.nPort).constData(), 0);
    if (rc == CURLUE_OK)
        rc = curl_url_set(pUrl, CURLUPART_PATH, path.constData(), 0);
    if (rc == CURLUE_OK && nQuery >= 0)
        rc = curl_url_set(pUrl, CURLUPART_QUERY, query.constData(), 0);
    if (rc != CURLUE_OK) {
        Fail(CURLE_URL_MALFORMAT, QString::fromUtf8(curl_url_strerror(rc)));
        return FALSE;
    }
    return TRUE;
}

BOOL CFormExchange::SetOptions(CURL* pCurl, CURLU* pUrl, curl_slist** ppHeaders)
{
    // Header lines as given; libcurl's own Expect and Accept lines are left out
    // so that exactly the request line, host, agent, these lines and the
    // length go out.
    for (const QByteArray& line : m_request.headers.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            *ppHeaders = curl_slist_append(*ppHeaders, trimmed.constData());
    }
    *ppHeaders = curl_slist_append(*ppHeaders, "Expect:");
    *ppHeaders = curl_slist_append(*ppHeaders, "Accept:");
    if (!*ppHeaders) {
        Fail(CURLE_OUT_OF_MEMORY, QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        return FALSE;
    }

    const QByteArray agent = m_request.strUserAgent.toUtf8();
    const QByteArray proxy = m_request.strProxyName.toUtf8();
    QByteArray bypass = m_request.strProxyBypass.trimmed().toUtf8();
    bypass.replace(';', ',').replace(' ', ',');

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(pCurl, opt, value);
    };
    set(CURLOPT_ERRORBUFFER, m_szError);
    set(CURLOPT_CURLU, pUrl);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect would carry the form, a plain password in it, wherever the
    // server names: it is a failed exchange like any other reply but 2xx.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (m_request.bGet) {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
        set(CURLOPT_POSTFIELDS, m_request.body.constData());
    }
    set(CURLOPT_HTTPHEADER, *ppHeaders);
    set(CURLOPT_USERAGENT, agent.constData());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_request.nConnectTimeoutMs));
    // https: the peer and its name are verified (libcurl's default), against
    // the operator's own authorities when a CA file is named.
    const QByteArray caFile = QFile::encodeName(m_request.strCaFile);
    if (!caFile.isEmpty())
        set(CURLOPT_CAINFO, caFile.constData());
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_NOSIGNAL, 1L);
    // Nothing of an exchange outlives it, its connection included.
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (m_request.nAccessType == INTERNET_OPEN_TYPE_DIRECT) {
        set(CURLOPT_PROXY, "");
    } else if (m_request.nAccessType == INTERNET_OPEN_TYPE_PROXY) {
        set(CURLOPT_PROXY, proxy.constData());
        set(CURLOPT_NOPROXY, bypass.constData());
    }
    set(CURLOPT_OPENSOCKETFUNCTION, &CFormExchange::OnOpenSocket);
    set(CURLOPT_OPENSOCKETDATA, this);
    set(CURLOPT_CLOSESOCKETFUNCTION, &CFormExchange::OnCloseSocket);
    set(CURLOPT_CLOSESOCKETDATA, this);
    set(CURLOPT_PREREQFUNCTION, &CFormExchange::OnPrereq);
    set(CURLOPT_PREREQDATA, this);
    // The debug callback sees what goes out; it only runs in verbose mode,
    // and with it set nothing is printed.
    set(CURLOPT_DEBUGFUNCTION, &CFormExchange::OnDebug);
    set(CURLOPT_DEBUGDATA, this);
    set(CURLOPT_VERBOSE, 1L);
    set(CURLOPT_HEADERFUNCTION, &CFormExchange::OnHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CFormExchange::OnWrite);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &CFormExchange::OnProgress);
    set(CURLOPT_XFERINFODATA, this);
    if (rc != CURLE_OK) {
        FailCurl(rc);
        return FALSE;
    }
    return TRUE;
}

void CFormExchange::Transfer(CURL* pCurl)
{
    CURLM* pMulti = curl_multi_init();
    if (!pMulti || curl_multi_add_handle(pMulti, pCurl) != CURLM_OK) {
        if (pMulti)
            curl_multi_cleanup(pMulti);
        Fail(CURLE_OUT_OF_MEMORY, QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        return;
    }

    const Clock::time_point start = Clock::now();
    bool bDone = false;
    CURLcode rc = CURLE_OK;
    CURLMcode mc = CURLM_OK;
    if (!Aborted()) {
        Raise(INTERNET_STATUS_RESOLVING_NAME);
        m_bResolvingRaised = true;
    }
    while (!Aborted()) {
        int nRunning = 0;
        mc = curl_multi_perform(pMulti, &nRunning);
        if (mc != CURLM_OK)
            break;
        int nQueued = 0;
        while (CURLMsg* pMsg = curl_multi_info_read(pMulti, &nQueued)) {
            if (pMsg->msg == CURLMSG_DONE) {
                rc = pMsg->data.result;
                bDone = true;
            }
        }
        if (bDone)
            break;
        if (m_bStallClock && Clock::now() - m_lastProgress > std::chrono::milliseconds(m_request.nStallTimeoutMs)) {
            m_bStalled = true;
            break;
        }
        // A reply that trickles in never stalls: the whole exchange has its limit too.
        if (Clock::now() - start > std::chrono::milliseconds(m_request.nTotalTimeoutMs)) {
            m_bStalled = true;
            break;
        }
        mc = curl_multi_poll(pMulti, nullptr, 0, POLL_MS, nullptr);
        if (mc != CURLM_OK)
            break;
    }
    m_result.nHttpStatus = 0;
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &m_result.nHttpStatus);
    const char* pszInfo = nullptr;
    if (curl_easy_getinfo(pCurl, CURLINFO_CONTENT_TYPE, &pszInfo) == CURLE_OK && pszInfo)
        m_result.contentType = QByteArray(pszInfo);
    pszInfo = nullptr;
    if (curl_easy_getinfo(pCurl, CURLINFO_REDIRECT_URL, &pszInfo) == CURLE_OK && pszInfo)
        m_result.strLocation = QString::fromUtf8(pszInfo);
    // Ends an unfinished transfer and closes its connection.
    curl_multi_remove_handle(pMulti, pCurl);
    curl_multi_cleanup(pMulti);

    const bool bComplete = bDone && !m_bCallbackFailed && (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && m_bLimitReached));
    if (m_bAborted && !bComplete) {
        m_result.bAborted = TRUE;
        Fail(ERROR_INTERNET_OPERATION_CANCELLED, QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)));
    } else if (m_bStalled) {
        Fail(ERROR_INTERNET_TIMEOUT, QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
    } else if (mc != CURLM_OK) {
        Fail(CURLE_FAILED_INIT, QString::fromUtf8(curl_multi_strerror(mc)));
    } else if (m_bCallbackFailed) {
        Fail(CURLE_OUT_OF_MEMORY, QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    } else if (!bComplete) {
        FailCurl(rc);
    } else {
        Raise(INTERNET_STATUS_RESPONSE_RECEIVED);
        if (m_result.nHttpStatus >= 200 && m_result.nHttpStatus < 300) {
            m_result.bSuccess = TRUE;
        } else {
            // What the server said, without the protocol version: "404 Not Found".
            const qsizetype nBlank = m_statusLine.indexOf(' ');
            Fail(static_cast<DWORD>(m_result.nHttpStatus), QString::fromLatin1(nBlank >= 0 ? m_statusLine.mid(nBlank + 1) : m_statusLine));
        }
    }
    if (m_bEverConnected) {
        Raise(INTERNET_STATUS_CLOSING_CONNECTION);
        if (m_nOpenSockets == 0)
            Raise(INTERNET_STATUS_CONNECTION_CLOSED);
    }
    if (bComplete)
        Raise(INTERNET_STATUS_REQUEST_COMPLETE);
}

SHttpFormResult CFormExchange::Run()
{
    if (!GlobalInit()) {
        Fail(CURLE_FAILED_INIT, QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
        return m_result;
    }
    CURL* pCurl = curl_easy_init();
    CURLU* pUrl = curl_url();
    if (!pCurl || !pUrl) {
        curl_url_cleanup(pUrl);
        curl_easy_cleanup(pCurl);
        Fail(CURLE_OUT_OF_MEMORY, QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        return m_result;
    }
    Raise(INTERNET_STATUS_HANDLE_CREATED);
    curl_slist* pHeaders = nullptr;
    if (BuildUrl(pUrl) && SetOptions(pCurl, pUrl, &pHeaders))
        Transfer(pCurl);
    Raise(INTERNET_STATUS_HANDLE_CLOSING);
    curl_easy_cleanup(pCurl);
    curl_url_cleanup(pUrl);
    curl_slist_free_all(pHeaders);
    return m_result;
}

} // namespace

SHttpFormResult HttpFormPost(const SHttpFormRequest& request)
{
    try {
        CFormExchange exchange(request);
        return exchange.Run();
    } catch (...) {
        SHttpFormResult result;
        result.nError = CURLE_OUT_OF_MEMORY;
        result.strError = QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        return result;
    }
}
