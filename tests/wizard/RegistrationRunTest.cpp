// The registration run without a page: the three exchanges against a raw
// loopback server, with a recording progress; and the run as a job, whose
// signals a page would show.
#include "FormSession.h"
#include "RawHttpServer.h"
#include "RegistrationJob.h"
#include "RegistrationRun.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

// CRecordingProgress writes each step image as "step:image " in the order they come, so a whole
// run compares as one string. It also keeps only the last overall position and collects every
// error text.
class CRecordingProgress : public CRegistrationProgress {
public:
    void OnStepImage(int nStep, int nImage) override
    {
        // Only the step string is guarded. The overall position and the errors are read by the
        // tests only after Run has returned.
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
    // A URL that fails to parse fails the test, but the helper still returns the url it filled.
    EXPECT_TRUE(ParseServiceUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(nPort).arg(QLatin1String(pszObject)), url));
    return url;
}

SRegistrationServices Services(quint16 nPort)
{
    // All three services point at the one test server. The answers it queued are therefore used by
    // the exchanges in the order those exchanges are made.
    return {Url(nPort, "/personal/reg"), Url(nPort, "/nic"), Url(nPort, "/personal/nic")};
}

RegistrationClock Noon()
{
    // With equal local and UTC times, the form's offset pairs are both 0.
    return [] { return SClockReading {QTime(12, 0), QTime(12, 0)}; };
}

QByteArray Ok(const QByteArray& body) { return CRawHttpServer::Reply(200, "OK", body); }

// What a job's signals showed, each checked to arrive on the test's thread.
struct SJobRecord {
    explicit SJobRecord(CRegistrationJob& job)
    {
        // The flag is ANDed on every signal, so a single signal handled on another thread leaves
        // it false for good.
        auto fnOnThisThread = [this] { bAllOnThisThread = bAllOnThisThread && QThread::currentThread() == qApp->thread(); };
        // Each connection uses the job as context. A signal emitted on another thread is therefore
        // queued to the job's thread rather than run where it was emitted.
        QObject::connect(&job, &CRegistrationJob::stepImage, &job, [this, fnOnThisThread](int nStep, int nImage) {
            fnOnThisThread();
            strSteps += QStringLiteral("%1:%2 ").arg(nStep).arg(nImage);
        });
        QObject::connect(&job, &CRegistrationJob::overallPos, &job, [this, fnOnThisThread](int nPos) {
            fnOnThisThread();
            overall.push_back(nPos);
        });
        QObject::connect(&job, &CRegistrationJob::answerChunk, &job, [this, fnOnThisThread] {
            fnOnThisThread();
            ++nChunks;
        });
        QObject::connect(&job, &CRegistrationJob::boxNeeded, &job, [this, fnOnThisThread](const QString& strText) {
            fnOnThisThread();
            boxes << strText;
        });
        QObject::connect(&job, &CRegistrationJob::done, &job, [this, fnOnThisThread, &job](int nResult, const QString& strPsn) {
            fnOnThisThread();
            result = nResult;
            this->strPsn = strPsn;
            // IsRunning() is sampled inside the done handler. The tests expect the job to no
            // longer count as running when it reports its end.
            bRunningAtDone = job.IsRunning();
        });
    }

    QString strSteps;
    std::vector<int> overall;
    int nChunks = 0;
    QStringList boxes;
    std::optional<int> result;
    QString strPsn;
    // This starts true, so only a done handler that saw the job stopped can make it false.
    bool bRunningAtDone = true;
    bool bAllOnThisThread = true;
};

CRegistrationJob::SParams JobParams(CFormSession& session, quint16 nPort)
{
    CRegistrationJob::SParams params;
    params.fnClock = Noon();
    // The job gets the address of the caller's session. In each test the session is declared
    // before the job, so it outlives the run.
    params.pSession = &session;
    params.services = Services(nPort);
    return params;
}

} // namespace

TEST(RegistrationRun, AnswersOfTheServices)
{
    // The rows show the limits. A PSN of 20 characters is taken and one of 21 refused. An answer
    // of exactly 64 KiB is taken, and one byte more fails the first step after one request. A PSN
    // is cut at its first zero byte. A chunked answer whose two 0x10000-byte chunks already pass
    // 64 KiB fails without ever sending its last chunk.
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
        // A new server for each row keeps one row's queued answers and request counts from
        // reaching the next.
        CRawHttpServer server;
        for (const QByteArray& answer : row.answers)
            server.QueueAnswer({answer});
        CFormSession session(QStringLiteral("Tavelo Veda Vadod\\1.1"));
        CRecordingProgress progress;
        // The abort flag stays false, so each row ends by the answers alone.
        std::atomic<bool> bAbort {false};
        CRegistrationRun run(&session, Services(server.Port()), progress, bAbort);
        QString strPsn;
        // Run returns only after the exchanges end, so the counts and recorded steps checked below
        // are final.
        EXPECT_EQ(run.Run(SRegistrationData(), Noon(), false, strPsn), row.nResult);
        EXPECT_EQ(strPsn, QString::fromLatin1(row.pszPsn));
        EXPECT_EQ(server.CompleteRequests(), row.nRequests);
        EXPECT_EQ(progress.m_strSteps.toStdString(), std::string(row.pszSteps));
        // The overall position reaches 100 only on success; failing rows leave it wherever they
        // stopped.
        if (row.nResult == CRegistrationRun::REG_SUCCESS)
            EXPECT_EQ(progress.m_nOverall, 100);
        // The requests carry what the services answered before, as received.
        const std::vector<QByteArray> received = server.Received();
        // The second request's body is the first answer with "query=" before it. The third
        // request's body is the second answer as it came. These checks run only where the first
        // answer was "ticket", or where there were three requests.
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
    // The shown error ends with a line carrying the transfer's error code.
    EXPECT_TRUE(progress.m_errors[0].endsWith(QStringLiteral("\nError: 12029"))) << progress.m_errors[0].toStdString();
}

