#pragma once
// A main window for the account dialogs and pages: state set by the test,
// calls recorded, and a real form session.
#include "AgentMainWnd.h"
#include "FormSession.h"

#include <memory>
#include <utility>
#include <vector>

// A login the window was asked for: PSN and scrambled password.
using LoginCall = std::pair<QString, QString>;

class CFakeAgentMainWnd : public CAgentMainWnd {
public:
    BOOL IsConnected() const override { return m_bConnected; }
    int GetInboxSize() const override { return m_nInbox; }
    void ClearInbox() override
    {
        ++m_nClears;
        m_nInbox = 0;
    }
    CFormSession* GetFormSession() const override { return m_pSession.get(); }
    QString GetCurrentPsn() const override { return m_bConnected ? m_strPsn : QString(); }
    void Login(const QString& strPsn, const QString& strScrambled) override { m_logins.emplace_back(strPsn, strScrambled); }
    void SwitchAccount(const QString& strPsn, const QString& strScrambled) override
    {
        m_switches.emplace_back(strPsn, strScrambled);
    }

    BOOL m_bConnected = FALSE;
    QString m_strPsn;
    int m_nInbox = 0;
    int m_nClears = 0;
    std::vector<LoginCall> m_logins;
    std::vector<LoginCall> m_switches;
    std::unique_ptr<CFormSession> m_pSession = std::make_unique<CFormSession>(QStringLiteral("Tavelo Veda Vadod\\1.1"));
};
