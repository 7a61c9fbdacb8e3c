#pragma once
// The agent's tray icon: session state (disconnected, logging in, connected
// with the PSN) and whether the inbox holds entries, as icon and tooltip.
#include "AnimatedTrayIcon.h"

#include <QString>

// What the icon needs to know of the main window.
class CAgentTrayOwner {
public:
    virtual QString GetTrayPsn() const = 0;
    virtual int GetInboxSize() const = 0;

protected:
    ~CAgentTrayOwner() = default;
};

class CAgentTrayIcon : public CAnimatedTrayIcon {
public:
    explicit CAgentTrayIcon(CAgentTrayOwner* pMainWnd);
    ~CAgentTrayIcon() override = default;

    // Logging in: the animation and "Connecting... - <title>".
    BOOL ShowConnecting();
    // A still icon for the session state (the inbox icons when it holds entries).
    BOOL ShowConnected(BOOL bConnected);
    // The inbox icon for the session state.
    BOOL ShowInboxState(BOOL bConnected);

    // Animation frames and their interval while logging in.
    static constexpr DWORD CONNECTING_INTERVAL = 300;

private:
    QString ConnectedTip() const;

    CAgentTrayOwner* m_pMainWnd;
    QString m_strConnectingTip;
    QString m_strConnectedTipFormat;
    QString m_strDisconnectedTip;
};
