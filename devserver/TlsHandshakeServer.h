#pragma once
// A TLS listening socket whose handshakes cannot hold it up: each accepted
// connection does its handshake on its own, within a time limit, while
// accepting goes on; only connections whose handshake succeeded become
// pending connections. A client that refuses the certificate, stalls, or
// connects and closes costs its own connection and nothing else.
#include <QSslConfiguration>
#include <QTcpServer>

class QSslSocket;

class CTlsHandshakeServer : public QTcpServer {
    Q_OBJECT
public:
    // Handshakes under way at once at most; accepting pauses beyond it.
    static constexpr int MAX_HANDSHAKES = 32;

    CTlsHandshakeServer(const QSslConfiguration& configuration, int nHandshakeTimeoutMs, QObject* pParent = nullptr);

    int HandshakesUnderWay() const { return m_nHandshakes; }
    // Stops and resumes accepting for the owner; the handshake limit's own
    // pause is kept apart, so neither resumes what the other paused.
    void PauseForOwner();
    void ResumeForOwner();

signals:
    void handshakeFailed(const QString& strWhy);

protected:
    void incomingConnection(qintptr nDescriptor) override;

private:
    void Finish(QSslSocket* pSocket, const QString& strFailure);
    void UpdateAccepting();

    QSslConfiguration m_configuration;
    int m_nHandshakeTimeoutMs;
    int m_nHandshakes = 0;
    bool m_bOwnerPaused = false;
};
