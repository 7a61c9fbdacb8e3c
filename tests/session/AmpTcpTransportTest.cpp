// The plain TCP transport against a loopback peer: the connect and its
// failure, partial reads, a peer that closes in the middle, and nothing to read.
#include "AmpTcpTransport.h"
#include "RefusingPort.h"
#include "TestPeer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct SRecordingSink : CAmpTransportSink {
    void OnTransportConnected(int nError) override
    {
        ++nConnects;
        nConnectError = nError;
    }
    void OnTransportReadable() override { ++nReadable; }
    void OnTransportWritable() override { ++nWritable; }
    int nConnects = 0;
    int nConnectError = -1;
    int nReadable = 0;
    int nWritable = 0;
};

} // namespace

TEST(AmpTcpTransport, ReadsWhatArrivesInPiecesAndSeesThePeerClose)
{
    CTestPeer peer;
    SRecordingSink sink;
    CAmpTcpTransport transport(&sink);
    DWORD nError = 0;
    ASSERT_TRUE(transport.Connect(QHostAddress::LocalHost, peer.Port(), nError));
    // Reported from the event loop, never inside Connect.
    EXPECT_EQ(sink.nConnects, 0);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return sink.nConnects == 1; }));
    EXPECT_EQ(sink.nConnectError, 0);
    EXPECT_TRUE(transport.IsConnected());
    EXPECT_GE(transport.Handle(), 0);

    BYTE buffer[64];
    EXPECT_EQ(transport.Receive(buffer, sizeof buffer, nError), -1);
    EXPECT_EQ(nError, DWORD(EWOULDBLOCK));

    transport.WatchRead(true);
    peer.Send("abc");
    ASSERT_TRUE(WaitUntil([&] { return sink.nReadable > 0; }));
    // Asked for two, two come; the rest stays for the next call.
    EXPECT_EQ(transport.Receive(buffer, 2, nError), 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 2), QByteArray("ab"));
    EXPECT_EQ(transport.Receive(buffer, sizeof buffer, nError), 1);
    EXPECT_EQ(buffer[0], BYTE('c'));

    EXPECT_EQ(transport.Send(reinterpret_cast<const BYTE*>("xyz"), 3, nError), 3);
    ASSERT_TRUE(peer.WaitReceived(3));
    EXPECT_EQ(peer.Received(), QByteArray("xyz"));

    // The peer ends in the middle of something: the rest reads as 0.
    peer.Send("de");
    peer.Close();
    const int nBefore = sink.nReadable;
    ASSERT_TRUE(WaitUntil([&] { return sink.nReadable > nBefore; }));
    qint64 nRead = 0;
    ASSERT_TRUE(WaitUntil([&] {
        nRead = transport.Receive(buffer, sizeof buffer, nError);
        return nRead >= 0;
    }));
    EXPECT_EQ(nRead, 2);
    ASSERT_TRUE(WaitUntil([&] { return transport.Receive(buffer, sizeof buffer, nError) == 0; }));

    transport.Close();
    EXPECT_FALSE(transport.IsConnected());
    EXPECT_EQ(transport.Handle(), -1);
}

TEST(AmpTcpTransport, ARefusedConnectIsReportedWithItsError)
{
    CRefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    SRecordingSink sink;
    CAmpTcpTransport transport(&sink);
    DWORD nError = 0;
    ASSERT_TRUE(transport.Connect(QHostAddress::LocalHost, refusing.Port(), nError));
    ASSERT_TRUE(WaitUntil([&] { return sink.nConnects == 1; }));
    EXPECT_EQ(sink.nConnectError, ECONNREFUSED);
    EXPECT_FALSE(transport.IsConnected());
}
