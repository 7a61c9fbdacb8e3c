#pragma once
// TLS over the plain TCP transport, with OpenSSL: TLS 1.2 at least, no
// renegotiation, the server's certificate verified against the trust store
// (or a CA file of the operator's) and the host name or address the agent
// connected to, before anything of the agent's is written. Reads go straight into the caller's buffer.
#include "AmpTcpTransport.h"

#include <QString>
#include <QTimer>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

struct SAmpTlsOptions {
    bool bEnabled = false;
    QString strCaFile;      // PEM certificate authorities to trust; empty: the system's store
    int nHandshakeTimeoutMs = 30000;
};

class CAmpTlsTransport : public QObject, public CAmpTransport, private CAmpTransportSink {
public:
    // strHost: the name (or address) the certificate must be for.
    CAmpTlsTransport(CAmpTransportSink* pSink, const QString& strHost, const SAmpTlsOptions& options);
    ~CAmpTlsTransport() override;

    BOOL Connect(const QHostAddress& address, quint16 nPort, DWORD& nError) override;
    void Close() override;
    bool IsConnected() const override { return m_bReady; }
    qintptr Handle() const override { return m_tcp.Handle(); }
    qint64 Receive(BYTE* p, qint64 nSize, DWORD& nError) override;
    qint64 Send(const BYTE* p, qint64 nSize, DWORD& nError) override;
    bool HasPending() const override;
    void WatchRead(bool bWatch) override;
    void WatchWrite(bool bWatch) override;
    QString FailureText() const override { return m_strFailure; }
    bool IsVerificationFailure() const override { return m_bVerificationFailed; }

private:
    void OnTransportConnected(int nError) override;
    void OnTransportReadable() override;
    void OnTransportWritable() override;
    // The authorities to trust; false with the reason.
    bool LoadTrust(QString& strWhy);
    // What the certificate must name; false when the host cannot be checked.
    bool ExpectPeer(const QHostAddress& address, QString& strWhy);
    void ContinueHandshake();
    void FailHandshake(const QString& strWhy, bool bVerification);
    // Bytes OpenSSL has decrypted already are not seen by the descriptor's
    // readiness: reported from the event loop instead.
    void ReportBuffered();

    CAmpTransportSink* m_pSink;
    QString m_strHost;
    SAmpTlsOptions m_options;
    CAmpTcpTransport m_tcp;
    SSL_CTX* m_pCtx = nullptr;
    SSL* m_pSsl = nullptr;
    bool m_bHandshaking = false;
    bool m_bReady = false;
    bool m_bWatchRead = false;
    bool m_bBufferedReported = false;
    bool m_bVerificationFailed = false;
    QString m_strFailure;
    QTimer m_handshakeTimer;
};
