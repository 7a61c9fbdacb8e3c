/*
 * Backs the system clock with one process-wide instance and a lazily started QElapsedTimer shared
 * by every NowMs call; its timers wrap a single-shot QTimer that runs fnTimeout on the event loop.
 */
#include "SessionClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {
class CQtSessionTimer : public CSessionTimer {
public:
    explicit CQtSessionTimer(std::function<void()> fnTimeout)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fnTimeout));
    }
    void Start(int nMs) override { m_timer.start(nMs); }
    void Stop() override { m_timer.stop(); }
    bool IsActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

CSystemSessionClock& CSystemSessionClock::Instance()
{
    static CSystemSessionClock s_clock;
    return s_clock;
}

qint64 CSystemSessionClock::NowMs() const
{
    // Started on the first call, so readings count from then and only the difference between two
    // readings means anything.
    static QElapsedTimer s_timer;
    if (!s_timer.isValid())
        s_timer.start();
    return s_timer.elapsed();
}

std::unique_ptr<CSessionTimer> CSystemSessionClock::MakeTimer(std::function<void()> fnTimeout)
{
    return std::make_unique<CQtSessionTimer>(std::move(fnTimeout));
}
