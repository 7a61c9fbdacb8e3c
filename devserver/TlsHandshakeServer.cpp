/*
 * Accepts TLS connections without letting a slow handshake block accepting. Each accepted
 * descriptor becomes a QSslSocket with a single-shot timer as its child, and its handshake is
 * started at once. The first of encryption, error, disconnect or timeout goes to Finish, which
 * either queues the socket as a pending connection or reports handshakeFailed and discards it. A
 * count of running handshakes and the owner's pause flag decide together, in UpdateAccepting,
 * whether accepting is paused.
 */
#include "TlsHandshakeServer.h"

#include <QSslSocket>
#include <QTimer>

CTlsHandshakeServer::CTlsHandshakeServer(const QSslConfiguration& configuration, int nHandshakeTimeoutMs, QObject* pParent)
    : QTcpServer(pParent)
    , m_configuration(configuration)
    , m_nHandshakeTimeoutMs(nHandshakeTimeoutMs)
{
}

void CTlsHandshakeServer::incomingConnection(qintptr nDescriptor)
{
    auto* pSocket = new QSslSocket(this);
    if (!pSocket->setSocketDescriptor(nDescriptor)) {
        delete pSocket; // closes the descriptor
        return;
    }
    pSocket->setSslConfiguration(m_configuration);
    ++m_nHandshakes;
    UpdateAccepting();
    // Parented to the socket so it dies with it; the object name lets Finish find it without a map
    // from socket to timer.
    auto* pTimer = new QTimer(pSocket);
    pTimer->setObjectName(QStringLiteral("vvHandshakeTimer"));
    pTimer->setSingleShot(true);
    connect(pTimer, &QTimer::timeout, this, [this, pSocket] { Finish(pSocket, QStringLiteral("the TLS handshake took too long")); });
    connect(pSocket, &QSslSocket::encrypted, this, [this, pSocket] { Finish(pSocket, QString()); });
    connect(pSocket, &QSslSocket::errorOccurred, this, [this, pSocket](QAbstractSocket::SocketError) {
        Finish(pSocket, pSocket->errorString());
    });
    connect(pSocket, &QSslSocket::disconnected, this, [this, pSocket] { Finish(pSocket, QStringLiteral("closed during the TLS handshake")); });
    // Started before the handshake so a client that never sends anything is still timed out.
    pTimer->start(m_nHandshakeTimeoutMs);
    pSocket->startServerEncryption();
}

void CTlsHandshakeServer::Finish(QSslSocket* pSocket, const QString& strFailure)
{
    // Once per connection: what follows the first report is not ours any more.
    if (pSocket->property("vvHandshakeDone").toBool())
        return;
    pSocket->setProperty("vvHandshakeDone", true);
    // Drops every connection from this socket to the server, so signals the socket sends after its
    // first report never reach Finish again.
    pSocket->disconnect(this);
    // Deleting the timer stops it, so a finished handshake cannot time out later.
    delete pSocket->findChild<QTimer*>(QStringLiteral("vvHandshakeTimer"), Qt::FindDirectChildrenOnly);
    --m_nHandshakes;
    if (strFailure.isEmpty()) {
        addPendingConnection(pSocket);
    } else {
        emit handshakeFailed(strFailure);
        // deleteLater rather than delete, because Finish runs inside one of this socket's own
        // signals.
        pSocket->abort();
        pSocket->deleteLater();
    }
    UpdateAccepting();
}

void CTlsHandshakeServer::PauseForOwner()
{
    m_bOwnerPaused = true;
    UpdateAccepting();
}

void CTlsHandshakeServer::ResumeForOwner()
{
    m_bOwnerPaused = false;
    UpdateAccepting();
}

void CTlsHandshakeServer::UpdateAccepting()
{
    // Example: the owner resumes while 32 handshakes are under way, and accepting stays paused;
    // the next Finish drops the count to 31 and resumes it.
    if (m_bOwnerPaused || m_nHandshakes >= MAX_HANDSHAKES)
        pauseAccepting();
    else
        resumeAccepting();
}
