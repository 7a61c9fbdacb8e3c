#pragma once
// What becomes of a push: kept in the inbox, or written to a document and
// handed to the browser at once, and kept in the inbox after all when the
// browser cannot take it. It runs inside the session's callback, before the
// acknowledgement goes out, so it never waits on the user: what the user
// sees and hears of it (sound, notification, icon, a failed start) follows
// from delivered(), after the callback.
#include "ArrivalNotifier.h"
#include "BrowserLauncher.h"
#include "WinTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class CInbox;

// The user's switches for arrivals, read once per push.
struct SPushSwitches {
    bool m_bSound = false;   // "Sound", default 0
    bool m_bInstant = true;  // "InstantMode", default 1
    static SPushSwitches Read();
};

enum class EPushOutcome {
    Opened,                  // the browser has it
    Kept,                    // in the inbox (inbox mode)
    KeptAfterFailedStart,    // in the inbox: the browser could not take it
};

struct SPushDelivered {
    EPushOutcome m_outcome = EPushOutcome::Kept;
    QString m_strTitle;
    SPushSwitches m_switches;
    SBrowserStart m_start;   // the failed start, with KeptAfterFailedStart
    SArrivalKey m_entry;     // the entry kept, unless Opened
};

class CPushDelivery : public QObject {
    Q_OBJECT
public:
    // Writes the document and starts the browser; shows nothing.
    using BrowserStart = std::function<SBrowserStart(const QByteArray& content)>;

    CPushDelivery(CInbox& inbox, BrowserStart fnStart, QObject* pParent = nullptr);

    // A push as the session received it: the switches are read now.
    void OnPush(const QString& strTitle, const QByteArray& content);
    SPushDelivered Deliver(const QString& strTitle, const QByteArray& content, const SPushSwitches& switches);

signals:
    void delivered(const SPushDelivered& push);

private:
    CInbox& m_inbox;
    BrowserStart m_fnStart;
};
