// The reference server's HTTP side under clients that are slow, silent or
// send more than it takes.
#include "DevServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <vector>

namespace {

const QStringList kAccount = {QStringLiteral("--account"), QStringLiteral("5550100:secret")};

// Sends raw bytes on a connection of its own and gathers one answer: its
// header and as much body as it announces.
QByteArray RawExchange(QTcpSocket& socket, quint16 nPort, const QByteArray& request)
{
    socket.connectToHost(QHostAddress::LocalHost, nPort);
    if (!socket.waitForConnected(5000))
        return "<no connection>";
    socket.write(request);
    QByteArray reply;
    WaitUntil([&] {
        reply += socket.readAll();
        const qsizetype nHeaderEnd = reply.indexOf("\r\n\r\n");
        const qsizetype nLength = reply.indexOf("Content-Length: ");
        if (nHeaderEnd < 0 || nLength < 0 || nLength > nHeaderEnd)
            return socket.state() == QAbstractSocket::UnconnectedState;
        const qsizetype nLengthEnd = reply.indexOf("\r\n", nLength);
        return reply.size() >= nHeaderEnd + 4 + reply.mid(nLength + 16, nLengthEnd - nLength - 16).toLongLong();
    }, 15000);
    return reply;
}

} // namespace

// Each slow client once held one of eight threads for as long as it kept
// sending a header line now and then; a handful of them stopped the HTTP side.
TEST(DevServerHttp, SlowClientsLeaveRoomForOthers)
{
    CTestEnvironment env;
    CDevServer server(kAccount);
    ASSERT_TRUE(server.IsRunning()) << qPrintable(server.StartError());
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 16; ++i) {
        auto pSocket = std::make_unique<QTcpSocket>();
        pSocket->connectToHost(QHostAddress::LocalHost, server.HttpPort());
        ASSERT_TRUE(pSocket->waitForConnected(5000));
        pSocket->write("GET /admin/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        slow.push_back(std::move(pSocket));
    }
    int nLine = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        ++nLine;
        for (auto& pSocket : slow)
            pSocket->write("X-Slow: " + QByteArray::number(nLine) + "\r\n");
    });
    drip.start(400);
    ASSERT_TRUE(WaitUntil([&] { return nLine >= 2; }, 5000));
    QByteArray reply;
    EXPECT_EQ(server.Request("GET", QStringLiteral("/admin/health"), QByteArray(), &reply), 200);
    EXPECT_EQ(reply, "ok\n");
    drip.stop();

    // A client that sends nothing is dropped after the read time limit.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, server.HttpPort());
    ASSERT_TRUE(silent.waitForConnected(5000));
    EXPECT_TRUE(WaitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, 20000));
}

// A body over the route's limit is refused by its announced length, before it
// is read; the admin push takes what the agent takes (VEDAVADOD_MAX_PUSH).
TEST(DevServerHttp, BodiesOverTheLimitAreRefusedWith413)
{
    CTestEnvironment env;
    env.Set("VEDAVADOD_MAX_PUSH", "1000");
    CDevServer server(kAccount);
    ASSERT_TRUE(server.IsRunning()) << qPrintable(server.StartError());
    EXPECT_EQ(server.Push(QStringLiteral("5550100"), QStringLiteral("fits"), QByteArray(1000, 'a')), 200);
    QByteArray reply;
    EXPECT_EQ(server.Request("POST", QStringLiteral("/admin/push?psn=5550100&title=over"), QByteArray(1001, 'a'), &reply), 413);
    EXPECT_EQ(reply, "push body over the limit of 1000 bytes\n");
    EXPECT_EQ(server.Stat(QStringLiteral("5550100"), QStringLiteral("pending")), 1);

    const QByteArray head = "POST /admin/push?psn=5550100&title=t HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const struct {
        const char* pszWhat;
        QByteArray request;
        const char* pszStatusLine;
    } cases[] = {
        // Announced, never sent: the answer comes at once and the connection ends.
        {"a terabyte announced", head + "Content-Length: 1000000000000\r\n\r\n", "HTTP/1.1 413 "},
        {"a length beyond 64 bits", head + "Content-Length: 99999999999999999999999\r\n\r\n", "HTTP/1.1 413 "},
        {"a length that is no number", head + "Content-Length: 12x\r\n\r\n", "HTTP/1.1 400 "},
        {"a chunked body", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 411 "},
        {"an account form far over its limit", "POST /account/nic HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n",
         "HTTP/1.1 413 "},
        {"a body to a path without a route", "POST /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000000\r\n\r\n",
         "HTTP/1.1 413 "},
    };
    for (const auto& c : cases) {
        QTcpSocket socket;
        const QByteArray answer = RawExchange(socket, server.HttpPort(), c.request);
        EXPECT_TRUE(answer.startsWith(c.pszStatusLine)) << c.pszWhat << ": " << answer.left(200).constData();
        EXPECT_TRUE(answer.contains("\r\nConnection: close\r\n")) << c.pszWhat;
    }
    // The unread body is never waited for: the connection ends.
    QTcpSocket socket;
    RawExchange(socket, server.HttpPort(), cases[0].request);
    EXPECT_TRUE(WaitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 20000));
    EXPECT_EQ(server.Stat(QStringLiteral("5550100"), QStringLiteral("pending")), 1);
    EXPECT_EQ(server.Request("GET", QStringLiteral("/admin/health"), QByteArray()), 200);
}
