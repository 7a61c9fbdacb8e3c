#pragma once
// The reference push server as a child process of a test.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class CDevServer {
public:
    CDevServer() = default;
    ~CDevServer();
    // Starts vedavadod-devserver on free loopback ports with the given flags
    // (accounts, hooks); false when it did not come up.
    bool Start(const QStringList& args);
    void Stop();
    quint16 AmpPort() const { return m_nAmpPort; }
    quint16 HttpPort() const { return m_nHttpPort; }
    // Queues a push for psn through the admin endpoint; the HTTP status, or -1.
    int Push(const QString& strPsn, const QString& strTitle, const QByteArray& body);
    // Writes "AMP Server" = 127.0.0.1:<amp port> into the machine hive.
    bool ProvisionAmpServer() const;
    QString Output() const { return m_strOutput; }

private:
    QProcess m_process;
    quint16 m_nAmpPort = 0;
    quint16 m_nHttpPort = 0;
    QString m_strOutput;
};

// A minimal HTTP/1.1 POST over a plain socket; returns the status code or -1.
int HttpPost(quint16 nPort, const QString& strPathAndQuery, const QByteArray& body, QByteArray* pReply = nullptr);
