#include "HttpFront.h"

#include <httplib.h>

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// How long a request waits for the Qt thread before it is answered 503.
constexpr auto kHandlerTimeout = std::chrono::seconds(30);
// No request body is held beyond this (pushed pages are far smaller).
constexpr size_t kPayloadLimit = size_t(64) << 20;

struct SPendingCall {
    std::mutex mutex;
    std::condition_variable cv;
    bool bDone = false;
    bool bAbandoned = false;
};

} // namespace

CHttpFront::CHttpFront(QObject* pQtContext)
    : m_pContext(pQtContext)
    , m_pServer(std::make_unique<httplib::Server>())
{
    m_pServer->set_payload_max_length(kPayloadLimit);
}

CHttpFront::~CHttpFront()
{
    Stop();
}

void CHttpFront::Get(const std::string& strPattern, Handler handler)
{
    m_pServer->Get(strPattern, [this, handler](const httplib::Request& request, httplib::Response& response) {
        RunOnQtThread(handler, request, response);
    });
}

void CHttpFront::Post(const std::string& strPattern, Handler handler)
{
    m_pServer->Post(strPattern, [this, handler](const httplib::Request& request, httplib::Response& response) {
        RunOnQtThread(handler, request, response);
    });
}

void CHttpFront::Post(const std::string& strPattern, Handler handler, const SRouteOptions& options)
{
    // A request without a body comes through the plain route.
    m_pServer->Post(strPattern, [this, handler, options](const httplib::Request& request, httplib::Response& response) {
        DelayThenRun(handler, options, request, response);
    });
    m_pServer->Post(strPattern, [this, handler, options](const httplib::Request& request, httplib::Response& response,
                                                         const httplib::ContentReader& reader) {
        // The rest of a body that is too long is read and dropped, so the
        // connection stays in step for the answer.
        httplib::Request withBody = request;
        bool bTooLong = false;
        const bool bRead = reader([&](const char* pData, size_t nLength) {
            if (!bTooLong && (options.nMaxBody == 0 || withBody.body.size() + nLength <= options.nMaxBody))
                withBody.body.append(pData, nLength);
            else
                bTooLong = true;
            return true;
        });
        if (bTooLong || !bRead) {
            response.status = bTooLong ? 413 : 400;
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
