#pragma once
// The sending side of the benchmark, on a thread of its own: accepts one
// connection at a time, answers the login with 0, then sends nCount pushes of
// nSize bytes, each after the previous one was acknowledged (as a push server
// does). The first 8 bytes of each body carry the steady clock's time of
// sending, so a reader in the same process measures push-to-delivery latency.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

class CBenchSender : public QObject {
    Q_OBJECT
public:
    CBenchSender();
    // Called on the sender's thread.
    Q_INVOKABLE quint16 Listen();
    // Before Listen: TLS with this PEM certificate and key.
    void UseTls(const QString& strCertFile, const QString& strKeyFile)
    {
        m_strCertFile = strCertFile;
        m_strKeyFile = strKeyFile;
    }
    Q_INVOKABLE void Prepare(int nCount, int nSize);

private:
    void OnConnection();
    void OnReadyRead();
    void SendPush();

    QTcpServer* m_pServer = nullptr;
    QString m_strCertFile;
    QString m_strKeyFile;
    QPointer<QTcpSocket> m_pSocket;
    QByteArray m_in;
    QByteArray m_push;
    int m_nCount = 0;
    int m_nSent = 0;
    bool m_bLoggedIn = false;
};
