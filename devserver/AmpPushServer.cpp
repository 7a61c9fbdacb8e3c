#include "AmpPushServer.h"

#include "AccountStore.h"
#include "AmpPushSession.h"
#include "AnsiCodec.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <cstdio>

CAmpPushServer::CAmpPushServer(CAccountStore* pStore, const SAmpServerHooks& hooks, QObject* pParent)
    : QObject(pParent)
    , m_pStore(pStore)
    , m_hooks(hooks)
    , m_nOverloadLeft(hooks.nOverload)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CAmpPushServer::OnNewConnection);
}

CAmpPushServer::~CAmpPushServer() = default;

bool CAmpPushServer::Listen(const QHostAddress& address, quint16 nPort, QString& strError)
{
    if (!m_server.listen(address, nPort)) {
        strError = QStringLiteral("cannot listen for AMP on %1:%2: %3").arg(address.toString()).arg(nPort).arg(m_server.errorString());
        return false;
    }
    return true;
}

void CAmpPushServer::Log(const QString& strLine) const
{
    if (!m_hooks.bVerbose)
        return;
    const QByteArray line = QStringLiteral("devserver: %1\n").arg(strLine).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void CAmpPushServer::OnNewConnection()
{
    while (QTcpSocket* pSocket = m_server.nextPendingConnection()) {
        Log(QStringLiteral("connection from %1:%2").arg(pSocket->peerAddress().toString()).arg(pSocket->peerPort()));
        new CAmpPushSession(this, pSocket);
    }
}

SAmpLoginReply CAmpPushServer::CheckLogin(const SAmpLogin& login)
{
    SAmpLoginReply reply;
    const QString strPsn = FromAnsi(login.psn);
    if (login.nVersionMajor != AMP_VERSION_MAJOR || login.nVersionMinor != AMP_VERSION_MINOR) {
        reply.nResult = 1;
    } else if (m_nOverloadLeft > 0) {
        --m_nOverloadLeft;
        reply.nResult = 3;
    } else if (m_hooks.bRefuseLogins) {
        reply.nResult = 2;
    } else {
        SDevAccountRecord account;
        const qint64 nNow = QDateTime::currentSecsSinceEpoch();
        if (!m_pStore->Find(strPsn, account) || !m_pStore->PasswordMatches(strPsn, QString::fromLatin1(login.password), nNow)) {
            reply.nResult = 2;
        } else {
            reply.nResult = 0;
            do
                reply.nSessionId = QRandomGenerator::global()->generate();
            while (reply.nSessionId == 0);
            reply.fLatitude = account.fLatitude;
            reply.fLongitude = account.fLongitude;
        }
    }
    Log(QStringLiteral("login of PSN %1: result %2").arg(strPsn).arg(reply.nResult));
    return reply;
}

void CAmpPushServer::OnLoggedIn(CAmpPushSession* pSession, const QString& strPsn)
{
    QPointer<CAmpPushSession>& pActive = m_active[strPsn];
    if (pActive && pActive != pSession) {
        Log(QStringLiteral("PSN %1 logged in again: the older session is closed").arg(strPsn));
        pActive->CloseAfterSending();
    }
    pActive = pSession;
    DeliverNext(strPsn);
}

void CAmpPushServer::OnSessionGone(CAmpPushSession* pSession)
{
    for (auto it = m_active.begin(); it != m_active.end();) {
        if (it->second == pSession || !it->second)
            it = m_active.erase(it);
        else
            ++it;
    }
}

void CAmpPushServer::OnAcknowledged(CAmpPushSession* pSession, DWORD nPushId)
{
    const QString strPsn = pSession->Psn();
    std::deque<SDevPush>& queue = m_queues[strPsn];
    if (!queue.empty() && queue.front().nId == nPushId) {
        queue.pop_front();
        ++m_acked[strPsn];
        Log(QStringLiteral("push %1 to PSN %2 acknowledged").arg(nPushId).arg(strPsn));
    }
    DeliverNext(strPsn);
}

void CAmpPushServer::DeliverNext(const QString& strPsn)
{
    const auto itActive = m_active.find(strPsn);
    if (itActive == m_active.end() || !itActive->second)
        return;
    CAmpPushSession* pSession = itActive->second;
    if (!pSession->IsLoggedIn() || pSession->IsAwaitingAck())
        return;
    const std::deque<SDevPush>& queue = m_queues[strPsn];
    if (queue.empty())
        return;
    Log(QStringLiteral("push %1 to PSN %2: %3 bytes").arg(queue.front().nId).arg(strPsn).arg(queue.front().content.size()));
    pSession->SendPush(queue.front());
}

int CAmpPushServer::QueuePush(const QString& strPsn, const QByteArray& titleAnsi, const QByteArray& content)
{
    if (!m_pStore->Exists(strPsn))
        return -1;
    SDevPush push;
    push.nId = m_nNextPushId++;
    push.title = titleAnsi.left(AMP_PUSH_TITLE_FIELD - 1);
    push.content = content;
    m_queues[strPsn].push_back(push);
    DeliverNext(strPsn);
    return static_cast<int>(m_queues[strPsn].size());
}

SDevPsnStats CAmpPushServer::Stats(const QString& strPsn) const
{
    SDevPsnStats stats;
    if (const auto it = m_queues.find(strPsn); it != m_queues.end())
        stats.nPending = static_cast<int>(it->second.size());
    if (const auto it = m_acked.find(strPsn); it != m_acked.end())
        stats.nAcked = it->second;
    if (const auto it = m_active.find(strPsn); it != m_active.end())
        stats.bLoggedIn = it->second && it->second->IsLoggedIn();
    return stats;
}
