// The socket adapter under the AMP socket: non-blocking calls and queued,
// filtered notifications.
#include "AsyncSocket.h"
#include "SystemError.h"
#include "TestPeer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <cerrno>

namespace {

// Notifications are queued calls: once a call queued after them has run,
// every one queued before it has been delivered. Several rounds, so that the
// event loop also polls the sockets in between and queues what they report.
void DeliverQueued(int nRounds = 3)
{
    for (int i = 0; i < nRounds; ++i) {
        bool bRan = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&bRan] { bRan = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(WaitUntil([&] { return bRan; }, 30000));
    }
}

class CRecordingSocket : public CAsyncSocket {
public:
    QStringList m_events;
    QByteArray m_data;
    bool m_bRead = true; // read what arrives on each read notification

protected:
    void OnConnect(int nErrorCode) override { m_events << QStringLiteral("connect %1").arg(nErrorCode); }
    void OnSend(int) override { m_events << QStringLiteral("send"); }
    void OnClose(int nErrorCode) override { m_events << QStringLiteral("close %1").arg(nErrorCode); }
    void OnReceive(int) override
    {
        m_events << QStringLiteral("receive");
        if (!m_bRead)
            return;
        char buf[2];
        const int n = Receive(buf, sizeof buf); // small on purpose: the rest must be offered again
        if (n > 0)
            m_data.append(buf, n);
    }
};

} // namespace

TEST(AsyncSocket, ConnectReadAndPeerCloseArriveInOrder)
{
    CTestPeer peer;
    CRecordingSocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect(QStringLiteral("127.0.0.1"), peer.Port()));
    EXPECT_EQ(CAsyncSocket::GetLastError(), DWORD(EWOULDBLOCK));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return !socket.m_events.isEmpty(); }));
    EXPECT_EQ(socket.m_events.first(), QStringLiteral("connect 0"));

    char buf[4];
    EXPECT_EQ(socket.Receive(buf, sizeof buf), -1);
    EXPECT_EQ(CAsyncSocket::GetLastError(), DWORD(EWOULDBLOCK));

    // Everything sent before the close is read before the close is reported.
    peer.Send("hello");
    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return socket.m_events.contains(QStringLiteral("close 0")); }));
    EXPECT_EQ(socket.m_data, QByteArray("hello"));
    EXPECT_EQ(socket.m_events.last(), QStringLiteral("close 0"));
    EXPECT_EQ(socket.Receive(buf, sizeof buf), 0);
}

TEST(AsyncSocket, NotificationsFollowTheSetAskedFor)
{
    CTestPeer peer;
    CRecordingSocket socket;
    socket.m_bRead = false;
    ASSERT_TRUE(socket.Create(CAsyncSocket::FD_CONNECT));
    socket.Connect(QStringLiteral("127.0.0.1"), peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return socket.IsConnected() && !socket.m_events.isEmpty(); }));
    socket.m_events.clear();

    // Data while reads are not asked for: nothing, until they are.
    peer.Send("x");
    DeliverQueued();
    EXPECT_TRUE(socket.m_events.isEmpty());
    socket.AsyncSelect(CAsyncSocket::FD_READ);
    ASSERT_TRUE(WaitUntil([&] { return !socket.m_events.isEmpty(); }));
    EXPECT_EQ(socket.m_events, QStringList {QStringLiteral("receive")});

    // Asking for writes on a connected socket gives one write notification.
    socket.m_events.clear();
    socket.AsyncSelect(CAsyncSocket::FD_WRITE);
    ASSERT_TRUE(WaitUntil([&] { return !socket.m_events.isEmpty(); }));
    DeliverQueued();
    EXPECT_EQ(socket.m_events, QStringList {QStringLiteral("send")});

    // A notification already queued is dropped by Close.
    socket.m_events.clear();
    socket.AsyncSelect(CAsyncSocket::FD_WRITE | CAsyncSocket::FD_CLOSE);
    socket.Close();
    DeliverQueued();
    EXPECT_TRUE(socket.m_events.isEmpty());
}

TEST(AsyncSocket, RefusedConnectIsReportedWithItsSystemCode)
{
    quint16 nFreePort;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        nFreePort = probe.serverPort();
    }
    CRecordingSocket socket;
    socket.Create();
    socket.Connect(QStringLiteral("127.0.0.1"), nFreePort);
    ASSERT_TRUE(WaitUntil([&] { return !socket.m_events.isEmpty(); }));
    EXPECT_EQ(socket.m_events, QStringList {QStringLiteral("connect %1").arg(ECONNREFUSED)});
    EXPECT_EQ(SystemErrorText(ECONNREFUSED), QStringLiteral("Connection refused"));
}

TEST(AsyncSocket, HostLookup)
{
    QHostAddress address;
    EXPECT_EQ(CAsyncSocket::ResolveHost(QStringLiteral("127.0.0.1"), address), 0u);
    EXPECT_EQ(address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(CAsyncSocket::ResolveHost(QStringLiteral("[::1]"), address), 0u);
    EXPECT_EQ(address, QHostAddress(QHostAddress::LocalHostIPv6));

    // The reserved .invalid domain never resolves; that is a failure at once,
    // and never the "under way" code.
    CRecordingSocket socket;
    socket.Create();
    EXPECT_FALSE(socket.Connect(QStringLiteral("nonexistent.invalid"), 9300));
    EXPECT_NE(CAsyncSocket::GetLastError(), DWORD(EWOULDBLOCK));
    EXPECT_NE(CAsyncSocket::GetLastError(), 0u);
    DeliverQueued();
    EXPECT_TRUE(socket.m_events.isEmpty());
}
