#pragma once
// The main window as the wizard pages see it: a connection state the test
// sets and a record of the logins asked for.
#include "AgentMainWnd.h"

#include <QString>
#include <utility>
#include <vector>

class CFakeMainWnd : public CAgentMainWnd {
public:
    using Login_t = std::pair<QString, QString>; // PSN, scrambled password

    BOOL IsConnected() const override { return m_bConnected; }
    int GetInboxSize() const override { return 0; }
    void ClearInbox() override {}
    CFormSession* GetFormSession() const override { return nullptr; }
    QString GetCurrentPsn() const override { return m_bConnected ? QStringLiteral("7000001") : QString(); }
    void Login(const QString& strPsn, const QString& strScrambledPassword) override
    {
        m_logins.emplace_back(strPsn, strScrambledPassword);
    }
    void SwitchAccount(const QString& strPsn, const QString& strScrambledPassword) override
    {
        m_switches.emplace_back(strPsn, strScrambledPassword);
    }

    BOOL m_bConnected = FALSE;
    std::vector<Login_t> m_logins;
    std::vector<Login_t> m_switches;
};
