// Background work: where it runs, what reaches the job's thread and when,
// aborting, abandoning and waiting. Works that must still be busy block on a
// semaphore the test releases; every such wait is bounded.
#include "BackgroundJob.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

// The upper bound for every wait in these tests. A healthy run ends far sooner, so the limit is
// reached only when something hangs.
constexpr int kLongMs = 10000;

} // namespace

TEST(BackgroundJob, PostsThenTheResultArriveOnTheJobsThreadInOrder)
{
    QStringList seen;
    // Stays true only if every note, both the posted ones and the done call, ran on the thread
    // that owns job.
    bool bAllOnJobThread = true;
    QThread* pWorkThread = nullptr;
    CBackgroundJob job;
    auto fnNote = [&](const QString& str) {
        seen << str;
        bAllOnJobThread = bAllOnJobThread && QThread::currentThread() == job.thread();
    };
    // Start takes the work and a done call, and the work's return value is handed to the done
    // call.
    ASSERT_TRUE(job.Start(
        [&](const CBackgroundJob::CControl& control) {
            pWorkThread = QThread::currentThread();
            // Three posts and then the result. The expected order 1, 2, 3, "result" means the done
            // call is queued behind the posts.
            for (int i = 1; i <= 3; ++i)
                control.Post([&fnNote, i] { fnNote(QString::number(i)); });
            return QStringLiteral("result");
        },
        [&](const QString& strResult) { fnNote(strResult); }));
    EXPECT_TRUE(job.IsRunning());
    // A second work waits for the first to end.
    EXPECT_FALSE(job.Start([](CBackgroundJob::CControl&) {}));
    ASSERT_TRUE(WaitUntil([&] { return !job.IsRunning() && seen.size() == 4; }, kLongMs));
    EXPECT_EQ(seen, (QStringList {"1", "2", "3", "result"}));
    EXPECT_TRUE(bAllOnJobThread);
    EXPECT_NE(pWorkThread, QThread::currentThread());
    EXPECT_NE(pWorkThread, nullptr);

    // The job takes another work once the first has ended.
    bool bSecondDone = false;
    // A work returning void pairs with a done call that takes no argument.
    ASSERT_TRUE(job.Start([](CBackgroundJob::CControl&) {}, [&] { bSecondDone = true; }));
    EXPECT_TRUE(WaitUntil([&] { return bSecondDone; }, kLongMs));
}

TEST(BackgroundJob, AWorkThatThrowsEndsQuietlyWithAnEmptyResult)
{
    CBackgroundJob job;
    std::optional<QString> result;
    // The work throws, yet the done call still arrives, with a default-constructed QString.
    ASSERT_TRUE(job.Start(
        [](CBackgroundJob::CControl&) -> QString { throw std::runtime_error("lost"); },
        [&](const QString& str) { result = str; }));
    ASSERT_TRUE(WaitUntil([&] { return result.has_value(); }, kLongMs));
    EXPECT_EQ(*result, QString());

    bool bDone = false;
    // An exception that is not a std::exception, here an int, also ends the work quietly.
    ASSERT_TRUE(job.Start([](CBackgroundJob::CControl&) { throw 7; }, [&] { bDone = true; }));
    EXPECT_TRUE(WaitUntil([&] { return bDone; }, kLongMs));
}

TEST(BackgroundJob, AQuestionIsAnsweredOnTheJobsThreadBeforeTheWorkGoesOn)
{
    CBackgroundJob job;
    std::optional<int> result;
    bool bAskedOnJobThread = false;
    ASSERT_TRUE(job.Start(
        [&](const CBackgroundJob::CControl& control) {
            int nAnswer = 0;
            // Ask blocks the work until the lambda has run on the job's thread and returns true
            // once it has. The lambda sets 21, the work returns 21 * 2 = 42, and -1 would mark an
            // unanswered question.
            const bool bAnswered = control.Ask([&] {
                bAskedOnJobThread = QThread::currentThread() == job.thread();
                nAnswer = 21;
            });
            return bAnswered ? nAnswer * 2 : -1;
        },
        [&](int n) { result = n; }));
    ASSERT_TRUE(WaitUntil([&] { return result.has_value(); }, kLongMs));
    EXPECT_EQ(*result, 42);
    EXPECT_TRUE(bAskedOnJobThread);
}

