/*
 * Polls both clocks every c_nCheckIntervalMs and compares how far each moved since the last look;
 * a wall clock well ahead of the monotonic one emits regained("resumed"). Where a reachability
 * backend loads, Online or Site reachability is also sent on as regained("network reachable").
 */
#include "ConnectivityWatch.h"

#include <QDateTime>
#include <QNetworkInformation>
#include <QTimer>

CConnectivityWatch::CConnectivityWatch(QObject* pParent)
    : QObject(pParent)
    , m_pTimer(new QTimer(this))
{
    // Both clocks are sampled here so the first Check measures from construction;
    // m_nLastMonotonicMs stays 0, matching the just-started timer.
    m_monotonic.start();
    m_nLastWallMs = QDateTime::currentMSecsSinceEpoch();
    m_pTimer->setInterval(c_nCheckIntervalMs);
    connect(m_pTimer, &QTimer::timeout, this, &CConnectivityWatch::Check);
    m_pTimer->start();

    // Without a backend (headless, no NetworkManager) only the wake check works.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    if (reachability == QNetworkInformation::Reachability::Online
                        || reachability == QNetworkInformation::Reachability::Site)
                        emit regained(QStringLiteral("network reachable"));
                });
    }
}

bool CConnectivityWatch::IsWakeJump(qint64 nWallMs, qint64 nMonotonicMs, qint64 nSlackMs)
{
    return nWallMs - nMonotonicMs > nSlackMs;
}

void CConnectivityWatch::Check()
{
    const qint64 nWall = QDateTime::currentMSecsSinceEpoch();
    const qint64 nMonotonic = m_monotonic.elapsed();
    // After an hour asleep with one 5000 ms tick missed, the wall moves about 3605000 ms and the
    // monotonic clock about 5000 ms: 3600000 > 10000, so it counts as a wake.
    const bool bWoke = IsWakeJump(nWall - m_nLastWallMs, nMonotonic - m_nLastMonotonicMs);
    m_nLastWallMs = nWall;
    m_nLastMonotonicMs = nMonotonic;
    if (bWoke)
        emit regained(QStringLiteral("resumed"));
}
