#pragma once
// The session engine's time: a monotonic clock and one-shot timers on it.
// The agent runs on the system's; a test moves a clock of its own by hand,
// so the 30 s login limit or a backoff wait takes no time at all.
#include <QtGlobal>
#include <functional>
#include <memory>

class CSessionTimer {
public:
    virtual ~CSessionTimer() = default;
    // Fires once, nMs from now; a timer that runs already starts over.
    virtual void Start(int nMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

class CSessionClock {
public:
    virtual ~CSessionClock() = default;
    // Milliseconds, never going back.
    virtual qint64 NowMs() const = 0;
    // A stopped timer that calls fnTimeout when it fires. The clock outlives it.
    virtual std::unique_ptr<CSessionTimer> MakeTimer(std::function<void()> fnTimeout) = 0;
};

// The system's monotonic clock and Qt's timers, on the event loop.
class CSystemSessionClock : public CSessionClock {
public:
    static CSystemSessionClock& Instance();
    qint64 NowMs() const override;
    std::unique_ptr<CSessionTimer> MakeTimer(std::function<void()> fnTimeout) override;
};
