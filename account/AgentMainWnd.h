#pragma once
// What the account dialogs, the settings sheet and the wizard need of the
// agent's main window. The main window implements it and hands itself to
// them, so nothing below the application reaches for a global window.
#include "WinTypes.h"

#include <QString>

class CFormSession;

class CAgentMainWnd {
public:
    // A session is logged in.
    virtual BOOL IsConnected() const = 0;
    virtual int GetInboxSize() const = 0;
    virtual void ClearInbox() = 0;
    // The agent's one HTTP session; null before the window was created.
    virtual CFormSession* GetFormSession() const = 0;
    // The logged-in PSN; empty when no session is logged in.
    virtual QString GetCurrentPsn() const = 0;
    virtual void Login(const QString& strPsn, const QString& strScrambledPassword) = 0;
    // Logs out of the current session, then in with the new PSN.
    virtual void SwitchAccount(const QString& strPsn, const QString& strScrambledPassword) = 0;

protected:
    ~CAgentMainWnd() = default;
};
