#include "PushDelivery.h"

#include "HiveCache.h"
#include "HiveTransaction.h"
#include "Inbox.h"
#include "UserSwitches.h"

SPushSwitches SPushSwitches::Read()
{
    // As they are at this push, read from the database only when the user
    // hive changed since the last push.
    static CHiveCachedRead<SPushSwitches> s_switches(EHiveRoot::CurrentUser);
    return s_switches.Get([](SPushSwitches& switches) {
        // Both in one read of the user hive.
        const CHiveReadTransaction userRead(EHiveRoot::CurrentUser);
        switches.m_bSound = GetSound() != FALSE;
        switches.m_bInstant = GetInstantMode() != FALSE;
        return userRead.IsActive();
    });
}

CPushDelivery::CPushDelivery(CInbox& inbox, BrowserStart fnStart, QObject* pParent)
    : QObject(pParent), m_inbox(inbox), m_fnStart(std::move(fnStart))
{
}

void CPushDelivery::OnPush(const QString& strTitle, const QByteArray& content)
{
    Deliver(strTitle, content, SPushSwitches::Read());
}

SPushDelivered CPushDelivery::Deliver(const QString& strTitle, const QByteArray& content, const SPushSwitches& switches)
{
    SPushDelivered push;
    push.m_strTitle = strTitle;
    push.m_switches = switches;
    if (switches.m_bInstant) {
        push.m_start = m_fnStart(content);
        if (push.m_start.m_nError == 0) {
            push.m_outcome = EPushOutcome::Opened;
            emit delivered(push);
            return push;
        }
        // The browser could not take it: keep the push rather than lose it.
        push.m_outcome = EPushOutcome::KeptAfterFailedStart;
    }
    m_inbox.Add(strTitle, content);
    push.m_entry = SArrivalKey::Of(*m_inbox.Items().back());
    emit delivered(push);
    return push;
}
