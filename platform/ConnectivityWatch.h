#pragma once
// Tells when a connection attempt is worth making at once: the network became
// reachable again (where Qt has a reachability backend), or the machine woke
// from suspend, seen as the wall clock jumping ahead of the monotonic one,
// which stands still while the machine sleeps.
#include <QElapsedTimer>
#include <QObject>

class QTimer;

class CConnectivityWatch : public QObject {
    Q_OBJECT
public:
    explicit CConnectivityWatch(QObject* pParent = nullptr);

    // Between two looks nMonotonicMs passed on the monotonic clock and
    // nWallMs on the wall clock: a wall clock that ran more than nSlackMs ahead
    // means the machine slept (or the clock was set forward).
    static bool IsWakeJump(qint64 nWallMs, qint64 nMonotonicMs, qint64 nSlackMs = c_nWakeSlackMs);

    static constexpr int c_nCheckIntervalMs = 5000;
    static constexpr qint64 c_nWakeSlackMs = 10000;

signals:
    // The reason, for the trace: "network reachable" or "resumed".
    void regained(const QString& strWhy);

private:
    void Check();

    QTimer* m_pTimer;
    QElapsedTimer m_monotonic;
    qint64 m_nLastWallMs = 0;
    qint64 m_nLastMonotonicMs = 0;
};
