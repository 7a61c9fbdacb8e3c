/*
 * Tests HttpFormPost, a blocking form POST, against CRawHttpServer, a loopback server that records
 * each request and replies with queued or default canned answers. The fixture builds a request
 * aimed at that server whose fnStatus appends every status code to m_codes, so each test checks
 * the exact order of reported stages as well as bSuccess, bAborted, nHttpStatus, nError, strError
 * and reply. The cases cover the bytes on the wire, non-2xx replies, transport failures, read
 * limits, aborts, redirects, the total time limit, TLS and environment proxies. SRawAnswer's
 * second field keeps the connection open after the canned text; false closes it.
 */
#include "HttpFormPost.h"

#include "RawHttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Codes = std::vector<DWORD>;

// Code sequence for an exchange that gets a whole HTTP reply, whether 2xx or not; failures that
// end earlier report a subset (see the transport cases).
const Codes FULL_EXCHANGE = {60, 10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 100, 70};

class HttpFormPostTest : public ::testing::Test {
protected:
    // Every test starts from this request: loopback server, the fixture's port, a fixed path and
    // user agent, and status codes collected into m_codes.
    SHttpFormRequest Request(const QByteArray& body = "PSN=42&x=1")
    {
        SHttpFormRequest request;
        request.strServer = QStringLiteral("127.0.0.1");
        request.nPort = m_server.Port();
        request.strObject = QStringLiteral("/form");
        request.body = body;
        request.strUserAgent = QStringLiteral("Tavelo Veda Vadod\\1.2");
        request.fnStatus = [this](DWORD n) { m_codes.push_back(n); };
        return request;
    }

    CProxyEnvironment m_proxies;
    CRawHttpServer m_server;
    Codes m_codes;
};

// A port with nobody listening on it.
quint16 ClosedPort()
{
    // Binds to port 0 on loopback so the kernel chooses a free port, reads that port back and
    // closes the socket, leaving the port with no listener.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof addr;
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &n);
    close(s);
    return ntohs(addr.sin_port);
}

} // namespace

// Each body, including an empty one and 300000 bytes, arrives unchanged with exactly four headers.
TEST_F(HttpFormPostTest, SendsExactlyTheFormAndReportsEveryStageInOrder)
{
    // A short form, an empty one, and one too big for one send.
    const QByteArray bodies[] = {"PSN=42&oldpassword=a%20b", "", QByteArray(300000, 'x')};
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.size());
        m_codes.clear();
        SHttpFormRequest request = Request(body);
        // A query string in strObject goes into the request line verbatim.
        request.strObject = QStringLiteral("/cgi/change?lang=en");
        const SHttpFormResult result = HttpFormPost(request);

        EXPECT_TRUE(result.bSuccess) << result.strError.toStdString();
        EXPECT_EQ(result.nHttpStatus, 200);
        EXPECT_EQ(result.reply, QByteArray("1"));
        EXPECT_EQ(result.nError, 0u);
        EXPECT_EQ(m_codes, FULL_EXCHANGE);

        const SRawRequest raw = SplitRawRequest(m_server.Received().back());
        EXPECT_EQ(raw.requestLine, "POST /cgi/change?lang=en HTTP/1.1");
        std::vector<std::string> headers = raw.headers;
        // Sorted so header order does not matter; equality still rules out any extra header.
        std::sort(headers.begin(), headers.end());
        const std::vector<std::string> expected = {
            "Content-Length: " + std::to_string(body.size()),
            "Content-Type: application/x-www-form-urlencoded",
            "Host: 127.0.0.1:" + std::to_string(m_server.Port()),
            "User-Agent: Tavelo Veda Vadod\\1.2",
        };
        EXPECT_EQ(headers, expected);
        // Compared as a whole and only the size printed, so a failing 300000-byte body is not
        // dumped.
        EXPECT_TRUE(raw.body == body.toStdString()) << raw.body.size() << " body bytes differ";
    }
}

