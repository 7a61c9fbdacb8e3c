#include "WorkerWait.h"

#include <QEventLoop>

#include <atomic>
#include <thread>

void RunWorkerAndWait(const std::function<void()>& fnWork)
{
    auto fnGuarded = [&fnWork] {
        try {
            fnWork();
        } catch (...) {
        }
    };
    QEventLoop loop;
    std::atomic<bool> bDone{false};
    std::thread worker;
    try {
        worker = std::thread([&] {
            fnGuarded();
            bDone = true;
            // Queued, so a quit sent before exec() starts is still seen.
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    } catch (...) {
        // No thread could be created: the work still gets done, here.
        fnGuarded();
        return;
    }
    if (!bDone)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // exec() also returns early when the application quits.
    worker.join();
}
