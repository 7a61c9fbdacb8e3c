#pragma once
// Helpers of the AMP tests: a byte-exact peer, a listener that records what it
// is told, the push server address in the machine hive, and the reference
// server run as a process.
#include "AmpSessionListener.h"

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <vector>

// Points "AMP Server" of the machine hive at host:port.
void SetAmpServer(const QString& strHost, quint16 nPort);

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

// vedavadod-devserver started with the given arguments (ports picked by it).
class CDevServer {
public:
    explicit CDevServer(const QStringList& args);
    ~CDevServer();
    bool IsRunning() const { return m_nAmpPort != 0 && m_nHttpPort != 0; }
    QString StartError() const { return m_strError; }
    quint16 AmpPort() const { return m_nAmpPort; }
    quint16 HttpPort() const { return m_nHttpPort; }
    // An HTTP exchange with the admin side; returns the status (0 on failure).
    int Request(const QByteArray& method, const QString& strPathAndQuery, const QByteArray& body, QByteArray* pReply = nullptr);
    // Queues a push; returns the HTTP status.
    int Push(const QString& strPsn, const QString& strTitle, const QByteArray& content);
    // "pending", "acked" or "logged-in" from /admin/stats; -1 when unavailable.
    int Stat(const QString& strPsn, const QString& strName);

private:
    QProcess m_process;
    quint16 m_nAmpPort = 0;
    quint16 m_nHttpPort = 0;
    QString m_strError;
};

// Runs the reference server executable with arguments to completion.
int RunDevServer(const QStringList& args, QByteArray* pStdout, QByteArray* pStderr);
