/*
 * A clock the test moves by hand. Each fake timer registers with its clock on construction and
 * removes itself on destruction. Start records an absolute due time and a start sequence number,
 * and NextDue picks the active timer due soonest, with the earlier start winning a tie. FireNext
 * and Advance move m_nNowMs forward and run the callbacks. The clock's destructor clears the
 * timers' back pointers, so timers that outlive it no longer touch it.
 */
#include "FakeSessionClock.h"

#include <algorithm>

class CFakeSessionTimer : public CSessionTimer {
public:
    CFakeSessionTimer(CFakeSessionClock* pClock, std::function<void()> fnTimeout)
        : m_pClock(pClock)
        , m_fnTimeout(std::move(fnTimeout))
    {
        m_pClock->m_timers.push_back(this);
    }
    ~CFakeSessionTimer() override
    {
        if (m_pClock)
            std::erase(m_pClock->m_timers, this);
    }
    void Start(int nMs) override
    {
        m_bActive = true;
        // Negative delays count as zero: Start(-5) at time 100 falls due at 100.
        m_nDueMs = m_pClock->m_nNowMs + std::max(nMs, 0);
        // Every Start takes a new number, so a restarted timer runs after others started earlier
        // with the same due time.
        m_nOrder = ++m_pClock->m_nStarts;
    }
    void Stop() override { m_bActive = false; }
    bool IsActive() const override { return m_bActive; }

    CFakeSessionClock* m_pClock;
    std::function<void()> m_fnTimeout;
    bool m_bActive = false;
    qint64 m_nDueMs = 0;
    quint64 m_nOrder = 0;
};

CFakeSessionClock::~CFakeSessionClock()
{
    for (CFakeSessionTimer* pTimer : m_timers)
        pTimer->m_pClock = nullptr;
}

std::unique_ptr<CSessionTimer> CFakeSessionClock::MakeTimer(std::function<void()> fnTimeout)
{
    return std::make_unique<CFakeSessionTimer>(this, std::move(fnTimeout));
}

CFakeSessionTimer* CFakeSessionClock::NextDue() const
{
    CFakeSessionTimer* pNext = nullptr;
    for (CFakeSessionTimer* pTimer : m_timers) {
        if (pTimer->m_bActive && (!pNext || pTimer->m_nDueMs < pNext->m_nDueMs
                                  || (pTimer->m_nDueMs == pNext->m_nDueMs && pTimer->m_nOrder < pNext->m_nOrder)))
            pNext = pTimer;
    }
    return pNext;
}

qint64 CFakeSessionClock::NextDueInMs() const
{
    const CFakeSessionTimer* pNext = NextDue();
    return pNext ? pNext->m_nDueMs - m_nNowMs : -1;
}

bool CFakeSessionClock::FireNext()
{
    CFakeSessionTimer* pNext = NextDue();
    if (!pNext)
        return false;
    // Never moves the clock backwards.
    m_nNowMs = std::max(m_nNowMs, pNext->m_nDueMs);
    // Deactivated before the callback, so a callback that calls Start again re-arms the timer.
    pNext->m_bActive = false;
    pNext->m_fnTimeout();
    return true;
}

void CFakeSessionClock::Advance(qint64 nMs)
{
    const qint64 nEndMs = m_nNowMs + nMs;
    // The next timer is looked up again after each firing, because callbacks may start, stop or
    // destroy timers. At 0, a timer due at 10 that restarts itself for 10 ms fires at 10 and 20
    // under Advance(25), and the clock ends at 25.
    for (CFakeSessionTimer* pNext = NextDue(); pNext && pNext->m_nDueMs <= nEndMs; pNext = NextDue())
        FireNext();
    m_nNowMs = nEndMs;
}