TEST(RegistrationJob, TheRunsProgressAndResultArriveAsSignalsOnTheJobsThread)
{
    CProxyEnvironment proxies;
    CRawHttpServer server;
    for (const QByteArray& answer : {Ok("ticket"), Ok("lookup"), Ok("4711")})
        server.QueueAnswer({answer});
    CFormSession session(QStringLiteral("Tavelo Veda Vadod\\1.1"));
    CRegistrationJob job;
    SJobRecord record(job);
    ASSERT_TRUE(job.Start(JobParams(session, server.Port())));
    EXPECT_TRUE(job.IsRunning());
    // While a run is going, a second Start is refused and the first run carries on.
    EXPECT_FALSE(job.Start(JobParams(session, server.Port()))) << "one run at a time";
    ASSERT_TRUE(WaitUntil([&] { return record.result.has_value(); }, 20000));
    EXPECT_EQ(*record.result, CRegistrationRun::REG_SUCCESS);
    EXPECT_EQ(record.strPsn, QStringLiteral("4711"));
    EXPECT_FALSE(record.bRunningAtDone);
    EXPECT_EQ(record.strSteps.toStdString(), "1:2 1:0 2:2 2:0 3:2 3:0 ");
    // The overall positions arrive in this order, one signal each, ending at 100 on success.
    EXPECT_EQ(record.overall, (std::vector<int> {5, 7, 15, 20, 40, 60, 70, 90, 100}));
    EXPECT_EQ(record.nChunks, 1); // "lookup" is one piece
    EXPECT_TRUE(record.boxes.isEmpty());
    EXPECT_TRUE(record.bAllOnThisThread);
    EXPECT_EQ(server.CompleteRequests(), 3);
}

// This test checks that the box is asked for before done arrives.
TEST(RegistrationJob, ATransferErrorIsAskedAsABoxBeforeTheFailureIsDone)
{
    CProxyEnvironment proxies;
    CRawHttpServer server;
    server.QueueAnswer({Ok("ticket")});
    server.QueueAnswer({CRawHttpServer::Reply(500, "Internal Server Error", "1")});
    CFormSession session(QStringLiteral("Tavelo Veda Vadod\\1.1"));
    CRegistrationJob job;
    SJobRecord record(job);
    bool bDoneBeforeBox = false;
    // This handler is connected after SJobRecord's own. It stores whether done had already been
    // recorded when the box was asked for, and false means the box came first.
    QObject::connect(&job, &CRegistrationJob::boxNeeded, &job, [&] { bDoneBeforeBox = record.result.has_value(); });
    ASSERT_TRUE(job.Start(JobParams(session, server.Port())));
    ASSERT_TRUE(WaitUntil([&] { return record.result.has_value(); }, 20000));
    EXPECT_EQ(*record.result, CRegistrationRun::REG_FAILURE);
    ASSERT_EQ(record.boxes.size(), 1);
    // Here the code in the box's text is the HTTP status of the failed lookup.
    EXPECT_TRUE(record.boxes[0].endsWith(QStringLiteral("\nError: 500"))) << record.boxes[0].toStdString();
    EXPECT_FALSE(bDoneBeforeBox);
    EXPECT_EQ(record.strSteps.toStdString(), "1:2 1:0 2:2 2:1 ");
}

// The abort ends a transfer whose answer is still on the way, at once; the
// run still reports its end. Abandoned, it reports nothing.
TEST(RegistrationJob, AbortAndAbandonInTheMiddleOfAnAnswer)
{
    for (bool bAbandon : {false, true}) {
        SCOPED_TRACE(bAbandon ? "abandoned" : "aborted");
        CProxyEnvironment proxies;
        CRawHttpServer server;
        server.QueueAnswer({Ok("ticket")});
        // Headers that promise a body that never comes.
        server.QueueAnswer({QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nlook"), true});
        CFormSession session(QStringLiteral("Tavelo Veda Vadod\\1.1"));
        CRegistrationJob job;
        SJobRecord record(job);
        ASSERT_TRUE(job.Start(JobParams(session, server.Port())));
        // Once the second request is complete, the job is stuck reading the partial body. Abort or
        // Abandon then hits it in the middle of the answer.
        ASSERT_TRUE(WaitUntil([&] { return server.CompleteRequests() == 2; }, 20000));
        if (bAbandon)
            job.Abandon();
        else
            job.Abort();
        // Far below the transfer's own time limits.
        ASSERT_TRUE(job.Wait(20000));
        // Wait returns before the job's queued signals are delivered. DrainQueuedEvents then
        // handles them: an aborted run reports REG_ABORTED with step 2 failed, and an abandoned
        // one reports nothing.
        EXPECT_FALSE(record.result.has_value()) << "done() came inside the wait";
        DrainQueuedEvents();
        if (bAbandon) {
            EXPECT_FALSE(record.result.has_value());
        } else {
            EXPECT_EQ(record.result, CRegistrationRun::REG_ABORTED);
            EXPECT_EQ(record.strSteps.toStdString(), "1:2 1:0 2:2 2:1 ");
        }
        EXPECT_TRUE(record.boxes.isEmpty());
    }
}
