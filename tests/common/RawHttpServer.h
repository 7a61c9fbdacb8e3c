#pragma once
// A loopback HTTP server for tests of the form exchange: it records the raw
// bytes of every connection and answers each with scripted raw bytes, so a
// test sees exactly what went over the wire and can make the server stall,
// hang up or answer with anything at all.
#include <QByteArray>
#include <QString>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct SRawAnswer {
    QByteArray bytes;   // sent once the whole request (headers and Content-Length body) has arrived
    bool bHold = false; // afterwards keep the connection open until the server stops
};

class CRawHttpServer {
public:
    CRawHttpServer(); // listens on 127.0.0.1, a free port
    ~CRawHttpServer();
    CRawHttpServer(const CRawHttpServer&) = delete;
    CRawHttpServer& operator=(const CRawHttpServer&) = delete;

    quint16 Port() const { return m_nPort; }
    // Answers for the next connections in order; after them the default answer.
    void QueueAnswer(const SRawAnswer& answer);
    void SetDefaultAnswer(const SRawAnswer& answer);
    // The bytes received so far, one entry per connection in accept order.
    std::vector<QByteArray> Received() const;
    // Connections whose whole request has arrived.
    int CompleteRequests() const;
    // Ends every connection and stops listening (also done by the destructor).
    void Stop();

    // "HTTP/1.1 <status> <reason>", Content-Length, extra header lines, body.
    static QByteArray Reply(int nStatus, const QByteArray& reason, const QByteArray& body,
                            const QByteArray& extraHeaders = QByteArray());

private:
    void AcceptLoop();
    void Serve(int nSocket, size_t nIndex);
    SRawAnswer NextAnswer();

    int m_nListen = -1;
    int m_nStop = -1; // eventfd, readable once the server stops
    quint16 m_nPort = 0;
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_handlers;
    std::vector<QByteArray> m_received;
    std::deque<SRawAnswer> m_answers;
    SRawAnswer m_default;
    int m_nComplete = 0;
    bool m_bStopped = false;
};

// Clears the proxy variables libcurl reads for the lifetime of the object,
// so loopback exchanges go direct; Set() puts a value in for a test.
class CProxyEnvironment {
public:
    CProxyEnvironment();
    ~CProxyEnvironment();
    void Set(const char* name, const QByteArray& value);

private:
    std::vector<std::pair<QByteArray, std::pair<bool, QByteArray>>> m_saved;
};

// The split of a raw request: request line, header lines, body (as standard
// strings, which test failures print readably).
struct SRawRequest {
    std::string requestLine;
    std::vector<std::string> headers;
    std::string body;
};
SRawRequest SplitRawRequest(const QByteArray& raw);
