/*
 * Sends desktop notifications for pushes. OnOpened sends a plain one; OnKept adds a default "Open"
 * action tied to an SArrivalKey of the inbox entry. The server's id arrives later through the
 * fnShown callback and is mapped to the key in m_pending. m_earlyActions holds clicks that come
 * before their id. WithdrawGone closes notifications whose entries have left the inbox.
 */
#include "ArrivalNotifier.h"

#include "DesktopNotifications.h"
#include "UserSwitches.h"
#include "StringTable.h"

#include "Resources.h"
#include "TrayIcon.h"

#include <QCryptographicHash>
#include <QIcon>
#include <QPointer>

namespace {
// The agent's icon at the size notifications show it, drawn once.
const QImage& ArrivalIconImage()
{
    static const QImage s_image = CTrayIcon::LoadIconResource(IDI_DISCONNECTED).m_icon.pixmap(48, 48).toImage();
    return s_image;
}
} // namespace

SArrivalKey SArrivalKey::Of(const CInboxItem& item)
{
    return {item.m_nStoreId, item.m_timeArrived, item.m_strTitle,
            QCryptographicHash::hash(item.m_strContent, QCryptographicHash::Sha256)};
}

bool SArrivalKey::Matches(const CInboxItem& item) const
{
    // Only the store id is compared when either side has one (nonnegative), so an item with an id
    // never matches a key without one. Only when both lack an id must the arrival time, the title
    // and a SHA-256 of the content all agree.
    if (nStoreId >= 0 || item.m_nStoreId >= 0)
        return item.m_nStoreId == nStoreId;
    return item.m_timeArrived == timeArrived && item.m_strTitle == strTitle
        && QCryptographicHash::hash(item.m_strContent, QCryptographicHash::Sha256) == contentDigest;
}

int FindInboxEntry(const CInboxItemArray& inbox, const SArrivalKey& key)
{
    // Skips null slots and returns the first match; -1 when none matches, which callers take as
    // already opened or cleared.
    for (size_t i = 0; i < inbox.size(); ++i)
        if (inbox[i] && key.Matches(*inbox[i]))
            return static_cast<int>(i);
    return -1;
}

CArrivalNotifier::CArrivalNotifier(std::function<void(const SArrivalKey&)> fnOpen, QObject* pParent)
    : QObject(pParent), m_fnOpen(std::move(fnOpen)), m_pNotifications(new CDesktopNotifications(this))
{
    connect(m_pNotifications, &CDesktopNotifications::actionInvoked, this, &CArrivalNotifier::OnAction);
    // A notification the server dropped can no longer be activated.
    connect(m_pNotifications, &CDesktopNotifications::notificationClosed, this,
            [this](uint nId, uint) { m_pending.remove(nId); });
}

CArrivalNotifier::~CArrivalNotifier() = default;

BOOL CArrivalNotifier::OnOpened(const QString& strTitle, const QString& strPsn)
{
    return Send(strTitle, strPsn, nullptr);
}

BOOL CArrivalNotifier::OnKept(const CInboxItem& item, const QString& strPsn)
{
    const SArrivalKey key = SArrivalKey::Of(item);
    return Send(item.m_strTitle, strPsn, &key);
}

BOOL CArrivalNotifier::Send(const QString& strTitle, const QString& strPsn, const SArrivalKey* pKey)
{
    if (!GetNotify())
        return FALSE;
    SDesktopNotification notification;
    notification.strAppName = LoadResString(IDS_TITLE);
    // The installed icon by its name; run from the build folder, where no
    // theme has it, the picture itself.
    notification.strIcon = QStringLiteral("vedavadod");
    if (!QIcon::hasThemeIcon(notification.strIcon))
        notification.hints.insert(QStringLiteral("image-data"), NotificationImageHint(ArrivalIconImage()));
    notification.strSummary = strTitle;
    notification.strBody = NotificationBodyText(QStringLiteral("for PSN %1").arg(strPsn));
    notification.hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vedavadod"));
    std::function<void(UINT)> fnShown;
    if (pKey) {
        notification.actions = {QStringLiteral("default"), QStringLiteral("Open")};
        // The QPointer lets the callback find the notifier gone if it arrives after its
        // destruction. An id of 0 is ignored.
        fnShown = [pThis = QPointer<CArrivalNotifier>(this), key = *pKey](UINT nId) {
            if (!pThis || nId == 0)
                return;
            pThis->m_pending.insert(nId, key);
            // Clicked before the server's answer named it: open it now.
            if (pThis->m_earlyActions.remove(nId))
                pThis->OnAction(nId, QStringLiteral("default"));
        };
    }
    return m_pNotifications->Notify(notification, std::move(fnShown));
}

void CArrivalNotifier::WithdrawGone(const CInboxItemArray& inbox)
{
    // Erasing through the returned iterator keeps the loop valid while each notification with no
    // matching entry is also closed on the server.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (FindInboxEntry(inbox, *it) < 0) {
            m_pNotifications->Close(it.key());
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

void CArrivalNotifier::OnAction(uint nId, const QString& strActionKey)
{
    if (strActionKey != QLatin1String("default"))
        return;
    auto it = m_pending.find(nId);
    if (it == m_pending.end()) {
        // Perhaps one of ours whose id is still on its way; a few are kept.
        if (m_earlyActions.size() < 64)
            m_earlyActions.insert(nId);
        return;
    }
    // The key is copied and the entry erased before fnOpen runs. A repeated activation then finds
    // nothing, and fnOpen may change m_pending through WithdrawGone without invalidating the
    // iterator.
    const SArrivalKey key = *it;
    m_pending.erase(it);
    if (m_fnOpen)
        m_fnOpen(key);
}