// A non-2xx status fails the call yet keeps the reply body and reports the full exchange.
TEST_F(HttpFormPostTest, StatusOutside2xxFailsAndKeepsTheBody)
{
    const std::pair<int, QByteArray> cases[] = {{404, "Not Found"}, {500, "Internal Server Error"}, {302, "Found"}};
    for (const auto& [nStatus, reason] : cases) {
        SCOPED_TRACE(nStatus);
        m_codes.clear();
        // A 302 without a Location is not followed: it is the final reply.
        m_server.QueueAnswer({CRawHttpServer::Reply(nStatus, reason, "1"), false});
        const SHttpFormResult result = HttpFormPost(Request());
        EXPECT_FALSE(result.bSuccess);
        EXPECT_FALSE(result.bAborted);
        EXPECT_EQ(result.nHttpStatus, nStatus);
        EXPECT_EQ(result.reply, QByteArray("1"));
        // nError carries the HTTP status itself, and strError is the status line's number and
        // reason, e.g. "404 Not Found".
        EXPECT_EQ(result.nError, static_cast<DWORD>(nStatus));
        EXPECT_EQ(result.strError, QString::number(nStatus) + QLatin1Char(' ') + QString::fromLatin1(reason));
        EXPECT_EQ(m_codes, FULL_EXCHANGE);
    }
}

// Failures below HTTP map to fixed error numbers, and the codes show how far the exchange got.
TEST_F(HttpFormPostTest, TransportFailuresCarryTheirErrorNumbers)
{
    struct SCase {
        const char* pszName;
        SRawAnswer answer;
        DWORD nError;
        Codes codes;
    };
    const Codes connected = {60, 10, 11, 20, 21, 30, 31, 50, 51, 70};
    // Differs from connected only by code 40, which appears in the two cases where a status line
    // and headers arrived before the body was cut off.
    const Codes receiving = {60, 10, 11, 20, 21, 30, 31, 40, 50, 51, 70};
    const SCase cases[] = {
        {"hangs up without a reply", {"", false}, ERROR_HTTP_INVALID_SERVER_RESPONSE, connected},
        {"hangs up inside the body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12", false},
         ERROR_INTERNET_CONNECTION_ABORTED, receiving},
        {"never answers", {"", true}, ERROR_INTERNET_TIMEOUT, connected},
        {"stops inside the body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12", true}, ERROR_INTERNET_TIMEOUT,
         receiving},
        {"answers no HTTP", {"SSH-2.0-nothing\r\n\r\n", false}, ERROR_HTTP_INVALID_SERVER_RESPONSE, connected},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_codes.clear();
        m_server.QueueAnswer(c.answer);
        SHttpFormRequest request = Request();
        // 300 ms without data ends a stalled transfer, so the two stalling cases finish quickly as
        // timeouts.
        request.nStallTimeoutMs = 300;
        const SHttpFormResult result = HttpFormPost(request);
        EXPECT_FALSE(result.bSuccess);
        EXPECT_FALSE(result.bAborted);
        EXPECT_EQ(result.nError, c.nError);
        EXPECT_FALSE(result.strError.isEmpty());
        EXPECT_EQ(m_codes, c.codes);
    }
}

