// The registration run without a page: the three exchanges against a raw
// loopback server, with a recording progress.
#include "FormSession.h"
#include "RawHttpServer.h"
#include "RegistrationRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

class CRecordingProgress : public CRegistrationProgress {
public:
    void OnStepImage(int nStep, int nImage) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strSteps += QStringLiteral("%1:%2 ").arg(nStep).arg(nImage);
    }
    void OnOverallPos(int nPos) override { m_nOverall = nPos; }
    void OnAnswerChunk() override {}
    void ShowError(const QString& strText) override { m_errors << strText; }

    std::mutex m_mutex;
    QString m_strSteps;
    int m_nOverall = 0;
    QStringList m_errors;
};

SParsedUrl Url(quint16 nPort, const char* pszObject)
{
    SParsedUrl url;
    EXPECT_TRUE(ParseServiceUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(nPort).arg(QLatin1String(pszObject)), url));
    return url;
}

SRegistrationServices Services(quint16 nPort)
{
    return {Url(nPort, "/personal/reg"), Url(nPort, "/nic"), Url(nPort, "/personal/nic")};
}

RegistrationClock Noon()
{
    return [] { return SClockReading {QTime(12, 0), QTime(12, 0)}; };
}

QByteArray Ok(const QByteArray& body) { return CRawHttpServer::Reply(200, "OK", body); }

} // namespace

TEST(RegistrationRun, AnswersOfTheServices)
{
    const struct {
        const char* pszName;
        std::vector<QByteArray> answers;  // of the exchanges in order
        int nResult;
        const char* pszPsn;
        int nRequests;
        const char* pszSteps;             // step images: 2 current, 0 done, 1 failed
    } rows[] = {
        {"a PSN of 20 characters", {Ok("ticket"), Ok("lookup"), Ok("12345678901234567890")},
         CRegistrationRun::REG_SUCCESS, "12345678901234567890", 3, "1:2 1:0 2:2 2:0 3:2 3:0 "},
        {"one character refuses at step 1", {Ok("0")}, CRegistrationRun::REG_FAILURE, "", 1, "1:2 1:1 "},
        {"a PSN of 21 characters", {Ok("ticket"), Ok("lookup"), Ok("123456789012345678901")},
         CRegistrationRun::REG_FAILURE, "", 3, "1:2 1:0 2:2 2:0 3:2 3:1 "},
        {"an empty PSN", {Ok("ticket"), Ok("lookup"), Ok("")}, CRegistrationRun::REG_FAILURE, "", 3,
         "1:2 1:0 2:2 2:0 3:2 3:1 "},
        {"the PSN ends at a zero byte", {Ok("ticket"), Ok("lookup"), Ok(QByteArray("4711\0rest", 9))},
         CRegistrationRun::REG_SUCCESS, "4711", 3, "1:2 1:0 2:2 2:0 3:2 3:0 "},
        {"an answer over 64 KiB", {Ok(QByteArray(64 * 1024 + 1, 'x'))}, CRegistrationRun::REG_FAILURE, "", 1, "1:2 1:1 "},
        {"an answer of 64 KiB is taken", {Ok(QByteArray(64 * 1024, 'x')), Ok("lookup"), Ok("4711")},
         CRegistrationRun::REG_SUCCESS, "4711", 3, "1:2 1:0 2:2 2:0 3:2 3:0 "},
        {"an endless chunked answer", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n" + QByteArray(0x10000, 'y') + "\r\n10000\r\n" + QByteArray(0x10000, 'y')},
         CRegistrationRun::REG_FAILURE, "", 1, "1:2 1:1 "},
        {"the lookup fails with 500", {Ok("ticket"), CRawHttpServer::Reply(500, "Internal Server Error", "1")},
         CRegistrationRun::REG_FAILURE, "", 2, "1:2 1:0 2:2 2:1 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszName);
        CProxyEnvironment proxies;
        CRawHttpServer server;
        for (const QByteArray& answer : row.answers)
            server.QueueAnswer({answer});
        CFormSession session(QStringLiteral("Tavelo Veda Vadod\\1.1"));
        CRecordingProgress progress;
        std::atomic<bool> bAbort {false};
        CRegistrationRun run(&session, Services(server.Port()), progress, bAbort);
        QString strPsn;
        EXPECT_EQ(run.Run(SRegistrationData(), Noon(), false, strPsn), row.nResult);
        EXPECT_EQ(strPsn, QString::fromLatin1(row.pszPsn));
        EXPECT_EQ(server.CompleteRequests(), row.nRequests);
        EXPECT_EQ(progress.m_strSteps.toStdString(), std::string(row.pszSteps));
        if (row.nResult == CRegistrationRun::REG_SUCCESS)
            EXPECT_EQ(progress.m_nOverall, 100);
        // The requests carry what the services answered before, as received.
        const std::vector<QByteArray> received = server.Received();
        if (received.size() >= 2 && row.answers[0] == Ok("ticket"))
            EXPECT_EQ(SplitRawRequest(received[1]).body, "query=ticket");
        if (received.size() >= 3)
            EXPECT_EQ(SplitRawRequest(received[2]).body, "lookup");
    }
}

TEST(RegistrationRun, ARefusedConnectionIsShownWithItsError)
{
    CProxyEnvironment proxies;
    quint16 nPort;
    {
        CRawHttpServer probe;
        nPort = probe.Port();
    }
    CFormSession session(QStringLiteral("Tavelo Veda Vadod\\1.1"));
    CRecordingProgress progress;
    std::atomic<bool> bAbort {false};
    CRegistrationRun run(&session, Services(nPort), progress, bAbort);
    QString strPsn;
    EXPECT_EQ(run.Run(SRegistrationData(), Noon(), false, strPsn), CRegistrationRun::REG_FAILURE);
    ASSERT_EQ(progress.m_errors.size(), 1);
    EXPECT_TRUE(progress.m_errors[0].endsWith(QStringLiteral("\nError: 12029"))) << progress.m_errors[0].toStdString();
}

// The abort ends a transfer whose answer is still on the way, at once.
TEST(RegistrationRun, AbortInTheMiddleOfAnAnswer)
{
    CProxyEnvironment proxies;
    CRawHttpServer server;
    server.QueueAnswer({Ok("ticket")});
    // Headers that promise a body that never comes.
    server.QueueAnswer({QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nlook"), true});
    CFormSession session(QStringLiteral("Tavelo Veda Vadod\\1.1"));
    CRecordingProgress progress;
    std::atomic<bool> bAbort {false};
    CRegistrationRun run(&session, Services(server.Port()), progress, bAbort);
    std::thread aborter([&] {
        // Polls the server's count: this thread has no event loop to wait in.
        for (int i = 0; i < 10000 && server.CompleteRequests() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bAbort = true;
    });
    QString strPsn;
    EXPECT_EQ(run.Run(SRegistrationData(), Noon(), false, strPsn), CRegistrationRun::REG_ABORTED);
    aborter.join();
    EXPECT_TRUE(progress.m_errors.isEmpty());
    EXPECT_EQ(progress.m_strSteps.toStdString(), "1:2 1:0 2:2 2:1 ");
    EXPECT_FALSE(bAbort); // the signal is taken
}
