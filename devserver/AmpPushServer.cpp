#include "AmpPushServer.h"

#include "AccountStore.h"
#include "AmpPushSession.h"
#include "AnsiCodec.h"
#include "RegularFile.h"
#include "TlsHandshakeServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr int c_nHandshakeTimeoutMs = 10000;
} // namespace

CAmpPushServer::CAmpPushServer(CAccountStore* pStore, const SAmpServerHooks& hooks, QObject* pParent)
    : QObject(pParent)
    , m_pStore(pStore)
    , m_hooks(hooks)
    , m_pServer(new QTcpServer(this))
    , m_nOverloadLeft(hooks.nOverload)
{
    ConnectServer();
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, &CAmpPushServer::ResumeAccepting);
    if (::pipe2(m_anReserve, O_CLOEXEC) != 0)
        m_anReserve[0] = m_anReserve[1] = -1;
    m_nMaxSessions = MaxSessionsForDescriptors();
    connect(&m_limitTimer, &QTimer::timeout, this, &CAmpPushServer::CheckDescriptorLimit);
    m_limitTimer.start(250);
    // Pushes queued before a restart wait where they were.
    for (const SDevStoredPush& stored : m_pStore->LoadPushes()) {
        m_queues[stored.strPsn].push_back({stored.nId, stored.title, stored.content});
        m_nNextPushId = std::max(m_nNextPushId, stored.nId + 1);
    }
}

int CAmpPushServer::MaxSessionsForDescriptors(int nSessionsOpen)
{
    // Each session holds one descriptor. What is open already (inherited ones
    // included) and a reserve for the rest of the server (listening sockets,
    // the HTTP side's connections, the database, the log) stay out of it.
    constexpr rlim_t c_nReserve = 96;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<int>::max();
    const qsizetype nAll = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    const rlim_t nOpen = static_cast<rlim_t>(std::max<qsizetype>(0, nAll - nSessionsOpen));
    const rlim_t nTaken = nOpen + c_nReserve;
    return limit.rlim_cur > nTaken ? int(std::min<rlim_t>(limit.rlim_cur - nTaken, INT_MAX)) : 1;
}

void CAmpPushServer::CheckDescriptorLimit()
{
    // Taken again once the sessions beyond a lowered limit are gone.
    if (m_anReserve[0] < 0 && ::pipe2(m_anReserve, O_CLOEXEC) != 0)
        m_anReserve[0] = m_anReserve[1] = -1;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == m_nLimitSeen)
        return;
    m_nLimitSeen = limit.rlim_cur;
    m_nMaxSessions = MaxSessionsForDescriptors(m_nSessions);
    int nExcess = m_nSessions - m_nMaxSessions;
    if (nExcess <= 0)
        return;
    // Over the limit no descriptor can be opened: the reserve, low numbers
    // taken at start, is given back first, so that what closing the sessions
    // needs (the runtime's own pipes, say) can still be had.
    for (int& fd : m_anReserve) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    Log(QStringLiteral("descriptor limit now %1: %2 sessions closed").arg(qulonglong(limit.rlim_cur)).arg(nExcess));
    // Those not logged in go first.
    const std::vector<QPointer<CAmpPushSession>> sessions = m_sessions;
    for (const bool bLoggedIn : {false, true}) {
        for (const QPointer<CAmpPushSession>& pSession : sessions) {
            if (nExcess > 0 && pSession && !pSession->IsGone() && pSession->IsLoggedIn() == bLoggedIn) {
                pSession->Abort();
                --nExcess;
            }
        }
    }
}

void CAmpPushServer::PauseAccepting()
{
    if (m_bPaused)
        return;
    m_bPaused = true;
    if (m_pTlsServer)
        m_pTlsServer->PauseForOwner();
    else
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
    if (m_pTlsServer)
        m_pTlsServer->ResumeForOwner();
    else
        m_pServer->resumeAccepting();
    Log(QStringLiteral("accepting again"));
}

CAmpPushServer::~CAmpPushServer()
{
    for (const int fd : m_anReserve) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool CAmpPushServer::UseTls(const QString& strCertFile, const QString& strKeyFile, QString& strError)
{
    // Read within a bound and only from regular files: a device such as
    // /dev/zero would otherwise be read until the memory runs out.
    constexpr qint64 c_nMaxPemBytes = 1024 * 1024;
    QByteArray certPem;
    QByteArray keyPem;
    QString strWhy;
    if (!ReadRegularFile(strCertFile, c_nMaxPemBytes, certPem, strWhy)) {
        strError = QStringLiteral("cannot read the certificate %1: %2").arg(strCertFile, strWhy);
        return false;
    }
    if (!ReadRegularFile(strKeyFile, c_nMaxPemBytes, keyPem, strWhy)) {
        strError = QStringLiteral("cannot read the key %1: %2").arg(strKeyFile, strWhy);
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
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
    // Handshakes are done aside, each within its limit: a client that
    // stalls or goes away in the middle never holds up the next one.
    m_pTlsServer = new CTlsHandshakeServer(configuration, c_nHandshakeTimeoutMs, this);
    connect(m_pTlsServer, &CTlsHandshakeServer::handshakeFailed, this,
            [this](const QString& strWhy) { Log(QStringLiteral("TLS handshake of a connection failed: %1").arg(strWhy)); });
    delete m_pServer;
    m_pServer = m_pTlsServer;
    ConnectServer();
    return true;
}

void CAmpPushServer::ConnectServer()
{
    // Every accepted connection (after the TLS handshake with a certificate).
    connect(m_pServer, &QTcpServer::pendingConnectionAvailable, this, &CAmpPushServer::OnNewConnection);
    // Out of descriptors (the limit may have been lowered meanwhile): the
    // limit is read again, and accepting waits for sessions to end, trying
    // again now and then rather than spinning.
    connect(m_pServer, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        m_nMaxSessions = MaxSessionsForDescriptors(m_nSessions);
        PauseAccepting();
    });
    m_pServer->setMaxPendingConnections(1);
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
        m_sessions.emplace_back(pSession);
        connect(pSession, &QObject::destroyed, this, [this] {
            --m_nSessions;
            std::erase_if(m_sessions, [](const QPointer<CAmpPushSession>& p) { return p.isNull(); });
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
