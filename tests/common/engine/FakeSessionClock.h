#pragma once
// A session clock the test moves by hand: its timers fire only in Advance,
// in the order they fall due, each with the clock showing its due time.
#include "SessionClock.h"

#include <vector>

class CFakeSessionTimer;

class CFakeSessionClock : public CSessionClock {
public:
    ~CFakeSessionClock() override;
    qint64 NowMs() const override { return m_nNowMs; }
    std::unique_ptr<CSessionTimer> MakeTimer(std::function<void()> fnTimeout) override;

    // Moves the clock nMs on, firing every timer that falls due meanwhile
    // (also those started by a timer that fired).
    void Advance(qint64 nMs);
    // Moves the clock to the next timer due and fires it; false when no
    // timer runs (the clock stays).
    bool FireNext();
    // Milliseconds until the next timer fires; -1 when none runs.
    qint64 NextDueInMs() const;

private:
    friend class CFakeSessionTimer;
    CFakeSessionTimer* NextDue() const;

    qint64 m_nNowMs = 0;
    quint64 m_nStarts = 0; // orders timers due at the same time
    std::vector<CFakeSessionTimer*> m_timers;
};
