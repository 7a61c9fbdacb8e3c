#pragma once
// One agent connection of the reference server.
#include "AmpPackets.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>

class CAmpPushServer;
class QTcpSocket;
struct SDevPush;

class CAmpPushSession : public QObject {
    Q_OBJECT
public:
    CAmpPushSession(CAmpPushServer* pServer, QTcpSocket* pSocket);
    ~CAmpPushSession() override;

    bool IsLoggedIn() const { return m_bLoggedIn; }
    bool IsAwaitingAck() const { return m_bAwaitingAck; }
    const QString& Psn() const { return m_strPsn; }
    // Sends a push and waits for its acknowledgement.
    void SendPush(const SDevPush& push);
    // Ends the connection after what was queued has gone out.
    void CloseAfterSending();
    // Ends the connection at once.
    void Abort();
    bool IsGone() const { return m_bGone; }

private:
    struct SChunk {
        QByteArray bytes;
        int nDelayMs = 0;
        bool bClose = false;
    };
    void OnReadyRead();
    void HandlePacket(DWORD nType, const BYTE* p);
    void Queue(const QByteArray& bytes, bool bReply);
    void QueueClose();
    void Pump();
    void Gone();

    CAmpPushServer* m_pServer;
    QTcpSocket* m_pSocket;
    QByteArray m_in;
    std::deque<SChunk> m_out;
    bool m_bPumping = false;
    bool m_bClosing = false;
    bool m_bGone = false;
    bool m_bLoggedIn = false;
    QString m_strPsn;
    DWORD m_nSessionId = 0;
    bool m_bAwaitingAck = false;
    DWORD m_nAwaitedPushId = 0;
};
