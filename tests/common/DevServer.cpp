#include "DevServer.h"

#include "Hive.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

CDevServer::~CDevServer()
{
    Stop();
}

bool CDevServer::Start(const QStringList& args)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(BuildPath(QStringLiteral("devserver/vedavadod-devserver")),
                    QStringList{QStringLiteral("--amp-port"), QStringLiteral("0"), QStringLiteral("--http-port"), QStringLiteral("0")} + args);
    if (!m_process.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(15000);
    while ((m_nAmpPort == 0 || m_nHttpPort == 0) && !deadline.hasExpired()) {
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(200)) {
            if (m_process.state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (m_process.canReadLine()) {
            const QString strLine = QString::fromUtf8(m_process.readLine()).trimmed();
            m_strOutput += strLine + QLatin1Char('\n');
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(amp|http)-port (\\d+)$")).match(strLine);
            if (m.hasMatch())
                (m.captured(1) == QLatin1String("amp") ? m_nAmpPort : m_nHttpPort) = static_cast<quint16>(m.captured(2).toUInt());
        }
    }
    m_strOutput += QString::fromUtf8(m_process.readAllStandardError());
    return m_nAmpPort != 0 && m_nHttpPort != 0;
}

void CDevServer::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

int CDevServer::Push(const QString& strPsn, const QString& strTitle, const QByteArray& body)
{
    const QString strPath = QStringLiteral("/admin/push?psn=%1&title=%2")
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(strPsn)),
                                     QString::fromLatin1(QUrl::toPercentEncoding(strTitle)));
    return HttpPost(m_nHttpPort, strPath, body);
}

bool CDevServer::ProvisionAmpServer() const
{
    CRegKey key;
    if (key.Create(EHiveRoot::LocalMachine, QStringLiteral("Software\\Ondrix\\VedaVadod\\Settings")) != ERROR_SUCCESS)
        return false;
    return key.SetStringValue(QStringLiteral("AMP Server"), QStringLiteral("127.0.0.1:%1").arg(m_nAmpPort)) == ERROR_SUCCESS;
}

int HttpPost(quint16 nPort, const QString& strPathAndQuery, const QByteArray& body, QByteArray* pReply)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), nPort);
    if (!socket.waitForConnected(5000))
        return -1;
    QByteArray request = "POST " + strPathAndQuery.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Content-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(request);
    QByteArray reply;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (socket.waitForReadyRead(100))
            reply += socket.readAll();
        if (socket.state() == QAbstractSocket::UnconnectedState)
            break;
    }
    reply += socket.readAll();
    if (pReply)
        *pReply = reply;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^HTTP/1\\.[01] (\\d{3})")).match(QString::fromLatin1(reply.left(32)));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
