#pragma once
// The reference push server as a child process of a test, and the machine
// hive values that point the agent at it.
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// Points "AMP Server" of the machine hive at host:port.
void SetAmpServer(const QString& strHost, quint16 nPort);

// The six service URL values of the machine hive ("Personal Reg", "Nic",
// "Password", "Mailer", "Personal Nic", "Geo Information"); false when one
// is missing from urls or cannot be written.
bool SetServiceUrls(const QMap<QString, QString>& urls);

// vedavadod-devserver on free loopback ports (it picks and announces them).
class CDevServer {
public:
    CDevServer() = default;
    explicit CDevServer(const QStringList& args) { Start(args); }
    ~CDevServer() { Stop(); }
    // The next Start runs the server with at most this many open descriptors.
    void SetDescriptorLimit(int nLimit) { m_nDescriptorLimit = nLimit; }
    qint64 ProcessId() const { return m_process.processId(); }
    // Starts it with the given flags (accounts, hooks); false when it did not come up.
    bool Start(const QStringList& args);
    // Ends it with SIGTERM; its exit code, or -1 when it had to be killed or crashed.
    int Stop();
    bool IsRunning() const { return m_nAmpPort != 0 && m_nHttpPort != 0; }
    QString StartError() const { return m_strError; }
    quint16 AmpPort() const { return m_nAmpPort; }
    quint16 HttpPort() const { return m_nHttpPort; }
    // Points the machine hive's "AMP Server" at this server.
    void ProvisionAmpServer() const { SetAmpServer(QStringLiteral("127.0.0.1"), m_nAmpPort); }
    // The URL the server announced for a URL value name ("Password",
    // "Personal Reg", ..., "Geo Information"); empty when none.
    QString ServiceUrl(const QString& strValueName) const { return m_serviceUrls.value(strValueName); }
    const QMap<QString, QString>& ServiceUrls() const { return m_serviceUrls; }
    // Points the machine hive's six URL values at this server.
    bool ProvisionServiceUrls() const { return SetServiceUrls(m_serviceUrls); }
    // POSTs an application/x-www-form-urlencoded body to a service; returns
    // the status (0 on failure) and the reply body.
    int PostService(const QString& strValueName, const QByteArray& body, QByteArray* pReply = nullptr);
    // An HTTP exchange with the admin side; returns the status (0 on failure).
    int Request(const QByteArray& method, const QString& strPathAndQuery, const QByteArray& body, QByteArray* pReply = nullptr);
    // Queues a push; returns the HTTP status.
    int Push(const QString& strPsn, const QString& strTitle, const QByteArray& content);
    // "pending", "acked" or "logged-in" from /admin/stats; -1 when unavailable.
    int Stat(const QString& strPsn, const QString& strName);
    // What a server started with --verbose has logged so far (standard error).
    const QByteArray& Log();
    // Waits until the log holds text at least nCount times; false when it
    // does not within nTimeoutMs.
    bool WaitForLog(const QByteArray& text, int nCount = 1, int nTimeoutMs = 20000);

private:
    int Exchange(const QByteArray& method, const QString& strPathAndQuery, const QByteArray& contentType, const QByteArray& body,
                 QByteArray* pReply);

    QProcess m_process;
    QMap<QString, QString> m_serviceUrls;
    QByteArray m_log;
    quint16 m_nAmpPort = 0;
    quint16 m_nHttpPort = 0;
    QString m_strError;
    int m_nDescriptorLimit = 0;
};

// Runs the reference server executable with arguments to completion.
int RunDevServer(const QStringList& args, QByteArray* pStdout, QByteArray* pStderr);
