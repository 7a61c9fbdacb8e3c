// The push body buffer: kept and reused from push to push, replaced (never
// doubled) by a larger push, kept while a body is being read into it, and
// let go of once the connection is quiet, leaving nothing to wake the agent.
#include "AmpConnection.h"
#include "AmpFrameReader.h"
#include "AmpTestSupport.h"
#include "LoopbackTransport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

namespace {

// Feeds one push and returns its event's body pointer and text.
std::pair<const BYTE*, QByteArray> FeedPush(CAmpFrameReader& reader, const QByteArray& body)
{
    const QByteArray push = Push("T", body);
    std::pair<const BYTE*, QByteArray> seen {nullptr, QByteArray()};
    reader.Feed(reinterpret_cast<const BYTE*>(push.constData()), size_t(push.size()), [&](const SAmpFrameEvent& event) {
        EXPECT_EQ(event.kind, SAmpFrameEvent::EKind::Push);
        seen = {event.pBody, QByteArray(reinterpret_cast<const char*>(event.pBody), event.nBodyLength)};
        reader.SetState(AMP_STATE_ACK);
        reader.SetState(AMP_STATE_RECEIVE);
    });
    return seen;
}

} // namespace

TEST(AmpBodyBuffer, IsReusedReplacedByALargerPushAndKeptWhileABodyIsUnderWay)
{
    const DWORD nLarge = 300 * 1024; // mapped from the kernel
    CAmpFrameReader reader(1024 * 1024);
    reader.SetState(AMP_STATE_RECEIVE);

    const auto first = FeedPush(reader, QByteArray(1000, 'a'));
    EXPECT_EQ(first.second, QByteArray(1000, 'a'));
    EXPECT_EQ(reader.BodyCapacity(), 1000u);
    // A shorter body goes where the longer one was; nothing of it shows.
    const auto second = FeedPush(reader, QByteArray(10, 'b'));
    EXPECT_EQ(second.first, first.first);
    EXPECT_EQ(second.second, QByteArray(10, 'b'));
    EXPECT_EQ(reader.BodyCapacity(), 1000u);

    // A longer one replaces the buffer with one of its own size (whole pages).
    const auto large = FeedPush(reader, QByteArray(nLarge, 'c'));
    EXPECT_EQ(large.second, QByteArray(nLarge, 'c'));
    EXPECT_EQ(reader.BodyCapacity(), size_t(nLarge));
    const auto again = FeedPush(reader, QByteArray(nLarge - 1, 'd'));
    EXPECT_EQ(again.first, large.first);
    EXPECT_EQ(again.second, QByteArray(nLarge - 1, 'd'));

    // Half a body: the buffer it goes into stays whatever the owner asks.
    const QByteArray push = Push("Half", QByteArray(2000, 'h'));
    reader.Feed(reinterpret_cast<const BYTE*>(push.constData()), AMP_PUSH_HEADER_SIZE + 500,
                [](const SAmpFrameEvent&) { ADD_FAILURE() << "no event yet"; });
    reader.ReleaseBody();
    EXPECT_EQ(reader.BodyCapacity(), size_t(nLarge));
    int nEvents = 0;
    reader.Feed(reinterpret_cast<const BYTE*>(push.constData()) + AMP_PUSH_HEADER_SIZE + 500, 1500,
                [&](const SAmpFrameEvent& event) {
                    ++nEvents;
                    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(event.pBody), event.nBodyLength), QByteArray(2000, 'h'));
                });
    EXPECT_EQ(nEvents, 1);
    // Once it is whole the buffer may go; so does it on a reset.
    reader.ReleaseBody();
    EXPECT_EQ(reader.BodyCapacity(), 0u);
    FeedPush(reader, QByteArray(10, 'e'));
    reader.Reset();
    EXPECT_EQ(reader.BodyCapacity(), 0u);
}

TEST(AmpBodyBuffer, GoesOnceTheConnectionIsQuietAndNoTimerIsLeftRunning)
{
    CTestEnvironment env;
    CLoopbackPeer peer;
    CRecordingListener listener;
    CAmpConnection connection(&listener);
    connection.SetTransportFactory(peer.Factory());
    CAmpSocket* pSocket = connection.GetSocket();
    pSocket->SetBodyKeepMs(100);
    const auto timersRunning = [&] {
        int n = 0;
        for (const QTimer* pTimer : pSocket->findChildren<QTimer*>())
            n += pTimer->isActive() ? 1 : 0;
        return n;
    };

    connection.Connect(QStringLiteral("127.0.0.1"), 1, QStringLiteral("1234567890123456"), QStringLiteral("x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.m_received.size() == AMP_LOGIN_SIZE; }));
    peer.Send(LoginReply(0, 7));
    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Login));
    EXPECT_EQ(timersRunning(), 0);

    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const QByteArray body(200 * 1024, char('0' + i));
        peer.Send(Push("Big", body));
        ASSERT_TRUE(listener.WaitFor(SSessionEvent::Push, i));
        EXPECT_EQ(listener.m_events.back().content, body);
        // Held for the next push, then let go of once nothing used it for a
        // while; after that nothing is left to fire.
        EXPECT_EQ(pSocket->BodyCapacity(), 200u * 1024u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pSocket->BodyCapacity() == 0; }, 10000));
        EXPECT_EQ(timersRunning(), 0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.m_received.size() == AMP_LOGIN_SIZE + 2 * AMP_ACK_SIZE; }));
    EXPECT_EQ(peer.m_received.mid(AMP_LOGIN_SIZE), BuildAmpAck().repeated(2));
    EXPECT_EQ(listener.Count(SSessionEvent::Closed), 0);
}
