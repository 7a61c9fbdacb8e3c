#pragma once
// The reference push server as a child process of a test, and the machine
// hive value that points the agent at it.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Points "AMP Server" of the machine hive at host:port.
void SetAmpServer(const QString& strHost, quint16 nPort);

// vedavadod-devserver on free loopback ports (it picks and announces them).
class CDevServer {
public:
    CDevServer() = default;
    explicit CDevServer(const QStringList& args) { Start(args); }
    ~CDevServer() { Stop(); }
    // Starts it with the given flags (accounts, hooks); false when it did not come up.
    bool Start(const QStringList& args);
    void Stop();
    bool IsRunning() const { return m_nAmpPort != 0 && m_nHttpPort != 0; }
    QString StartError() const { return m_strError; }
    quint16 AmpPort() const { return m_nAmpPort; }
    quint16 HttpPort() const { return m_nHttpPort; }
    // Points the machine hive's "AMP Server" at this server.
    void ProvisionAmpServer() const { SetAmpServer(QStringLiteral("127.0.0.1"), m_nAmpPort); }
    // An HTTP exchange with the admin side; returns the status (0 on failure).
    int Request(const QByteArray& method, const QString& strPathAndQuery, const QByteArray& body, QByteArray* pReply = nullptr);
    // Queues a push; returns the HTTP status.
    int Push(const QString& strPsn, const QString& strTitle, const QByteArray& content);
    // "pending", "acked" or "logged-in" from /admin/stats; -1 when unavailable.
    int Stat(const QString& strPsn, const QString& strName);

private:
    QProcess m_process;
    quint16 m_nAmpPort = 0;
    quint16 m_nHttpPort = 0;
    QString m_strError;
};

// Runs the reference server executable with arguments to completion.
int RunDevServer(const QStringList& args, QByteArray* pStdout, QByteArray* pStderr);
