#include "AmpTestSupport.h"

#include "Hive.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QUrl>

void SetAmpServer(const QString& strHost, quint16 nPort)
{
    CRegKey key;
    key.Create(EHiveRoot::LocalMachine, QStringLiteral("Software\\Ondrix\\VedaVadod\\Settings"));
    key.SetStringValue(QStringLiteral("AMP Server"), QStringLiteral("%1:%2").arg(strHost).arg(nPort));
}

CTestPeer::CTestPeer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
}

bool CTestPeer::Accept(int nTimeoutMs)
{
    if (!WaitUntil([this] { return m_server.hasPendingConnections(); }, nTimeoutMs))
        return false;
    if (m_pSocket)
        m_pSocket->deleteLater();
    m_pSocket = m_server.nextPendingConnection();
    m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_received.clear();
    ++m_nConnections;
    QObject::connect(m_pSocket, &QTcpSocket::readyRead, m_pSocket, [this] { m_received += m_pSocket->readAll(); });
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

void CRecordingListener::OnLoginResult(LONG nResult, float fLatitude, float fLongitude)
{
    SSessionEvent event(SSessionEvent::Login);
    event.nResult = nResult;
    event.fLatitude = fLatitude;
    event.fLongitude = fLongitude;
    m_events.push_back(event);
    if (m_fnOnLogin)
        m_fnOnLogin(nResult);
}

void CRecordingListener::OnLogoutResult(LONG nResult)
{
    SSessionEvent event(SSessionEvent::Logout);
    event.nResult = nResult;
    m_events.push_back(event);
}

int CRecordingListener::OnPush(const char* pszTitle, const BYTE* pContent, DWORD nLength)
{
    SSessionEvent event(SSessionEvent::Push);
    event.title = QByteArray(pszTitle);
    event.content = QByteArray(reinterpret_cast<const char*>(pContent), static_cast<qsizetype>(nLength));
    m_events.push_back(event);
    if (m_fnOnPush)
        m_fnOnPush();
    return 0;
}

void CRecordingListener::OnSessionClosed()
{
    m_events.emplace_back(SSessionEvent::Closed);
}

int CRecordingListener::Count(SSessionEvent::EKind kind) const
{
    int n = 0;
    for (const SSessionEvent& event : m_events)
        n += event.kind == kind;
    return n;
}

bool CRecordingListener::WaitFor(SSessionEvent::EKind kind, int nCount, int nTimeoutMs) const
{
    return WaitUntil([&] { return Count(kind) >= nCount; }, nTimeoutMs);
}

CDevServer::CDevServer(const QStringList& args)
{
    m_process.setProgram(BuildPath(QStringLiteral("devserver/vedavadod-devserver")));
    m_process.setArguments(QStringList {QStringLiteral("--amp-port"), QStringLiteral("0"), QStringLiteral("--http-port"),
                                        QStringLiteral("0")}
                           + args);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_strError = QStringLiteral("cannot start %1: %2").arg(m_process.program(), m_process.errorString());
        return;
    }
    QByteArray output;
    WaitUntil([&] {
        output += m_process.readAllStandardOutput();
        return output.count('\n') >= 2 || m_process.state() == QProcess::NotRunning;
    }, 20000);
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 2)
            continue;
        if (words[0] == "amp-port")
            m_nAmpPort = static_cast<quint16>(words[1].toUInt());
        else if (words[0] == "http-port")
            m_nHttpPort = static_cast<quint16>(words[1].toUInt());
    }
    if (!IsRunning())
        m_strError = QStringLiteral("no ports announced: %1 %2").arg(QString::fromLocal8Bit(output), QString::fromLocal8Bit(m_process.readAllStandardError()));
}

CDevServer::~CDevServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

int CDevServer::Request(const QByteArray& method, const QString& strPathAndQuery, const QByteArray& body, QByteArray* pReply)
{
    // A plain HTTP/1.0 exchange: the server closes after the reply.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_nHttpPort);
    if (!socket.waitForConnected(5000))
        return 0;
    QByteArray request = method + ' ' + strPathAndQuery.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "Content-Type: application/octet-stream\r\n\r\n";
    request += body;
    socket.write(request);
    QByteArray reply;
    WaitUntil([&] {
        reply += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 10000);
    reply += socket.readAll();
    const qsizetype nHeaderEnd = reply.indexOf("\r\n\r\n");
    if (!reply.startsWith("HTTP/1.") || nHeaderEnd < 0)
        return 0;
    if (pReply)
        *pReply = reply.mid(nHeaderEnd + 4);
    return reply.mid(9, 3).toInt();
}

int CDevServer::Push(const QString& strPsn, const QString& strTitle, const QByteArray& content)
{
    const QString strQuery = QStringLiteral("psn=%1&title=%2")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(strPsn)),
                                      QString::fromLatin1(QUrl::toPercentEncoding(strTitle)));
    return Request("POST", QStringLiteral("/admin/push?") + strQuery, content);
}

int CDevServer::Stat(const QString& strPsn, const QString& strName)
{
    QByteArray reply;
    if (Request("GET", QStringLiteral("/admin/stats?psn=") + QString::fromUtf8(QUrl::toPercentEncoding(strPsn)), {}, &reply) != 200)
        return -1;
    for (const QByteArray& line : reply.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == strName.toUtf8())
            return words[1].toInt();
    }
    return -1;
}

int RunDevServer(const QStringList& args, QByteArray* pStdout, QByteArray* pStderr)
{
    QProcess process;
    process.start(BuildPath(QStringLiteral("devserver/vedavadod-devserver")), args);
    if (!process.waitForFinished(20000))
        return -1;
    if (pStdout)
        *pStdout = process.readAllStandardOutput();
    if (pStderr)
        *pStderr = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
