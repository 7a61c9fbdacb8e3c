#pragma once
// Work kept off the user-interface thread, one way for the whole agent: the
// work runs on a worker thread of the job's own; what it posts, and after
// that its end, arrive on the thread the job lives in, in the order sent.
// Aborting asks the work to stop at its next check; abandoning also drops
// whatever it still sends and gives up any question it waits on. A job
// waits for its work when destroyed, so nothing the work touches or sends
// outlives it.
//
// The worker is a joined std::thread, not a QThreadPool's: a QThread here
// still runs other libraries' thread-exit clean-up (OpenSSL's state after an
// https fetch, for one) after wait() has returned, and a program ending
// right then showed that state to the leak checker as lost.
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

class QEventLoop;

class CBackgroundJob : public QObject {
    Q_OBJECT
    struct SShared;

public:
    // The work's side of its job. Every member may be called on the work's
    // thread (and any other).
    class CControl {
    public:
        // True once the job was aborted or abandoned: the work stops at its
        // next check.
        bool IsAborted() const;
        // The same, for code that watches a flag.
        const std::atomic<bool>& AbortFlag() const;
        // Runs fn on the thread the job lives in, after what was posted
        // before; dropped once the job is abandoned.
        void Post(std::function<void()> fn) const;
        // Runs fn on the thread the job lives in and returns once fn has
        // returned. False, at once, when the job is abandoned before fn could
        // run or finish.
        bool Ask(std::function<void()> fn) const;

    private:
        friend class CBackgroundJob;
        explicit CControl(std::shared_ptr<SShared> pShared) : m_pShared(std::move(pShared)) {}
        std::shared_ptr<SShared> m_pShared;
    };

    explicit CBackgroundJob(QObject* pParent = nullptr);
    // Abandons a work still running and blocks until it has ended: a work
    // that can take long must watch IsAborted().
    ~CBackgroundJob() override;

    // Starts fnWork(CControl&) on a worker thread. Once it has ended, fnDone
    // runs on this object's thread, after everything the work posted, unless
    // the job was abandoned; it is given what fnWork returned, if anything
    // (a value-initialized result when fnWork threw, or could not be started
    // for want of a thread). An exception escaping fnWork ends it quietly.
    // False, and nothing started, while an earlier work still runs.
    template <typename Work, typename Done>
    bool Start(Work fnWork, Done fnDone);
    template <typename Work>
    bool Start(Work fnWork) { return Start(std::move(fnWork), [] {}); }

    // Started and not yet ended (as this thread has learnt).
    bool IsRunning() const { return m_pShared != nullptr; }
    // Asks the work to stop; it still ends through fnDone.
    void Abort();
    // Asks the work to stop and drops all it still sends, fnDone included.
    void Abandon();
    // Waits until the work has ended, at most nTimeoutMs (-1: as long as it
    // runs), while this thread goes on serving its timers and queued calls;
    // user input waits. True once it has ended. The work's fnDone is never
    // called inside the wait: it follows once the caller has returned to its
    // event loop. Returns early when the application quits.
    bool Wait(int nTimeoutMs = -1);

    // Runs fnWork on a worker thread and returns once it has ended, this
    // thread serving its events meanwhile as in Wait(). Should the
    // application quit while waiting, the caller blocks instead: fnWork is
    // expected to end soon by itself then. An exception escaping fnWork ends
    // it quietly.
    static void RunAndWait(const std::function<void()>& fnWork);

private:
    bool StartWork(std::function<void(CControl&)> fnWork, std::function<void()> fnDone);
    void OnEnded(const std::shared_ptr<SShared>& pShared);

    std::shared_ptr<SShared> m_pShared; // the running work's; null when none
    std::thread m_thread;               // the running work's
    std::function<void()> m_fnDone;     // of the running work
    std::function<void()> m_fnHeldDone; // ended during Wait(), to follow it
    QEventLoop* m_pWaitLoop = nullptr;
};

template <typename Work, typename Done>
bool CBackgroundJob::Start(Work fnWork, Done fnDone)
{
    using Result = std::invoke_result_t<Work&, CControl&>;
    if constexpr (std::is_void_v<Result>) {
        return StartWork(std::move(fnWork), std::move(fnDone));
    } else {
        // Written on the work's thread before its end is sent, read on this
        // one after that end has arrived.
        auto pResult = std::make_shared<std::optional<Result>>();
        return StartWork([fnWork = std::move(fnWork), pResult](CControl& control) mutable { pResult->emplace(fnWork(control)); },
                         [fnDone = std::move(fnDone), pResult]() mutable {
                             fnDone(pResult->has_value() ? std::move(**pResult) : Result());
                         });
    }
}
