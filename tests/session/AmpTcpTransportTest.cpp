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

// A small read takes what is there in one recv and hands the rest out first;
// what it holds is reported readable whenever the read watch goes on, though
// the descriptor has nothing more.
TEST(AmpTcpTransport, BytesReadAheadAreHandedOutFirstAndReportedWhenWatched)
{
    CTestPeer peer;
    SRecordingSink sink;
    CAmpTcpTransport transport(&sink);
    DWORD nError = 0;
    ASSERT_TRUE(transport.Connect(QHostAddress::LocalHost, peer.Port(), nError));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return sink.nConnects == 1; }));

    transport.WatchRead(true);
    peer.Send("header" + QByteArray("small"));
    ASSERT_TRUE(WaitUntil([&] { return sink.nReadable > 0; }));
    BYTE buffer[4 * CAmpTcpTransport::c_nReadAhead];
    ASSERT_EQ(transport.Receive(buffer, 6, nError), 6);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 6), QByteArray("header"));
    EXPECT_TRUE(transport.HasPending());

    // Watched again with nothing on the descriptor, only the read-ahead: reported.
    transport.WatchRead(false);
    const int nBefore = sink.nReadable;
    transport.WatchRead(true);
    ASSERT_TRUE(WaitUntil([&] { return sink.nReadable > nBefore; }));
    ASSERT_EQ(transport.Receive(buffer, sizeof buffer, nError), 5);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 5), QByteArray("small"));
    EXPECT_FALSE(transport.HasPending());

    // A large read takes the rest of the read-ahead and the descriptor's bytes.
    const QByteArray big(3 * CAmpTcpTransport::c_nReadAhead, 'x');
    peer.Send("h" + big);
    ASSERT_TRUE(WaitUntil([&] { return transport.Receive(buffer, 1, nError) == 1; }));
    qint64 nTotal = 0;
    ASSERT_TRUE(WaitUntil([&] {
        const qint64 n = transport.Receive(buffer + nTotal, qint64(sizeof buffer) - nTotal, nError);
        nTotal += std::max<qint64>(n, 0);
        return nTotal >= big.size();
    }));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), int(nTotal)), big);
    transport.Close();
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
