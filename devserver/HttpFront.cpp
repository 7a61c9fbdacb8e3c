#include "HttpFront.h"

#include <httplib.h>

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// How long a request waits for the Qt thread before it is answered 503.
constexpr auto kHandlerTimeout = std::chrono::seconds(30);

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
    m_bStopping = true;
    if (m_pServer)
        m_pServer->stop();
    if (m_thread.joinable())
        m_thread.join();
}