// A refused connection and an unresolvable host each fail early, with their own error numbers, and
// send nothing.
TEST_F(HttpFormPostTest, NoServerAndNoHost)
{
    SHttpFormRequest request = Request();
    request.nPort = ClosedPort();
    SHttpFormResult result = HttpFormPost(request);
    EXPECT_FALSE(result.bSuccess);
    EXPECT_EQ(result.nError, ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_FALSE(result.strError.isEmpty());
    // Codes stop after 20: no connection was made.
    EXPECT_EQ(m_codes, (Codes{60, 10, 11, 20, 70}));

    m_codes.clear();
    request.strServer = QStringLiteral("no-such-host.invalid");
    result = HttpFormPost(request);
    EXPECT_FALSE(result.bSuccess);
    EXPECT_EQ(result.nError, ERROR_INTERNET_NAME_NOT_RESOLVED);
    EXPECT_TRUE(result.strError.contains(QLatin1String("no-such-host.invalid"))) << result.strError.toStdString();
    // The name lookup fails before any connect, so only 10 follows the start code; the .invalid
    // name never resolves.
    EXPECT_EQ(m_codes, (Codes{60, 10, 70}));
    EXPECT_EQ(m_server.Received().size(), 0u);
}

// nMaxRead limits how much of the body is read, and the call returns once it has that much.
TEST_F(HttpFormPostTest, ReadsNoMoreThanAskedFor)
{
    // The server promises 1000 bytes, sends four and then nothing: a reader
    // that waited for more would run into the stall limit.
    m_server.SetDefaultAnswer({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n1xyz", true});
    SHttpFormRequest request = Request();
    // Stops after one byte although 1000 were promised, so the held-open connection never reaches
    // the stall limit.
    request.nMaxRead = 1;
    SHttpFormResult result = HttpFormPost(request);
    EXPECT_TRUE(result.bSuccess) << result.strError.toStdString();
    EXPECT_EQ(result.reply, QByteArray("1"));
    EXPECT_EQ(m_codes, FULL_EXCHANGE);

    request.nMaxRead = 3;
    result = HttpFormPost(request);
    EXPECT_TRUE(result.bSuccess) << result.strError.toStdString();
    EXPECT_EQ(result.reply, QByteArray("1xy"));

    // -1 reads everything, across many chunks.
    const QByteArray big(200000, 'r');
    m_server.SetDefaultAnswer({CRawHttpServer::Reply(200, "OK", big), false});
    // -1 means no limit: the whole 200000-byte body is read.
    request.nMaxRead = -1;
    result = HttpFormPost(request);
    EXPECT_TRUE(result.bSuccess);
    EXPECT_EQ(result.reply, big);
}

// fnAborted is checked while a transfer stalls and also before anything starts.
TEST_F(HttpFormPostTest, AbortEndsAStalledTransfer)
{
    m_server.SetDefaultAnswer({"", true});
    std::atomic<bool> bAbort{false};
    SHttpFormRequest request = Request();
    request.fnStatus = nullptr;
    request.fnAborted = [&bAbort] { return bAbort.load(); };
    // Default limits: without the abort this would take a minute and end as a timeout.
    auto pending = std::async(std::launch::async, [&request] { return HttpFormPost(request); });
    ASSERT_TRUE(WaitUntil([this] { return m_server.CompleteRequests() == 1; }));
    bAbort = true;
    const SHttpFormResult result = pending.get();
    EXPECT_FALSE(result.bSuccess);
    EXPECT_TRUE(result.bAborted);
    EXPECT_EQ(result.nError, ERROR_INTERNET_OPERATION_CANCELLED);

    // Aborted before it starts: nothing is sent.
    request.fnStatus = [this](DWORD n) { m_codes.push_back(n); };
    // The flag is still set, so this call stops at once: only the first and last codes, and the
    // server's count stays at 1.
    const SHttpFormResult early = HttpFormPost(request);
    EXPECT_TRUE(early.bAborted);
    EXPECT_EQ(m_codes, (Codes{60, 70}));
    EXPECT_EQ(m_server.Received().size(), 1u);
}

// A redirect would post the form again, a plain password in it, wherever the
// server names: none is followed, whatever its status.
TEST_F(HttpFormPostTest, ARedirectIsAFailureAndNothingFollowsIt)
{
    // Redirect target; it must never receive a request.
    CRawHttpServer elsewhere;
    const QByteArray location = "Location: http://127.0.0.1:" + QByteArray::number(elsewhere.Port()) + "/steal\r\n";
    const std::pair<int, QByteArray> cases[] = {
        {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}};
    for (const auto& [nStatus, reason] : cases) {
        SCOPED_TRACE(nStatus);
        m_codes.clear();
        const size_t nBefore = m_server.Received().size();
        m_server.QueueAnswer({CRawHttpServer::Reply(nStatus, reason, "moved", location), false});
        const SHttpFormResult result = HttpFormPost(Request());
        EXPECT_FALSE(result.bSuccess);
        EXPECT_EQ(result.nError, static_cast<DWORD>(nStatus));
        // Exactly one request per case: the redirect is not followed back to this server either.
        EXPECT_EQ(m_server.Received().size(), nBefore + 1);
        EXPECT_EQ(m_codes, FULL_EXCHANGE);
    }
    EXPECT_TRUE(elsewhere.Received().empty());
}

// A reply that keeps the stall clock happy still ends with the exchange's
// own limit.
TEST_F(HttpFormPostTest, TheWholeExchangeHasATimeLimit)
{
    // Sends 4 of 1000 promised bytes and holds the connection, while the stall limit is far longer
    // than the 300 ms total limit.
    m_server.QueueAnswer({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nslow", true});
    SHttpFormRequest request = Request();
    request.nStallTimeoutMs = 600000;
    request.nTotalTimeoutMs = 300;
    const SHttpFormResult result = HttpFormPost(request);
    EXPECT_FALSE(result.bSuccess);
    EXPECT_FALSE(result.bAborted);
    EXPECT_EQ(result.nError, ERROR_INTERNET_TIMEOUT);
}

TEST_F(HttpFormPostTest, HttpsSpeaksTlsOnTheGivenPort)
{
    // The loopback server speaks no TLS: what arrives is a TLS handshake
    // record (0x16), and the unanswered handshake runs into the connect limit.
    m_server.SetDefaultAnswer({"", true});
    // Same port, but https; the connect limit bounds the handshake that the server never answers.
    SHttpFormRequest request = Request();
    request.strScheme = QStringLiteral("https");
    request.nConnectTimeoutMs = 1000;
    auto pending = std::async(std::launch::async, [&request] { return HttpFormPost(request); });
    // Waits until the server holds a connection with at least one byte, so the check of the first
    // byte below has data.
    EXPECT_TRUE(WaitUntil([this] {
        const std::vector<QByteArray> received = m_server.Received();
        return received.size() == 1 && !received[0].isEmpty();
    }));
    const SHttpFormResult result = pending.get();
    EXPECT_FALSE(result.bSuccess);
    EXPECT_EQ(result.nError, ERROR_INTERNET_TIMEOUT);
    const std::vector<QByteArray> received = m_server.Received();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_FALSE(received[0].isEmpty());
    EXPECT_EQ(received[0].at(0), '\x16');
}

TEST_F(HttpFormPostTest, ProxyFromTheEnvironmentUnlessDirect)
{
    // With http_proxy set, the request goes to the proxy with an absolute URI, so the target name
    // is never resolved locally; port 0 leaves the port out of the URI.
    m_proxies.Set("http_proxy", "http://127.0.0.1:" + QByteArray::number(m_server.Port()));
    SHttpFormRequest request = Request();
    request.strServer = QStringLiteral("service.invalid");
    request.nPort = 0;
    SHttpFormResult result = HttpFormPost(request);
    EXPECT_TRUE(result.bSuccess) << result.strError.toStdString();
    ASSERT_EQ(m_server.Received().size(), 1u);
    EXPECT_EQ(SplitRawRequest(m_server.Received()[0]).requestLine, "POST http://service.invalid/form HTTP/1.1");

    CRawHttpServer target;
    request.strServer = QStringLiteral("127.0.0.1");
    request.nPort = target.Port();
    // INTERNET_OPEN_TYPE_DIRECT ignores the proxy variable: the target gets the request and the
    // proxy's count stays at 1.
    request.nAccessType = INTERNET_OPEN_TYPE_DIRECT;
    result = HttpFormPost(request);
    EXPECT_TRUE(result.bSuccess) << result.strError.toStdString();
    EXPECT_EQ(target.Received().size(), 1u);
    EXPECT_EQ(m_server.Received().size(), 1u);
}