TEST(BackgroundJob, AbortIsSeenByTheWorkWhichStillEndsThroughItsDoneCall)
{
    QSemaphore started;
    QSemaphore go;
    CBackgroundJob job;
    std::optional<bool> sawAbort;
    ASSERT_TRUE(job.Start(
        [&](const CBackgroundJob::CControl& control) {
            const bool bBefore = control.IsAborted();
            started.release();
            go.tryAcquire(1, kLongMs);
            // True only if the flag was clear before the handshake and set after it, through both
            // IsAborted and AbortFlag.
            return !bBefore && control.IsAborted() && control.AbortFlag().load();
        },
        [&](bool b) { sawAbort = b; }));
    // Abort comes only after the work has read bBefore, and go is released only after Abort, so
    // the two reads fall on either side of it.
    ASSERT_TRUE(started.tryAcquire(1, kLongMs));
    job.Abort();
    go.release();
    ASSERT_TRUE(WaitUntil([&] { return sawAbort.has_value(); }, kLongMs));
    EXPECT_TRUE(*sawAbort);
    EXPECT_FALSE(job.IsRunning());
}

TEST(BackgroundJob, AbandonDropsWhatTheWorkStillSendsAndFreesItsQuestion)
{
    QSemaphore asking;
    std::atomic<int> nAskResult {-1};
    std::atomic<bool> bAborted {false};
    int nDelivered = 0;
    CBackgroundJob job;
    ASSERT_TRUE(job.Start(
        [&](const CBackgroundJob::CControl& control) {
            control.Post([&] { ++nDelivered; });
            // Released before Ask. The main thread then blocks in tryAcquire and calls Abandon
            // without handling events, so the question can never be served.
            asking.release();
            // Not answered: this thread handles no event until the abandon.
            nAskResult = control.Ask([&] { ++nDelivered; }) ? 1 : 0;
            bAborted = control.IsAborted();
            control.Post([&] { ++nDelivered; });
        },
        [&] { ++nDelivered; }));
    ASSERT_TRUE(asking.tryAcquire(1, kLongMs));
    job.Abandon();
    // The wait ends with the work, not at its limit.
    bool bLimitReached = false;
    // The timer belongs to job and fires only if Wait is still serving events after 5 s, so
    // bLimitReached staying false shows that Wait returned when the work ended.
    QTimer::singleShot(kLongMs / 2, &job, [&] { bLimitReached = true; });
    EXPECT_TRUE(job.Wait(kLongMs));
    EXPECT_FALSE(bLimitReached);
    // Runs whatever is queued, so a post, answer or done call that had not been dropped would
    // raise nDelivered above 0.
    DrainQueuedEvents();
    EXPECT_EQ(nAskResult, 0);
    EXPECT_TRUE(bAborted);
    EXPECT_EQ(nDelivered, 0);
}

TEST(BackgroundJob, DestroyingTheJobAbandonsItAndWaitsForItsWork)
{
    QSemaphore started;
    std::atomic<bool> bEnded {false};
    int nDelivered = 0;
    {
        CBackgroundJob job;
        ASSERT_TRUE(job.Start(
            [&](const CBackgroundJob::CControl& control) {
                started.release();
                const QDeadlineTimer deadline(kLongMs);
                // Spins until the destructor's abandon sets the abort flag, bounded by the
                // deadline so a missing abort cannot hang the test.
                while (!control.IsAborted() && !deadline.hasExpired())
                    QThread::yieldCurrentThread();
                control.Post([&] { ++nDelivered; });
                // After the abandon the question is refused at once instead of blocking.
                EXPECT_FALSE(control.Ask([&] { ++nDelivered; }));
                bEnded = true;
            },
            [&] { ++nDelivered; }));
        ASSERT_TRUE(started.tryAcquire(1, kLongMs));
    }
    // bEnded is already true right after the scope, so the destructor waited for the work to
    // finish.
    EXPECT_TRUE(bEnded);
    DrainQueuedEvents();
    EXPECT_EQ(nDelivered, 0);
}

