#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Calls never wait: the
// server's answer arrives later, and no server (or no bus) means no
// notification and no error.
#include "SessionBus.h"
#include "WinTypes.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcessEnvironment>
#include <QImage>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

struct SDesktopNotification {
    QString strAppName;
    QString strIcon;       // an icon theme name
    QString strSummary;    // plain text
    QString strBody;       // may carry the server's simple markup
    QStringList actions;   // key, label, key, label, ...; "default" is a click on the notification
    QVariantMap hints;
};

class CDesktopNotifications : public QObject {
    Q_OBJECT
public:
    // Talks to the bus given by UseBus, else to the session bus.
    explicit CDesktopNotifications(QObject* pParent = nullptr);

    // Sends the notification; fnShown gets the server's id for it, or 0 when
    // there was none to show it. FALSE (and fnShown not called) without a bus.
    BOOL Notify(const SDesktopNotification& notification, std::function<void(UINT nId)> fnShown = {});
    // Withdraws a notification the server still shows.
    void Close(UINT nId);

    // The bus every notifier created afterwards talks to; a default (not
    // connected) connection returns to the session bus. For private buses.
    static void UseBus(const QDBusConnection& connection);

signals:
    void actionInvoked(uint nId, const QString& strActionKey);
    void notificationClosed(uint nId, uint nReason);

private slots:
    void OnActionInvoked(uint nId, const QString& strActionKey);
    void OnNotificationClosed(uint nId, uint nReason);

private:
    QDBusConnection m_bus;
};

// Escapes the characters the servers' body markup gives a meaning to.
QString NotificationBodyText(const QString& strPlain);

// The "image-data" hint: the picture itself, for an icon no theme has (a
// program run from its build folder).
QVariant NotificationImageHint(const QImage& image);
