#pragma once
// Helpers of the AMP tests: a byte-exact peer, a listener that records what it
// is told, the push server address in the machine hive, and the reference
// server run as a process.
#include "AmpSessionListener.h"
#include "DevServer.h"

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <vector>

// A listening socket on 127.0.0.1 that takes one connection at a time and
// lets the test read and write raw bytes.
class CTestPeer {
public:
    CTestPeer();
    quint16 Port() const { return m_server.serverPort(); }
    // Waits for the next incoming connection.
    bool Accept(int nTimeoutMs = 5000);
    int Connections() const { return m_nConnections; }
    // Bytes received on the current connection so far.
    QByteArray& Received() { return m_received; }
    bool WaitReceived(qsizetype nBytes, int nTimeoutMs = 5000);
    void Send(const QByteArray& bytes);
    // Sends the bytes in pieces of nPiece, letting the event loop run between
    // them so that the reader sees them apart.
    void SendInPieces(const QByteArray& bytes, int nPiece);
    void Close();
    bool IsPeerGone() const;
    bool WaitPeerGone(int nTimeoutMs = 5000);

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_pSocket;
    QByteArray m_received;
    int m_nConnections = 0;
};

struct SSessionEvent {
    enum EKind { Login, Logout, Push, Closed };
    explicit SSessionEvent(EKind k) : kind(k) {}
    EKind kind;
    LONG nResult = 0;
    float fLatitude = 0.0f;
    float fLongitude = 0.0f;
    QByteArray title;
    QByteArray content;
};

class CRecordingListener : public CAmpSessionListener {
public:
    void OnLoginResult(LONG nResult, float fLatitude, float fLongitude) override;
    void OnLogoutResult(LONG nResult) override;
    int OnPush(const char* pszTitle, const BYTE* pContent, DWORD nLength) override;
    void OnSessionClosed() override;

    int Count(SSessionEvent::EKind kind) const;
    bool WaitFor(SSessionEvent::EKind kind, int nCount = 1, int nTimeoutMs = 5000) const;

    std::vector<SSessionEvent> m_events;
    // Run inside the matching call, after it was recorded.
    std::function<void(LONG)> m_fnOnLogin;
    std::function<void()> m_fnOnPush;
};

