#include "DevServer.h"

#include <QSslSocket>

#include <sys/resource.h>

#include "Hive.h"
#include "TestSupport.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

void SetAmpServer(const QString& strHost, quint16 nPort)
{
    CRegKey key;
    key.Create(EHiveRoot::LocalMachine, QStringLiteral("Software\\Ondrix\\VedaVadod\\Settings"));
    key.SetStringValue(QStringLiteral("AMP Server"), QStringLiteral("%1:%2").arg(strHost).arg(nPort));
}

// Names are written in order and the loop stops at the first missing or failing one; values
// already written stay.
bool SetServiceUrls(const QMap<QString, QString>& urls)
{
    CRegKey key;
    if (key.Create(EHiveRoot::LocalMachine, QStringLiteral("Software\\Ondrix\\VedaVadod\\URL")) != ERROR_SUCCESS)
        return false;
    for (const char* pszName : {"Personal Reg", "Nic", "Password", "Mailer", "Personal Nic", "Geo Information"}) {
        const QString strName = QString::fromLatin1(pszName);
        if (!urls.contains(strName) || key.SetStringValue(strName, urls.value(strName)) != ERROR_SUCCESS)
            return false;
    }
    return true;
}

bool CDevServer::Start(const QStringList& args)
{
    // Resetting first means a failed start leaves IsRunning false and no URLs left over from an
    // earlier run.
    m_nAmpPort = 0;
    m_nHttpPort = 0;
    m_serviceUrls.clear();
    m_log.clear();
    m_process.setProgram(BuildPath(QStringLiteral("devserver/vedavadod-devserver")));
    m_process.setArguments(QStringList {QStringLiteral("--amp-port"), QStringLiteral("0"), QStringLiteral("--http-port"),
                                        QStringLiteral("0")}
                           + args);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The limit is copied into the lambda because the modifier runs in the child before exec. A
    // value of zero or less keeps the inherited limit; otherwise both soft and hard limits are
    // set.
    const int nLimit = m_nDescriptorLimit;
    m_process.setChildProcessModifier([nLimit] {
        if (nLimit > 0) {
            const struct rlimit limit {rlim_t(nLimit), rlim_t(nLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_strError = QStringLiteral("cannot start %1: %2").arg(m_process.program(), m_process.errorString());
        return false;
    }
    // "http-port" is the last line it prints at start.
    QByteArray output;
    // The first wait, up to 20 s, ends once an "http-port " line begins or the process has exited.
    WaitUntil([&] {
        output += m_process.readAllStandardOutput();
        return output.startsWith("http-port ") || output.contains("\nhttp-port ") || m_process.state() == QProcess::NotRunning;
    }, 20000);
    // The second wait, up to 5 s, lets that last line finish, so its number is not cut off.
    WaitUntil([&] {
        output += m_process.readAllStandardOutput();
        return output.endsWith('\n') || m_process.state() == QProcess::NotRunning;
    }, 5000);
    for (const QByteArray& line : output.split('\n')) {
        const QString strLine = QString::fromUtf8(line.trimmed());
        if (strLine.startsWith(QLatin1String("service "))) {
            // "service NAME URL", where NAME may hold blanks and URL holds none.
            const qsizetype nUrl = strLine.lastIndexOf(QLatin1Char(' '));
            if (nUrl > 8)
                m_serviceUrls.insert(strLine.mid(8, nUrl - 8), strLine.mid(nUrl + 1));
            continue;
        }
        const QStringList words = strLine.split(QLatin1Char(' '));
        // Port lines must be exactly "amp-port N" or "http-port N"; anything else is skipped.
        if (words.size() != 2)
            continue;
        if (words[0] == QLatin1String("amp-port"))
            m_nAmpPort = static_cast<quint16>(words[1].toUInt());
        else if (words[0] == QLatin1String("http-port"))
            m_nHttpPort = static_cast<quint16>(words[1].toUInt());
    }
    // Both ports must have been announced and nonzero; the error carries all of stdout and stderr
    // for diagnosis.
    if (!IsRunning())
        m_strError = QStringLiteral("no ports announced: %1 %2").arg(QString::fromLocal8Bit(output), QString::fromLocal8Bit(m_process.readAllStandardError()));
    return IsRunning();
}

int CDevServer::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    m_process.terminate();
    // When SIGTERM does not end it within 10 s, the process is killed and the result is -1
    // whatever it later reports.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

int CDevServer::Request(const QByteArray& method, const QString& strPathAndQuery, const QByteArray& body, QByteArray* pReply)
{
    return Exchange(method, strPathAndQuery, "application/octet-stream", body, pReply);
}

int CDevServer::PostService(const QString& strValueName, const QByteArray& body, QByteArray* pReply)
{
    const QUrl url(ServiceUrl(strValueName));
    if (!url.isValid() || url.path().isEmpty())
        return 0;
    return Exchange("POST", url.path(), "application/x-www-form-urlencoded", body, pReply);
}

int CDevServer::Exchange(const QByteArray& method, const QString& strPathAndQuery, const QByteArray& contentType,
                         const QByteArray& body, QByteArray* pReply)
{
    // A plain HTTP/1.0 exchange: the server closes after the reply. A server
    // with a certificate is the test's own: it is not verified here.
    QSslSocket socket;
    // The scheme of the "Password" URL decides TLS for every request, admin ones included.
    if (ServiceUrl(QStringLiteral("Password")).startsWith(QLatin1String("https:"))) {
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_nHttpPort);
        if (!socket.waitForEncrypted(5000))
            return 0;
    } else {
        socket.connectToHost(QHostAddress::LocalHost, m_nHttpPort);
        if (!socket.waitForConnected(5000))
            return 0;
    }
    QByteArray request = method + ' ' + strPathAndQuery.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "Content-Type: " + contentType + "\r\n\r\n";
    request += body;
    socket.write(request);
    QByteArray reply;
    // HTTP/1.0 makes the server close after replying, so the disconnect marks the end of the
    // reply, waited for up to 10 s.
    WaitUntil([&] {
        reply += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 10000);
    // Collects bytes that arrived together with the close.
    reply += socket.readAll();
    const qsizetype nHeaderEnd = reply.indexOf("\r\n\r\n");
    if (!reply.startsWith("HTTP/1.") || nHeaderEnd < 0)
        return 0;
    if (pReply)
        *pReply = reply.mid(nHeaderEnd + 4);
    // The status sits at offset 9: "HTTP/1.0 204 No Content" gives "204".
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
    // Any status other than 200 gives -1; the reply body holds "NAME VALUE" lines, and the first
    // match wins.
    if (Request("GET", QStringLiteral("/admin/stats?psn=") + QString::fromUtf8(QUrl::toPercentEncoding(strPsn)), {}, &reply) != 200)
        return -1;
    for (const QByteArray& line : reply.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == strName.toUtf8())
            return words[1].toInt();
    }
    return -1;
}

const QByteArray& CDevServer::Log()
{
    // Each call drains new standard error into m_log, so the log only grows.
    m_log += m_process.readAllStandardError();
    return m_log;
}

bool CDevServer::WaitForLog(const QByteArray& text, int nCount, int nTimeoutMs)
{
    // The wait also stops when the server exits; the recount then decides, so an exited server
    // that logged enough still counts as success.
    return WaitUntil([&] { return Log().count(text) >= nCount || m_process.state() == QProcess::NotRunning; }, nTimeoutMs)
        && m_log.count(text) >= nCount;
}

int RunDevServer(const QStringList& args, QByteArray* pStdout, QByteArray* pStderr)
{
    QProcess process;
    process.start(BuildPath(QStringLiteral("devserver/vedavadod-devserver")), args);
    // Failing to start or to finish within 20 s both give -1, and output is then not returned.
    if (!process.waitForFinished(20000))
        return -1;
    if (pStdout)
        *pStdout = process.readAllStandardOutput();
    if (pStderr)
        *pStderr = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
