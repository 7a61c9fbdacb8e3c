#include "BackgroundJob.h"

#include <QEventLoop>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <system_error>

struct CBackgroundJob::SShared {
    std::atomic<bool> bAbort{false};
    std::atomic<bool> bDropped{false}; // abandoned: nothing more is delivered
    std::mutex mutex;
    std::condition_variable changed;   // bEnded set, an answer given, or dropped
    CBackgroundJob* pJob = nullptr;    // under mutex; null once the job is gone
    bool bEnded = false;               // under mutex
};

bool CBackgroundJob::CControl::IsAborted() const
{
    return m_pShared->bAbort.load();
}

const std::atomic<bool>& CBackgroundJob::CControl::AbortFlag() const
{
    return m_pShared->bAbort;
}

void CBackgroundJob::CControl::Post(std::function<void()> fn) const
{
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (!m_pShared->pJob || m_pShared->bDropped)
        return;
    QMetaObject::invokeMethod(
        m_pShared->pJob,
        [pShared = m_pShared, fn = std::move(fn)] {
            if (!pShared->bDropped)
                fn();
        },
        Qt::QueuedConnection);
}

bool CBackgroundJob::CControl::Ask(std::function<void()> fn) const
{
    std::unique_lock<std::mutex> lock(m_pShared->mutex);
    if (!m_pShared->pJob || m_pShared->bDropped)
        return false;
    auto pAnswered = std::make_shared<bool>(false); // under mutex
    QMetaObject::invokeMethod(
        m_pShared->pJob,
        [pShared = m_pShared, fn = std::move(fn), pAnswered] {
            if (pShared->bDropped)
                return;
            fn();
            {
                std::lock_guard<std::mutex> answerLock(pShared->mutex);
                *pAnswered = true;
            }
            pShared->changed.notify_all();
        },
        Qt::QueuedConnection);
    // Abandon() and the job's destructor wake this wait.
    m_pShared->changed.wait(lock, [&] { return *pAnswered || m_pShared->bDropped; });
    return *pAnswered;
}

CBackgroundJob::CBackgroundJob(QObject* pParent) : QObject(pParent) {}

CBackgroundJob::~CBackgroundJob()
{
    if (!m_pShared)
        return;
    Abandon();
    std::unique_lock<std::mutex> lock(m_pShared->mutex);
    m_pShared->pJob = nullptr;
    // The work answers no question now and sends nothing here: it only has
    // to notice the abort.
    m_pShared->changed.wait(lock, [&] { return m_pShared->bEnded; });
    lock.unlock();
    if (m_thread.joinable())
        m_thread.join();
}

bool CBackgroundJob::StartWork(std::function<void(CControl&)> fnWork, std::function<void()> fnDone)
{
    if (m_pShared)
        return false;
    auto pShared = std::make_shared<SShared>();
    pShared->pJob = this;
    m_pShared = pShared;
    m_fnDone = std::move(fnDone);
    m_fnHeldDone = nullptr;
    auto fnRun = [pShared, fnWork = std::move(fnWork)]() mutable {
        CControl control(pShared);
        try {
            fnWork(control);
        } catch (...) {
        }
        // Whatever the work holds goes before its end is told.
        fnWork = nullptr;
        {
            std::lock_guard<std::mutex> lock(pShared->mutex);
            pShared->bEnded = true;
            if (pShared->pJob) {
                QMetaObject::invokeMethod(
                    pShared->pJob, [pJob = pShared->pJob, pShared] { pJob->OnEnded(pShared); },
                    Qt::QueuedConnection);
            }
        }
        pShared->changed.notify_all();
    };
    try {
        m_thread = std::thread(std::move(fnRun));
    } catch (const std::system_error&) {
        // No thread to be had: the work ends unrun, as one that threw.
        pShared->bEnded = true;
        QMetaObject::invokeMethod(this, [this, pShared] { OnEnded(pShared); }, Qt::QueuedConnection);
    }
    return true;
}

void CBackgroundJob::OnEnded(const std::shared_ptr<SShared>& pShared)
{
    if (pShared != m_pShared)
        return;
    // The thread has nothing left to do but end.
    if (m_thread.joinable())
        m_thread.join();
    m_pShared.reset();
    std::function<void()> fnDone = std::move(m_fnDone);
    m_fnDone = nullptr;
    if (pShared->bDropped)
        fnDone = nullptr;
    if (m_pWaitLoop) {
        m_fnHeldDone = std::move(fnDone);
        m_pWaitLoop->quit();
        return;
    }
    if (!fnDone)
        return;
    // Last: fnDone may delete this job.
    fnDone();
}

void CBackgroundJob::Abort()
{
    if (m_pShared)
        m_pShared->bAbort = true;
}

void CBackgroundJob::Abandon()
{
    m_fnHeldDone = nullptr;
    if (!m_pShared)
        return;
    {
        std::lock_guard<std::mutex> lock(m_pShared->mutex);
        m_pShared->bAbort = true;
        m_pShared->bDropped = true;
    }
    m_pShared->changed.notify_all();
}

bool CBackgroundJob::Wait(int nTimeoutMs)
{
    if (!m_pShared)
        return true;
    if (m_pWaitLoop)
        return false; // one wait at a time
    QEventLoop loop;
    QTimer timer;
    if (nTimeoutMs >= 0) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(nTimeoutMs);
    }
    m_pWaitLoop = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_pWaitLoop = nullptr;
    if (m_fnHeldDone) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                std::function<void()> fnDone = std::move(m_fnHeldDone);
                m_fnHeldDone = nullptr;
                if (fnDone)
                    fnDone();
            },
            Qt::QueuedConnection);
    }
    return !m_pShared;
}

void CBackgroundJob::RunAndWait(const std::function<void()>& fnWork)
{
    CBackgroundJob job;
    job.Start([&fnWork](CControl&) { fnWork(); });
    job.Wait();
    // Left early (the application quits): the destructor waits for the work.
}
