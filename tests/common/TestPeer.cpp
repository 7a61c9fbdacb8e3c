/*
 * Plays the far end of a TCP connection: the constructor listens on a loopback port, Accept takes
 * the next connection and collects its bytes into m_received, and the other methods write to,
 * close or watch that one socket. Send and SendInPieces use the socket without a null check, so
 * they need a successful Accept first. Waits run the event loop through WaitUntil.
 */
#include "TestPeer.h"

#include "TestSupport.h"

#include <QCoreApplication>

CTestPeer::CTestPeer()
{
    // Port 0 lets the system pick a free port, which Port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
}

bool CTestPeer::Accept(int nTimeoutMs)
{
    if (!WaitUntil([this] { return m_server.hasPendingConnections(); }, nTimeoutMs))
        return false;
    // Only the newest connection is read; the earlier socket is dropped and the buffer restarts
    // empty for the new one.
    if (m_pSocket)
        m_pSocket->deleteLater();
    m_pSocket = m_server.nextPendingConnection();
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_received.clear();
    ++m_nConnections;
    QObject::connect(m_pSocket, &QTcpSocket::readyRead, m_pSocket, [this] { m_received += m_pSocket->readAll(); });
    // Bytes that arrived before readyRead was connected are read here; otherwise they would be
    // missed.
    m_received += m_pSocket->readAll();
    return true;
}

bool CTestPeer::WaitReceived(qsizetype nBytes, int nTimeoutMs)
{
    return WaitUntil([&] { return m_received.size() >= nBytes; }, nTimeoutMs);
}

void CTestPeer::Send(const QByteArray& bytes)
{
    m_pSocket->write(bytes);
    m_pSocket->flush();
}

void CTestPeer::SendInPieces(const QByteArray& bytes, int nPiece)
{
    for (qsizetype i = 0; i < bytes.size(); i += nPiece) {
        m_pSocket->write(bytes.mid(i, nPiece));
        m_pSocket->flush();
        // Lets the reader's readyRead handler run before the next piece is written.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}

void CTestPeer::Close()
{
    if (m_pSocket) {
        m_pSocket->flush();
        m_pSocket->disconnectFromHost();
    }
}

bool CTestPeer::IsPeerGone() const
{
    return !m_pSocket || m_pSocket->state() == QAbstractSocket::UnconnectedState;
}

bool CTestPeer::WaitPeerGone(int nTimeoutMs)
{
    return WaitUntil([this] { return IsPeerGone(); }, nTimeoutMs);
}
