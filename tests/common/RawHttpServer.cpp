/*
 * An accept thread waits on the listening socket and a stop eventfd. Each accepted connection gets
 * a slot in the received list and its own handler thread. That thread reads until RequestEnd sees
 * a whole request, then sends the next queued answer or the default one. One mutex guards the
 * answers, the received bytes, the counter, the handler list and the stop flag. Stop signals the
 * eventfd and joins the accept thread before the handlers, so the handler list cannot grow while
 * it is being joined.
 */
#include "RawHttpServer.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Index just past the request when it is complete, else -1.
qsizetype RequestEnd(const QByteArray& data)
{
    // The request is complete once the blank line after the headers has arrived, plus
    // Content-Length bytes. For example, a head ending at index 40 with "Content-Length: 5" needs
    // 40 + 4 + 5 = 49 bytes.
    const qsizetype nHeadEnd = data.indexOf("\r\n\r\n");
    if (nHeadEnd < 0)
        return -1;
    qsizetype nLength = 0;
    for (const QByteArray& line : data.left(nHeadEnd).split('\n')) {
        const QByteArray l = line.trimmed();
        // The name match ignores case, and mid(15) skips the 15 characters of "content-length:". A
        // missing or unparsable value counts as 0, and when the header repeats the last one wins.
        if (l.toLower().startsWith("content-length:"))
            nLength = l.mid(15).trimmed().toLongLong();
    }
    const qsizetype nEnd = nHeadEnd + 4 + nLength;
    return data.size() >= nEnd ? nEnd : -1;
}

// Waits until the socket is readable or the server stops; false when stopped.
bool WaitReadable(int nSocket, int nStop)
{
    pollfd fds[2] = {{nSocket, POLLIN, 0}, {nStop, POLLIN, 0}};
    for (;;) {
        // There is no timeout, and EINTR is retried. The function returns false on a poll error or
        // once the stop eventfd is readable, even if the socket is readable as well.
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && !(fds[1].revents & POLLIN);
    }
}

} // namespace

CRawHttpServer::CRawHttpServer()
{
    // The eventfd is never read back, so after a single write it stays readable and wakes the
    // accept thread and every handler.
    m_nStop = eventfd(0, EFD_CLOEXEC);
    m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    if (bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(m_nListen, 16) == 0 &&
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0)
        m_nPort = ntohs(addr.sin_port);
    // Until SetDefaultAnswer is called, unscripted connections get a 200 whose body is "1".
    m_default.bytes = Reply(200, "OK", "1");
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

CRawHttpServer::~CRawHttpServer()
{
    Stop();
    close(m_nListen);
    close(m_nStop);
}

void CRawHttpServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second Stop, including the one the destructor makes after an explicit Stop, returns
        // here without joining again.
        if (m_bStopped)
            return;
        m_bStopped = true;
    }
    const uint64_t nOne = 1;
    (void)!write(m_nStop, &nOne, sizeof nOne);
    m_acceptThread.join();
    std::vector<std::thread> handlers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handlers.swap(m_handlers);
    }
    for (std::thread& t : handlers)
        t.join();
}

void CRawHttpServer::QueueAnswer(const SRawAnswer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(answer);
}

void CRawHttpServer::SetDefaultAnswer(const SRawAnswer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = answer;
}

std::vector<QByteArray> CRawHttpServer::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int CRawHttpServer::CompleteRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nComplete;
}

SRawAnswer CRawHttpServer::NextAnswer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_answers.empty())
        return m_default;
    SRawAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void CRawHttpServer::AcceptLoop()
{
    while (WaitReadable(m_nListen, m_nStop)) {
        const int nSocket = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is ignored and the loop waits again.
        if (nSocket < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.emplace_back();
        const size_t nIndex = m_received.size() - 1;
        // The received slot is reserved under the lock before the handler starts, so nIndex stays
        // valid for that connection's lifetime.
        m_handlers.emplace_back([this, nSocket, nIndex] { Serve(nSocket, nIndex); });
    }
}

void CRawHttpServer::Serve(int nSocket, size_t nIndex)
{
    QByteArray data;
    bool bComplete = false;
    while (!bComplete && WaitReadable(nSocket, m_nStop)) {
        char buffer[4096];
        const ssize_t n = recv(nSocket, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, n);
        // The bytes are stored after every read, so a test can see partial requests. A connection
        // is counted once, because the loop ends when its request is complete.
        bComplete = RequestEnd(data) >= 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received[nIndex] = data;
        if (bComplete)
            ++m_nComplete;
    }
    if (bComplete) {
        // The answer is taken when the request completes, so queued answers go out in the order
        // requests complete.
        const SRawAnswer answer = NextAnswer();
        qsizetype nSent = 0;
        while (nSent < answer.bytes.size()) {
            const ssize_t n = send(nSocket, answer.bytes.constData() + nSent, answer.bytes.size() - nSent, MSG_NOSIGNAL);
            // Partial sends continue from nSent. MSG_NOSIGNAL turns a peer that has hung up into
            // an error instead of SIGPIPE.
            if (n <= 0)
                break;
            nSent += n;
        }
        if (answer.bHold) {
            // Until the server stops or the client hangs up.
            char c;
            // Anything the client sends while the connection is held is read and discarded.
            while (WaitReadable(nSocket, m_nStop) && recv(nSocket, &c, 1, 0) > 0) {
            }
        }
    }
    close(nSocket);
}

QByteArray CRawHttpServer::Reply(int nStatus, const QByteArray& reason, const QByteArray& body,
                                 const QByteArray& extraHeaders)
{
    // For example, Reply(404, "Not Found", "ab") gives "HTTP/1.1 404 Not Found\r\nContent-Length:
    // 2\r\n\r\nab". Each extra header line must carry its own "\r\n".
    return "HTTP/1.1 " + QByteArray::number(nStatus) + ' ' + reason + "\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

CProxyEnvironment::CProxyEnvironment()
{
    // Both spellings of each name are saved. The bool keeps a variable that is set but empty apart
    // from one that is unset.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        m_saved.push_back({QByteArray(name), {qEnvironmentVariableIsSet(name), qgetenv(name)}});
        qunsetenv(name);
    }
}

CProxyEnvironment::~CProxyEnvironment()
{
    // Each saved name gets back its old value or is unset again, which also undoes Set for these
    // names.
    for (const auto& [name, saved] : m_saved) {
        if (saved.first)
            qputenv(name.constData(), saved.second);
        else
            qunsetenv(name.constData());
    }
}

void CProxyEnvironment::Set(const char* name, const QByteArray& value)
{
    qputenv(name, value);
}

SRawRequest SplitRawRequest(const QByteArray& raw)
{
    SRawRequest request;
    // Without the blank line, the whole input is the head and the body is empty.
    const qsizetype nHeadEnd = raw.indexOf("\r\n\r\n");
    const QByteArray head = nHeadEnd >= 0 ? raw.left(nHeadEnd) : raw;
    request.body = nHeadEnd >= 0 ? raw.mid(nHeadEnd + 4).toStdString() : std::string();
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // Lines are split on '\n' and a trailing '\r' is dropped, so bare-LF lines split the same
        // way.
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == 0)
            request.requestLine = line.toStdString();
        else
            request.headers.push_back(line.toStdString());
    }
    return request;
}
