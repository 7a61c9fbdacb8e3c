// The framing reader alone: a stream of every message kind in every chunking,
// the limits, and the messages that close the connection.
#include "AmpFrameReader.h"
#include "AmpTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD kLimit = 300;

// A login reply, three pushes (one empty, one at the limit) and a logout
// reply, as the server sends them through one session.
QByteArray Session()
{
    return LoginReply(0, 0x01020304, 48.125f, -11.5f) + Push("First", "<wml>1</wml>") + Push("Empty", QByteArray())
        + Push("Full", QByteArray(kLimit, 'z')) + BuildAmpLogoutReply(0);
}

// What the reader reports, one line per event; it moves its own state on as
// the agent does (receive after the login, acknowledge after a push, logout
// after the third).
std::string Describe(CAmpFrameReader& reader, const SAmpFrameEvent& event, int& nPushes)
{
    switch (event.kind) {
    case SAmpFrameEvent::EKind::LoginReply:
        reader.SetState(AMP_STATE_RECEIVE);
        return "login " + std::to_string(event.login.nResult) + " " + std::to_string(event.login.nSessionId) + " "
            + std::to_string(event.login.fLatitude) + " " + std::to_string(event.login.fLongitude);
    case SAmpFrameEvent::EKind::LogoutReply:
        return "logout " + std::to_string(event.nLogoutResult);
    case SAmpFrameEvent::EKind::Push: {
        reader.SetState(AMP_STATE_ACK);
        const std::string line = std::string("push ") + event.pszTitle + " "
            + std::string(reinterpret_cast<const char*>(event.pBody), event.nBodyLength).substr(0, 12) + " "
            + std::to_string(event.nBodyLength);
        // The acknowledgement went out.
        reader.SetState(++nPushes == 3 ? AMP_STATE_LOGOUT : AMP_STATE_RECEIVE);
        return line;
    }
    case SAmpFrameEvent::EKind::ProtocolError:
        return "error " + event.strError.toStdString();
    case SAmpFrameEvent::EKind::None:
        break;
    }
    return "none";
}

// Feeds the stream in chunks of the given sizes (the last repeated).
std::vector<std::string> Read(const QByteArray& stream, const std::vector<size_t>& chunks)
{
    CAmpFrameReader reader(kLimit);
    reader.SetState(AMP_STATE_LOGIN);
    std::vector<std::string> events;
    int nPushes = 0;
    size_t nPos = 0;
    for (size_t i = 0; nPos < size_t(stream.size()); ++i) {
        const size_t nChunk = std::min(chunks[std::min(i, chunks.size() - 1)], size_t(stream.size()) - nPos);
        const size_t nUsed = reader.Feed(reinterpret_cast<const BYTE*>(stream.constData()) + nPos, nChunk,
                                         [&](const SAmpFrameEvent& event) { events.push_back(Describe(reader, event, nPushes)); });
        EXPECT_EQ(nUsed, nChunk);
        nPos += nChunk;
    }
    return events;
}

const std::vector<std::string> kExpected = {
    "login 0 16909060 48.125000 -11.500000",
    "push First <wml>1</wml> 12",
    "push Empty  0",
    "push Full zzzzzzzzzzzz 300",
    "logout 0",
};

} // namespace

TEST(AmpFrameReader, EveryChunkingGivesTheSameEvents)
{
    const QByteArray stream = Session();
    for (const std::vector<size_t>& chunks : std::vector<std::vector<size_t>> {
             {size_t(stream.size())}, {1}, {2}, {3}, {7}, {15, 16, 17}, {267, 1}, {268}, {269}, {4096}}) {
        SCOPED_TRACE(chunks.front());
        EXPECT_EQ(Read(stream, chunks), kExpected);
    }
    // Split in two at every offset.
    for (size_t nSplit = 1; nSplit < size_t(stream.size()); ++nSplit) {
        const std::vector<std::string> events = Read(stream, {nSplit, size_t(stream.size())});
        ASSERT_EQ(events, kExpected) << "split at " << nSplit;
    }
}

TEST(AmpFrameReader, LimitsAndBrokenMessages)
{
    QByteArray noNul = BuildAmpPushHeader(0, 0, 0, "");
    noNul.replace(AMP_PUSH_TITLE_OFFSET, AMP_PUSH_TITLE_FIELD, QByteArray(AMP_PUSH_TITLE_FIELD, 't'));
    const struct {
        const char* pszName;
        QByteArray bytes;
        const char* pszEvent;
    } cases[] = {
        {"length 0", Push("Zero", QByteArray()), "push Zero  0"},
        {"length at the limit", Push("Limit", QByteArray(kLimit, 'a')), "push Limit aaaaaaaaaaaa 300"},
        {"length one over the limit", BuildAmpPushHeader(0, kLimit + 1, 0, "Over"),
         "error protocol error: push body of 301 bytes is over the limit"},
        {"length 0xFFFFFFFF", BuildAmpPushHeader(0, 0xFFFFFFFFu, 0, "Huge"),
         "error protocol error: push body of 4294967295 bytes is over the limit"},
        {"a title without NUL", noNul, "error protocol error: push title without NUL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CAmpFrameReader reader(kLimit);
        reader.SetState(AMP_STATE_RECEIVE);
        std::vector<std::string> events;
        int nPushes = 0;
        reader.Feed(reinterpret_cast<const BYTE*>(c.bytes.constData()), size_t(c.bytes.size()),
                    [&](const SAmpFrameEvent& event) { events.push_back(Describe(reader, event, nPushes)); });
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], c.pszEvent);
        // Nothing was allocated for a body refused by its length.
        if (std::string(c.pszEvent).starts_with("error")) {
            EXPECT_EQ(reader.BodyCapacity(), 0u);
        }
    }
}

// In the acknowledge state nothing is read: a push that follows at once
// waits for the acknowledgement. A body under way stays under way when the
// state changes.
TEST(AmpFrameReader, ReadsOnlyWhatTheStateExpects)
{
    CAmpFrameReader reader(kLimit);
    DWORD nWanted = 99;
    reader.SetState(AMP_STATE_ACK);
    EXPECT_EQ(reader.NextBuffer(nWanted), nullptr);
    EXPECT_EQ(nWanted, 0u);
    reader.SetState(AMP_STATE_LOGIN);
    reader.NextBuffer(nWanted);
    EXPECT_EQ(nWanted, AMP_LOGIN_REPLY_SIZE);
    reader.SetState(AMP_STATE_RECEIVE);
    reader.NextBuffer(nWanted);
    EXPECT_EQ(nWanted, AMP_PUSH_HEADER_SIZE);

    const QByteArray push = Push("Half", QByteArray(100, 'h'));
    const size_t nUsed = reader.Feed(reinterpret_cast<const BYTE*>(push.constData()), AMP_PUSH_HEADER_SIZE + 10,
                                     [](const SAmpFrameEvent&) { ADD_FAILURE() << "no event yet"; });
    EXPECT_EQ(nUsed, AMP_PUSH_HEADER_SIZE + 10u);
    // The body is read straight into a buffer of its full length.
    EXPECT_EQ(reader.BodyCapacity(), 100u);
    reader.SetState(AMP_STATE_LOGOUT);
    BYTE* pTarget = reader.NextBuffer(nWanted);
    EXPECT_EQ(nWanted, 90u);
    std::fill(pTarget, pTarget + 90, BYTE('h'));
    const SAmpFrameEvent event = reader.Commit(90);
    ASSERT_EQ(event.kind, SAmpFrameEvent::EKind::Push);
    EXPECT_EQ(event.nBodyLength, 100u);
}
