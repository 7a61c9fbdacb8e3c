/*
 * Acquire takes a lock file in the runtime directory and then listens on a local socket.
 * ActivateRunning, used by a second start whose Acquire failed, connects to that socket and sends
 * "activate", which the first instance turns into activateRequested. Both names are made in the
 * constructor from the title and the user id.
 */
#include "SingleInstance.h"

#include "XdgDirs.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

CSingleInstance::CSingleInstance(const QString& strTitle, QObject* pParent)
    : QObject(pParent)
{
    // The first 12 hex digits of the title's SHA-1, together with the user id, keep the names of
    // different users and titles apart.
    const QByteArray hash = QCryptographicHash::hash(strTitle.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    const QString strBase = QStringLiteral("vedavadod-%1-%2").arg(QString::number(getuid()), QString::fromLatin1(hash));
    m_strServerName = strBase;
    m_strLockPath = XdgRuntimeDir() + QLatin1Char('/') + strBase + QStringLiteral(".lock");
}

CSingleInstance::~CSingleInstance()
{
    if (m_pServer)
        m_pServer->close();
}

bool CSingleInstance::Acquire()
{
    m_pLock = std::make_unique<QLockFile>(m_strLockPath);
    // Stale only when the owner is gone, never by age: a long-running agent
    // keeps its lock.
    m_pLock->setStaleLockTime(0);
    // tryLock(0) returns at once instead of waiting for the owner.
    if (!m_pLock->tryLock(0)) {
        m_pLock.reset();
        return false;
    }
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed instance would block listen().
    QLocalServer::removeServer(m_strServerName);
    if (!m_pServer->listen(m_strServerName))
        return true; // still the one instance; only the hand-over is unavailable
    connect(m_pServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* pSocket = m_pServer->nextPendingConnection()) {
            connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
            // Each burst of data is checked once, and the socket is closed after it either way,
            // which ends ActivateRunning's wait for disconnection.
            connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket] {
                if (pSocket->readAll().contains("activate"))
                    emit activateRequested();
                pSocket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool CSingleInstance::ActivateRunning(int nTimeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_strServerName);
    if (!socket.waitForConnected(nTimeoutMs))
        return false;
    socket.write("activate\n");
    socket.waitForBytesWritten(nTimeoutMs);
    socket.waitForDisconnected(nTimeoutMs);
    // Reaching the server is enough for TRUE; whether the write completed is not checked.
    return true;
}
