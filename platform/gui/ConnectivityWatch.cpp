/*
 * Turns two outside events into one regained signal with a reason. A reachability source, by
 * default fed by Qt's network information, reports whether the network counts as reachable.
 * logind's PrepareForSleep signal on the system bus reports suspend and resume. Watch hooks up
 * whichever of the two is available, from either constructor; nothing polls.
 */
#include "ConnectivityWatch.h"

#include <QNetworkInformation>

namespace {
const char* const c_szLogin1Service = "org.freedesktop.login1";
const char* const c_szLogin1Path = "/org/freedesktop/login1";
const char* const c_szLogin1Manager = "org.freedesktop.login1.Manager";
} // namespace

CReachabilitySource* CReachabilitySource::FromNetworkInformation(QObject* pParent)
{
    // Without a backend (headless, no NetworkManager) there is no source.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    auto* pSource = new CReachabilitySource(pParent);
    // The source is the receiver context, so the connection ends when the source is deleted;
    // Online and Site count as reachable, while Local, Disconnected and Unknown do not.
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, pSource,
            [pSource](QNetworkInformation::Reachability reachability) {
                emit pSource->changed(reachability == QNetworkInformation::Reachability::Online
                                      || reachability == QNetworkInformation::Reachability::Site);
            });
    return pSource;
}

CConnectivityWatch::CConnectivityWatch(QObject* pParent)
    : QObject(pParent)
{
    // The default source is parented to this watch, so the watch owns it; it is null without a
    // backend.
    Watch(QDBusConnection::systemBus(), CReachabilitySource::FromNetworkInformation(this));
}

CConnectivityWatch::CConnectivityWatch(const QDBusConnection& systemBus, CReachabilitySource* pReachability, QObject* pParent)
    : QObject(pParent)
{
    Watch(systemBus, pReachability);
}

void CConnectivityWatch::Watch(const QDBusConnection& systemBus, CReachabilitySource* pReachability)
{
    if (systemBus.isConnected()) {
        QDBusConnection bus(systemBus);
        m_bWatchesSleep = bus.connect(QString::fromLatin1(c_szLogin1Service), QString::fromLatin1(c_szLogin1Path),
                                      QString::fromLatin1(c_szLogin1Manager), QStringLiteral("PrepareForSleep"), this,
                                      SLOT(OnPrepareForSleep(bool)));
    }
    if (pReachability) {
        connect(pReachability, &CReachabilitySource::changed, this, [this](bool bReachable) {
            if (bReachable)
                emit regained(QStringLiteral("network reachable"));
        });
    }
}

void CConnectivityWatch::OnPrepareForSleep(bool bStarting)
{
    // logind sends true just before sleeping and false after resuming; only the resume is worth a
    // reconnect.
    if (!bStarting)
        emit regained(QStringLiteral("resumed"));
}
