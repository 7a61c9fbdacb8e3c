#include "WorkerWait.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(WorkerWait, WorkRunsElsewhereWhileTheCallerKeepsServingEvents)
{
    // The work can only finish once a timer of the waiting thread and a call
    // queued to it have run; a caller that blocked would leave it waiting.
    std::atomic<bool> bTimerFired{false};
    std::atomic<bool> bQueuedRan{false};
    bool bSawBoth = false;
    QThread* pWorkThread = nullptr;
    QObject receiver;
    QTimer::singleShot(10, &receiver, [&] { bTimerFired = true; });
    RunWorkerAndWait([&] {
        pWorkThread = QThread::currentThread();
        QMetaObject::invokeMethod(&receiver, [&] { bQueuedRan = true; }, Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(bTimerFired && bQueuedRan) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bSawBoth = bTimerFired && bQueuedRan;
    });
    EXPECT_TRUE(bSawBoth);
    EXPECT_NE(pWorkThread, QThread::currentThread());
}

TEST(WorkerWait, ReturnsOnlyAfterTheWorkAndSurvivesItsException)
{
    int nValue = 0;
    RunWorkerAndWait([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        nValue = 7;
    });
    EXPECT_EQ(nValue, 7);
    RunWorkerAndWait([&] {
        nValue = 8;
        throw std::runtime_error("ignored");
    });
    EXPECT_EQ(nValue, 8);
}
