#pragma once
// The AMP side of the reference server: checks logins against the accounts,
// hands out session identifiers, and delivers the pushes queued for a PSN in
// order to its logged-in session, each only after the previous one was
// acknowledged. A push stays queued until it is acknowledged, so a session
// that ends early loses nothing.
#include "AmpPackets.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <sys/resource.h>
#include <deque>
#include <map>
#include <vector>

class CAccountStore;
class CAmpPushSession;
class CTlsHandshakeServer;

struct SDevPush {
    DWORD nId = 0;
    QByteArray title;   // ANSI bytes, at most 255
    QByteArray content;
};

struct SAmpServerHooks {
    int nOverload = 0;          // answer 3 to this many logins first
    bool bRefuseLogins = false; // answer 2 to every login
    int nSegment = 0;           // send packets in pieces of this many bytes
    bool bCloseMidBody = false; // close after half of a push body
    int nDelayMs = 0;           // delay replies
    bool bVerbose = false;
};

struct SDevPsnStats {
    int nPending = 0;
    int nAcked = 0;
    bool bLoggedIn = false;
};

class CAmpPushServer : public QObject {
    Q_OBJECT
public:
    CAmpPushServer(CAccountStore* pStore, const SAmpServerHooks& hooks, QObject* pParent = nullptr);
    ~CAmpPushServer() override;

    bool Listen(const QHostAddress& address, quint16 nPort, QString& strError);
    quint16 Port() const { return m_pServer->serverPort(); }
    // Before Listen: AMP over TLS with this PEM certificate (chain) and key.
    bool UseTls(const QString& strCertFile, const QString& strKeyFile, QString& strError);

    // Queues a push; the number of pushes now waiting for that PSN, or -1 for
    // an unknown PSN. The title is cut to 255 bytes.
    int QueuePush(const QString& strPsn, const QByteArray& titleAnsi, const QByteArray& content);
    SDevPsnStats Stats(const QString& strPsn) const;
    const SAmpServerHooks& Hooks() const { return m_hooks; }

    // Called by the sessions.
    SAmpLoginReply CheckLogin(const SAmpLogin& login);
    void OnLoggedIn(CAmpPushSession* pSession, const QString& strPsn);
    void OnAcknowledged(CAmpPushSession* pSession, DWORD nPushId);
    void OnSessionGone(CAmpPushSession* pSession);
    void DeliverNext(const QString& strPsn);
    void Log(const QString& strLine) const;

    // Sessions at once: what the descriptor limit leaves after a reserve
    // (nSessionsOpen: descriptors of sessions counted as open already).
    static int MaxSessionsForDescriptors(int nSessionsOpen = 0);

private:
    void OnNewConnection();
    void ConnectServer();
    // The descriptor limit may be lowered while the server runs (prlimit):
    // with more descriptors watched than it allows, every poll of the event
    // loop fails at once and the loop spins. The sessions beyond it are closed.
    void CheckDescriptorLimit();
    void PauseAccepting();
    void ResumeAccepting();

    CAccountStore* m_pStore;
    SAmpServerHooks m_hooks;
    QTcpServer* m_pServer; // m_pTlsServer with TLS
    CTlsHandshakeServer* m_pTlsServer = nullptr;
    int m_nOverloadLeft;
    DWORD m_nNextPushId = 1;
    std::map<QString, std::deque<SDevPush>> m_queues;
    std::map<QString, int> m_acked;
    std::map<QString, QPointer<CAmpPushSession>> m_active;
    int m_nSessions = 0;
    std::vector<QPointer<CAmpPushSession>> m_sessions;
    int m_nMaxSessions = 0;
    bool m_bPaused = false;
    QTimer m_resumeTimer;
    QTimer m_limitTimer;
    rlim_t m_nLimitSeen = 0;
    int m_anReserve[2] = {-1, -1}; // two descriptors held back for a lowered limit
};
