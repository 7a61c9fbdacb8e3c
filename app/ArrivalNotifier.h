#pragma once
// Announces an arriving page as a desktop notification: the page's title and
// the PSN it came for. A page kept in the inbox gets a default action that
// opens it; one handed to the browser at once only informs. The per-user
// "Settings" value "Notify" (default 1) turns the notifications off.
#include "InboxItem.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>

#include <functional>

class CDesktopNotifications;

// Which inbox entry a notification stands for. Entries move in the inbox as
// others are opened, so the position cannot name one. An entry kept in the
// inbox store is named by its row there; one held only in memory by arrival
// time (to the millisecond), title and a digest of the content. Two such
// entries alike in all three are the same page to the user, and opening
// either is right.
struct SArrivalKey {
    qint64 nStoreId = -1;
    QDateTime timeArrived;
    QString strTitle;
    QByteArray contentDigest;

    static SArrivalKey Of(const CInboxItem& item);
    bool Matches(const CInboxItem& item) const;
};

// The position of the entry a key names; -1 when it is no longer there.
int FindInboxEntry(const CInboxItemArray& inbox, const SArrivalKey& key);

class CArrivalNotifier : public QObject {
    Q_OBJECT
public:
    // fnOpen is called with the key of an entry whose notification the user
    // activated.
    explicit CArrivalNotifier(std::function<void(const SArrivalKey&)> fnOpen, QObject* pParent = nullptr);
    ~CArrivalNotifier() override;

    // A page went to the browser at once: inform only. FALSE when no
    // notification was sent (switched off, or no bus).
    BOOL OnOpened(const QString& strTitle, const QString& strPsn);
    // A page went into the inbox as item: its notification can open it.
    BOOL OnKept(const CInboxItem& item, const QString& strPsn);
    // Withdraws the notifications of entries no longer in the inbox (opened
    // from the menu, or cleared).
    void WithdrawGone(const CInboxItemArray& inbox);
    // Notifications whose id the server has named and whose entry is kept.
    int PendingCount() const { return static_cast<int>(m_pending.size()); }

private:
    BOOL Send(const QString& strTitle, const QString& strPsn, const SArrivalKey* pKey);
    void OnAction(uint nId, const QString& strActionKey);

    std::function<void(const SArrivalKey&)> m_fnOpen;
    CDesktopNotifications* m_pNotifications;
    QHash<uint, SArrivalKey> m_pending; // notification id -> entry
    QSet<uint> m_earlyActions;          // clicked before the id was known
};
