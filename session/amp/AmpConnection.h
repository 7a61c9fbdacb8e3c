#pragma once
// The connection manager: owns the AMP socket, starts connections and logouts
// for the main window, moves the socket to its next protocol state on each of
// its events and forwards every event to the listener. It also owns the table
// of session result codes and their messages.
#include "AmpSessionListener.h"
#include "AmpSocket.h"
#include "AmpSocketSink.h"

#include <QString>

class CAmpConnection : public CAmpSocketSink {
public:
    explicit CAmpConnection(CAmpSessionListener* pListener);
    ~CAmpConnection() override;
    CAmpConnection(const CAmpConnection&) = delete;
    CAmpConnection& operator=(const CAmpConnection&) = delete;

    // Starts a connection and, once connected, the login. A connection still
    // open is closed first, so nothing of it reaches the listener afterwards.
    void Connect(const QString& strPsn, const QString& strScrambledPassword);
    // Sends the logout when logged in; otherwise closes the connection and
    // reports the session closed.
    void Logout();
    // Quiet: the connection shows no message box of its own (attempts the
    // agent makes by itself); what happened goes to the trace only.
    void SetQuiet(BOOL bQuiet);
    BOOL IsQuiet() const { return m_bQuiet; }
    // The message of a session result code, in a box with the code's icon.
    static void ShowResultMessage(DWORD nCode);

    // The text shown when a PSN does not fit the login packet.
    static QString PsnTooLongText();

    CAmpSocket* GetSocket() const { return m_pSocket; }
    LONG GetState() const { return m_pSocket->GetState(); }
    quint16 GetServerPort() const { return m_nServerPort; }

    void OnLoginReply(LONG nResult, float fLatitude, float fLongitude) override;
    void OnLogoutReply(LONG nResult) override;
    int OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength) override;
    void OnConnectionLost() override;

private:
    void ReadServerName();

    QString m_strServerName;
    quint16 m_nServerPort = 0;
    BOOL m_bQuiet = FALSE;
    CAmpSocket* m_pSocket;
    CAmpSessionListener* m_pListener;
};
