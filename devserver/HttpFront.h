#pragma once
// The HTTP side of the reference server. cpp-httplib serves on threads of its
// own; every handler registered here runs on the Qt thread of the context
// object instead, so handlers can use the server's state without locks. The
// HTTP thread waits for the handler (and gives up with 503 when the Qt thread
// is shutting down or stays busy too long).
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class CHttpFront {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // With a certificate and key (PEM files) it speaks HTTPS.
    explicit CHttpFront(QObject* pQtContext, const QString& strTlsCert = QString(), const QString& strTlsKey = QString());
    // FALSE when the certificate or key could not be used.
    bool IsValid() const;
    ~CHttpFront();
    CHttpFront(const CHttpFront&) = delete;
    CHttpFront& operator=(const CHttpFront&) = delete;

    // How a route takes its request before the handler runs, on the HTTP thread.
    struct SRouteOptions {
        size_t nMaxBody = 0; // larger bodies are answered 413; 0: no limit of its own
        std::string strRefusalBody; // the body of that 413 (or of a 400 for a body that could not be read)
        int nDelayMs = 0;    // a wait before the handler, which Stop cuts short
    };

    // Every connection is served on a pool thread with read and write time
    // limits; a request whose announced body is over its route's limit (64 MiB
    // for a route without one) is answered 413 before its body is read, one
    // without a Content-Length (chunked) 411.
    void Get(const std::string& strPattern, Handler handler);
    void Post(const std::string& strPattern, Handler handler);
    // Routes with a limit are matched by their exact path.
    void Post(const std::string& strPattern, Handler handler, const SRouteOptions& options);

    // Binds (port 0 picks a free one) and starts serving on a thread.
    bool Listen(const QString& strAddress, quint16 nPort, QString& strError);
    quint16 Port() const { return m_nPort; }
    void Stop();

private:
    void RunOnQtThread(const Handler& handler, const httplib::Request& request, httplib::Response& response);
    // The route's delay, then the handler; 503 when the server stops meanwhile.
    void DelayThenRun(const Handler& handler, const SRouteOptions& options, const httplib::Request& request,
                      httplib::Response& response);

    QObject* m_pContext;
    // Read by the HTTP threads, written only before Listen.
    std::map<std::string, SRouteOptions> m_routeLimits;
    std::unique_ptr<httplib::Server> m_pServer;
    std::thread m_thread;
    std::atomic<bool> m_bStopping {false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    quint16 m_nPort = 0;
};