TEST(BackgroundJob, WaitServesEventsAndTheDoneCallFollowsItOnceTheCallerReturned)
{
    // The work can only end once a timer of the waiting thread has run.
    QSemaphore released;
    QObject receiver;
    QTimer::singleShot(0, &receiver, [&] { released.release(); });
    CBackgroundJob job;
    bool bDone = false;
    // The work returns true only if the zero timer on this thread ran. A Wait that did not serve
    // events would leave it waiting 10 s, after which it would return false.
    ASSERT_TRUE(job.Start([&](CBackgroundJob::CControl&) { return released.tryAcquire(1, kLongMs); },
                          [&](bool bReleased) { bDone = bReleased; }));
    EXPECT_TRUE(job.Wait(kLongMs));
    EXPECT_FALSE(job.IsRunning());
    // The done call does not run inside Wait. It arrives afterwards, through the event handling in
    // WaitUntil.
    EXPECT_FALSE(bDone) << "the done call came inside the wait";
    EXPECT_TRUE(WaitUntil([&] { return bDone; }, kLongMs));
}

TEST(BackgroundJob, WaitGivesUpAtItsTimeoutAndTheWorkEndsNormallyLater)
{
    QSemaphore go;
    CBackgroundJob job;
    bool bDone = false;
    ASSERT_TRUE(job.Start([&](CBackgroundJob::CControl&) { go.tryAcquire(1, kLongMs); }, [&] { bDone = true; }));
    // Wait returns false after 20 ms and does not stop the work, which then ends normally once go
    // is released.
    EXPECT_FALSE(job.Wait(20));
    EXPECT_TRUE(job.IsRunning());
    go.release();
    EXPECT_TRUE(WaitUntil([&] { return bDone; }, kLongMs));
}

// Works that wait on the network must not queue behind each other: four of
// them, each waiting for all four to have started, all finish.
TEST(BackgroundJob, WaitingWorksRunSideBySide)
{
    constexpr int kWorks = 4;
    QSemaphore started;
    std::vector<std::unique_ptr<CBackgroundJob>> jobs;
    int nMet = 0;
    for (int i = 0; i < kWorks; ++i) {
        jobs.push_back(std::make_unique<CBackgroundJob>());
        ASSERT_TRUE(jobs.back()->Start(
            [&](CBackgroundJob::CControl&) {
                // Each work adds one and then needs all four. Run one at a time, the first would
                // find only 1 available, time out and report false, so nMet would stay below 4.
                started.release();
                // Each takes its own start back once all have started.
                if (!started.tryAcquire(kWorks, kLongMs))
                    return false;
                // Giving the four back lets every other work take four as well: the count goes 4,
                // 0, 4 for each work in turn.
                started.release(kWorks);
                return true;
            },
            [&](bool bMet) { nMet += bMet ? 1 : 0; }));
    }
    ASSERT_TRUE(WaitUntil([&] {
        return std::none_of(jobs.begin(), jobs.end(), [](const auto& p) { return p->IsRunning(); });
    }, 3 * kLongMs));
    EXPECT_EQ(nMet, kWorks);
}

TEST(BackgroundJob, RunAndWaitServesTheCallersEventsAndReturnsAfterTheWork)
{
    // The work can only finish once a timer of the waiting thread and a call
    // queued to it have run; a caller that blocked would leave it waiting.
    QSemaphore served;
    QObject receiver;
    QTimer::singleShot(0, &receiver, [&] { served.release(); });
    bool bServed = false;
    QThread* pWorkThread = nullptr;
    // RunAndWait runs the work on another thread, and the caller serves its events meanwhile. The
    // zero timer and the queued call each release one permit, which together make the two the work
    // waits for.
    CBackgroundJob::RunAndWait([&] {
        pWorkThread = QThread::currentThread();
        QMetaObject::invokeMethod(&receiver, [&] { served.release(); }, Qt::QueuedConnection);
        bServed = served.tryAcquire(2, kLongMs);
    });
    EXPECT_TRUE(bServed);
    EXPECT_NE(pWorkThread, QThread::currentThread());

    int nValue = 0;
    // An exception from the work is swallowed and RunAndWait returns normally. nValue being 8
    // shows the work ran up to the throw.
    CBackgroundJob::RunAndWait([&] {
        nValue = 8;
        throw std::runtime_error("ignored");
    });
    EXPECT_EQ(nValue, 8);
}
