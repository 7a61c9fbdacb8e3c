/*
 * A loopback push server for the benchmark. Listen opens a plain or TLS server, and OnConnection
 * adopts each new socket in place of the previous one. OnReadyRead consumes the login, replies
 * with session 1, and then reads fixed-size acknowledgement records. Each push acknowledgement
 * triggers SendPush for the next push until the prepared count is reached. Prepare must run before
 * a reader connects, since m_push and m_nCount are built there.
 */
#include "BenchSender.h"

#include "AmpPackets.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <chrono>
#include <cstring>

CBenchSender::CBenchSender() = default;

quint16 CBenchSender::Listen()
{
    if (m_strCertFile.isEmpty()) {
        m_pServer = new QTcpServer(this);
    } else {
        QFile keyFile(m_strKeyFile);
        keyFile.open(QIODevice::ReadOnly);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(QSslCertificate::fromPath(m_strCertFile));
        // The key file is parsed as an elliptic-curve key in PEM, the default encoding.
        configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* pServer = new QSslServer(this);
        pServer->setSslConfiguration(configuration);
        m_pServer = pServer;
    }
    // Port 0 lets the system choose; serverPort then returns the chosen port.
    m_pServer->listen(QHostAddress::LocalHost, 0);
    connect(m_pServer, &QTcpServer::pendingConnectionAvailable, this, &CBenchSender::OnConnection);
    return m_pServer->serverPort();
}

void CBenchSender::Prepare(int nCount, int nSize)
{
    m_nCount = nCount;
    QByteArray body(nSize, 'w');
    m_push = BuildAmpPushHeader(0, static_cast<DWORD>(nSize), 0, "bench") + body;
}

void CBenchSender::OnConnection()
{
    while (QTcpSocket* pSocket = m_pServer->nextPendingConnection()) {
        // QPointer makes m_pSocket null if the old socket was already deleted on disconnect.
        if (m_pSocket)
            m_pSocket->deleteLater();
        m_pSocket = pSocket;
        m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_in.clear();
        m_bLoggedIn = false;
        m_nSent = 0; // counted per connection: a late ack of the previous reader must not eat a push
        connect(m_pSocket, &QTcpSocket::readyRead, this, &CBenchSender::OnReadyRead);
        connect(m_pSocket, &QTcpSocket::disconnected, m_pSocket, &QObject::deleteLater);
    }
}

void CBenchSender::OnReadyRead()
{
    // Signals from a replaced socket are ignored, so m_in holds only the current reader's bytes.
    auto* pSocket = qobject_cast<QTcpSocket*>(sender());
    if (pSocket != m_pSocket)
        return;
    m_in += m_pSocket->readAll();
    for (;;) {
        if (!m_bLoggedIn) {
            if (m_in.size() < AMP_LOGIN_SIZE)
                return;
            m_in.remove(0, AMP_LOGIN_SIZE);
            SAmpLoginReply reply;
            reply.nSessionId = 1;
            m_pSocket->write(BuildAmpLoginReply(reply));
            m_bLoggedIn = true;
            // The first push goes out right after the reply, and the loop continues so any bytes
            // already buffered are parsed.
            SendPush();
            continue;
        }
        if (m_in.size() < AMP_ACK_SIZE)
            return;
        // The first dword of each record is its type; other types are consumed without sending.
        const DWORD nType = AmpGetDword(reinterpret_cast<const BYTE*>(m_in.constData()));
        m_in.remove(0, AMP_ACK_SIZE);
        if (nType == AMP_PUSH_ACK)
            SendPush();
    }
}

void CBenchSender::SendPush()
{
    // Once nCount pushes have gone out, further acknowledgements send nothing.
    if (m_nSent >= m_nCount)
        return;
    ++m_nSent;
    // The body starts with the moment of sending, for the reader's latency.
    if (m_push.size() >= AMP_PUSH_HEADER_SIZE + qsizetype(sizeof(qint64))) {
        const qint64 nNow = std::chrono::steady_clock::now().time_since_epoch().count();
        // The stamp is the steady clock's tick count, written into the shared buffer in place. It
        // is only meaningful to a reader in the same process.
        std::memcpy(m_push.data() + AMP_PUSH_HEADER_SIZE, &nNow, sizeof nNow);
    }
    m_pSocket->write(m_push);
}
