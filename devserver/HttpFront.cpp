#include "HttpFront.h"

#include <QFile>

#include <httplib.h>

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

namespace {

// How long a request waits for the Qt thread before it is answered 503.
constexpr auto kHandlerTimeout = std::chrono::seconds(30);
// No request body is held beyond this (pushed pages are far smaller).
constexpr size_t kPayloadLimit = size_t(64) << 20;
// Bytes past a route's limit that are still read and dropped, so that a
// client a little over the limit sees the 413 rather than a reset; a body far
// over it ends the connection instead of holding a thread while it streams.
constexpr size_t kDrainLimit = size_t(1) << 20;
// Each connection holds one thread while it is read: a few clients that send
// their request slowly must leave threads for everybody else.
constexpr size_t kWorkerThreads = 64;
// A peer that neither sends nor takes bytes for this long is dropped.
constexpr time_t kSocketTimeoutSeconds = 5;

struct SPendingCall {
    std::mutex mutex;
    std::condition_variable cv;
    bool bDone = false;
    bool bAbandoned = false;
};

} // namespace

CHttpFront::CHttpFront(QObject* pQtContext, const QString& strTlsCert, const QString& strTlsKey)
    : m_pContext(pQtContext)
    , m_pServer(strTlsCert.isEmpty()
                    ? std::make_unique<httplib::Server>()
                    : std::make_unique<httplib::SSLServer>(QFile::encodeName(strTlsCert).constData(),
                                                           QFile::encodeName(strTlsKey).constData()))
{
    m_pServer->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    m_pServer->set_read_timeout(kSocketTimeoutSeconds, 0);
    m_pServer->set_write_timeout(kSocketTimeoutSeconds, 0);
    m_pServer->set_keep_alive_timeout(kSocketTimeoutSeconds);
    // Bodies are refused by their announced length before a byte of them is
    // read; a chunked body announces none, and plain routes would hold all of
    // it, so the server asks for a length (the agent and curl send one).
    m_pServer->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (request.has_header("Transfer-Encoding")) {
            response.status = 411;
            response.set_header("Connection", "close");
            response.set_content("a request body needs a Content-Length\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!request.has_header("Content-Length"))
            return httplib::Server::HandlerResponse::Unhandled;
        const std::string strLength = request.get_header_value("Content-Length");
        // A route's reader drains a body a little over its limit and answers
        // 413 after it; only one far over it is refused here, unread.
        const auto it = m_routeLimits.find(request.path);
        const size_t nLimit = it == m_routeLimits.end() ? kPayloadLimit : it->second.nMaxBody + kDrainLimit;
        // Digits only; a number too large for 64 bits is too large, not malformed.
        const bool bNumber = !strLength.empty() && strLength.find_first_not_of("0123456789") == std::string::npos;
        errno = 0;
        const unsigned long long nLength = bNumber ? std::strtoull(strLength.c_str(), nullptr, 10) : 0;
        if (bNumber && errno == 0 && nLength <= nLimit)
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = bNumber ? 413 : 400;
        response.set_header("Connection", "close");
        response.set_content(it == m_routeLimits.end() ? std::string("request body too large\n") : it->second.strRefusalBody,
                             "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
}

CHttpFront::~CHttpFront()
{
    Stop();
}

bool CHttpFront::IsValid() const
{
    return m_pServer->is_valid();
}

void CHttpFront::Get(const std::string& strPattern, Handler handler)
{
    m_pServer->Get(strPattern, [this, handler](const httplib::Request& request, httplib::Response& response) {
        RunOnQtThread(handler, request, response);
    });
}

void CHttpFront::Post(const std::string& strPattern, Handler handler)
{
    SRouteOptions options;
    options.nMaxBody = kPayloadLimit;
    options.strRefusalBody = "request body too large\n";
    Post(strPattern, std::move(handler), options);
}

void CHttpFront::Post(const std::string& strPattern, Handler handler, const SRouteOptions& options)
{
    if (options.nMaxBody > 0)
        m_routeLimits[strPattern] = options;
    // A request without a body comes through the plain route.
    m_pServer->Post(strPattern, [this, handler, options](const httplib::Request& request, httplib::Response& response) {
        DelayThenRun(handler, options, request, response);
    });
    m_pServer->Post(strPattern, [this, handler, options](const httplib::Request& request, httplib::Response& response,
                                                         const httplib::ContentReader& reader) {
        // The rest of a body that is too long is read and dropped (up to
        // kDrainLimit), so the connection stays in step for the answer.
        httplib::Request withBody = request;
        bool bTooLong = false;
        size_t nDropped = 0;
        const bool bRead = reader([&](const char* pData, size_t nLength) {
            if (!bTooLong && (options.nMaxBody == 0 || withBody.body.size() + nLength <= options.nMaxBody)) {
                withBody.body.append(pData, nLength);
                return true;
            }
            bTooLong = true;
            nDropped += nLength;
            return nDropped <= kDrainLimit;
        });
        if (bTooLong || !bRead) {
            response.status = bTooLong || response.status == 413 ? 413 : 400;
            if (!bRead)
                response.set_header("Connection", "close");
            response.set_content(options.strRefusalBody, "text/plain");
            return;
        }
        DelayThenRun(handler, options, withBody, response);
    });
}

void CHttpFront::DelayThenRun(const Handler& handler, const SRouteOptions& options, const httplib::Request& request,
                              httplib::Response& response)
{
    if (options.nDelayMs > 0) {
        std::unique_lock lock(m_stopMutex);
        m_stopCv.wait_for(lock, std::chrono::milliseconds(options.nDelayMs), [this] { return m_bStopping.load(); });
    }
    if (m_bStopping) {
        response.status = 503;
        response.set_content("server stopping\n", "text/plain");
        return;
    }
    RunOnQtThread(handler, request, response);
}

void CHttpFront::RunOnQtThread(const Handler& handler, const httplib::Request& request, httplib::Response& response)
{
    auto pCall = std::make_shared<SPendingCall>();
    // The handler runs under the call's lock, so once this thread has marked
    // the call abandoned the handler can no longer touch request or response.
    QMetaObject::invokeMethod(m_pContext, [pCall, &handler, &request, &response] {
        std::lock_guard lock(pCall->mutex);
        if (pCall->bAbandoned)
            return;
        handler(request, response);
        pCall->bDone = true;
        pCall->cv.notify_all();
    }, Qt::QueuedConnection);

    const auto deadline = std::chrono::steady_clock::now() + kHandlerTimeout;
    std::unique_lock lock(pCall->mutex);
    while (!pCall->bDone) {
        if (m_bStopping || std::chrono::steady_clock::now() >= deadline) {
            pCall->bAbandoned = true;
            response.status = 503;
            response.set_content("server busy or stopping\n", "text/plain");
            return;
        }
        pCall->cv.wait_for(lock, std::chrono::milliseconds(100));
    }
}

bool CHttpFront::Listen(const QString& strAddress, quint16 nPort, QString& strError)
{
    const std::string address = strAddress.toStdString();
    int nBound = -1;
    if (nPort == 0) {
        nBound = m_pServer->bind_to_any_port(address);
    } else if (m_pServer->bind_to_port(address, nPort)) {
        nBound = nPort;
    }
    if (nBound <= 0) {
        strError = QStringLiteral("cannot listen for HTTP on %1:%2").arg(strAddress).arg(nPort);
        return false;
    }
    m_nPort = static_cast<quint16>(nBound);
    size_t nLargest = kPayloadLimit;
    for (const auto& [strPath, options] : m_routeLimits)
        nLargest = std::max(nLargest, options.nMaxBody + kDrainLimit);
    m_pServer->set_payload_max_length(nLargest);
    m_thread = std::thread([this] { m_pServer->listen_after_bind(); });
    return true;
}

void CHttpFront::Stop()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_bStopping = true;
    }
    m_stopCv.notify_all();
    if (m_pServer)
        m_pServer->stop();
    if (m_thread.joinable())
        m_thread.join();
}
