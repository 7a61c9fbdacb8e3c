#include "AmpPushServer.h"

#include "AccountStore.h"
#include "AmpPushSession.h"
#include "AnsiCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>
#include <sys/resource.h>

CAmpPushServer::CAmpPushServer(CAccountStore* pStore, const SAmpServerHooks& hooks, QObject* pParent)
    : QObject(pParent)
    , m_pStore(pStore)
    , m_hooks(hooks)
    , m_pServer(new QTcpServer(this))
    , m_nOverloadLeft(hooks.nOverload)
{
    // Every accepted connection (after the TLS handshake with a certificate).
    connect(m_pServer, &QTcpServer::pendingConnectionAvailable, this, &CAmpPushServer::OnNewConnection);
    // Out of descriptors all the same (the HTTP side holds some too): wait
    // for sessions to end, trying again now and then rather than spinning.
    connect(m_pServer, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) { PauseAccepting(); });
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, &CAmpPushServer::ResumeAccepting);
    m_nMaxSessions = MaxSessionsForDescriptors();
    m_pServer->setMaxPendingConnections(1);
    // Pushes queued before a restart wait where they were.
    for (const SDevStoredPush& stored : m_pStore->LoadPushes()) {
        m_queues[stored.strPsn].push_back({stored.nId, stored.title, stored.content});
        m_nNextPushId = std::max(m_nNextPushId, stored.nId + 1);
    }
}

int CAmpPushServer::MaxSessionsForDescriptors()
{
    // Each session holds one descriptor. What is open already (inherited ones
    // included) and a reserve for the rest of the server (listening sockets,
    // the HTTP side's connections, the database, the log) stay out of it.
    constexpr rlim_t c_nReserve = 96;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<int>::max();
    const rlim_t nOpen = static_cast<rlim_t>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    const rlim_t nTaken = nOpen + c_nReserve;
    return limit.rlim_cur > nTaken ? int(std::min<rlim_t>(limit.rlim_cur - nTaken, INT_MAX)) : 1;
}

void CAmpPushServer::PauseAccepting()
{
    if (m_bPaused)
        return;
    m_bPaused = true;
    m_pServer->pauseAccepting();
    Log(QStringLiteral("%1 sessions: accepting paused").arg(m_nSessions));
    // Another attempt in a while, should no session end before.
    m_resumeTimer.start(1000);
}

void CAmpPushServer::ResumeAccepting()
{
    if (!m_bPaused)
        return;
    m_bPaused = false;
    m_resumeTimer.stop();
    m_pServer->resumeAccepting();
    Log(QStringLiteral("accepting again"));
}

CAmpPushServer::~CAmpPushServer() = default;

bool CAmpPushServer::UseTls(const QString& strCertFile, const QString& strKeyFile, QString& strError)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(strCertFile, QSsl::Pem);
    QFile keyFile(strKeyFile);
    QByteArray keyPem;
    if (keyFile.open(QIODevice::ReadOnly))
        keyPem = keyFile.readAll();
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        strError = QStringLiteral("cannot use the certificate %1 with the key %2").arg(strCertFile, strKeyFile);
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    auto* pServer = new QSslServer(this);
    pServer->setSslConfiguration(configuration);
    connect(pServer, &QSslServer::errorOccurred, this, [this](QSslSocket*, QAbstractSocket::SocketError) {
        Log(QStringLiteral("TLS handshake of a connection failed"));
    });
    delete m_pServer;
    m_pServer = pServer;
    m_pServer->setMaxPendingConnections(1);
    connect(m_pServer, &QTcpServer::pendingConnectionAvailable, this, &CAmpPushServer::OnNewConnection);
    connect(m_pServer, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) { PauseAccepting(); });
    return true;
}

bool CAmpPushServer::Listen(const QHostAddress& address, quint16 nPort, QString& strError)
{
    if (!m_pServer->listen(address, nPort)) {
        strError = QStringLiteral("cannot listen for AMP on %1:%2: %3").arg(address.toString()).arg(nPort).arg(m_pServer->errorString());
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
    // At the limit a connection stays in the server's queue of one: the
    // server then stops accepting by itself, and the rest wait in the
    // kernel's queue until a session ends.
    while (m_nSessions < m_nMaxSessions && m_pServer->hasPendingConnections()) {
        QTcpSocket* pSocket = m_pServer->nextPendingConnection();
        Log(QStringLiteral("connection from %1:%2").arg(pSocket->peerAddress().toString()).arg(pSocket->peerPort()));
        auto* pSession = new CAmpPushSession(this, pSocket);
        ++m_nSessions;
        connect(pSession, &QObject::destroyed, this, [this] {
            --m_nSessions;
            OnNewConnection();
            ResumeAccepting();
        });
    }
    if (m_nSessions >= m_nMaxSessions)
        Log(QStringLiteral("%1 sessions: further connections wait").arg(m_nSessions));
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
    // The new session takes over first: closing the older one reports it
    // gone, which must find the map already pointing at the new one.
    const QPointer<CAmpPushSession> pOlder = m_active[strPsn];
    m_active[strPsn] = pSession;
    if (pOlder && pOlder != pSession) {
        Log(QStringLiteral("PSN %1 logged in again: the older session is closed").arg(strPsn));
        pOlder->CloseAfterSending();
    }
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
        m_pStore->DeletePush(nPushId);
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
    QString strError;
    if (!m_pStore->SavePush({push.nId, strPsn, push.title, push.content}, strError))
        Log(QStringLiteral("push %1 kept in memory only: %2").arg(push.nId).arg(strError));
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
