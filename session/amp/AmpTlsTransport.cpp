#include "AmpTlsTransport.h"

#include <QFile>
#include <QMetaObject>

#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {
QString OpenSslErrorText()
{
    const unsigned long nError = ERR_get_error();
    ERR_clear_error();
    if (nError == 0)
        return QStringLiteral("the connection ended during the TLS handshake");
    char szText[256];
    ERR_error_string_n(nError, szText, sizeof szText);
    return QString::fromLatin1(szText);
}
} // namespace

CAmpTlsTransport::CAmpTlsTransport(CAmpTransportSink* pSink, const QString& strHost, const SAmpTlsOptions& options)
    : m_pSink(pSink)
    , m_strHost(strHost)
    , m_options(options)
    , m_tcp(this)
{
    m_handshakeTimer.setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this,
            [this] { FailHandshake(QStringLiteral("the TLS handshake took too long"), false); });
}

CAmpTlsTransport::~CAmpTlsTransport()
{
    Close();
}

BOOL CAmpTlsTransport::Connect(const QHostAddress& address, quint16 nPort, DWORD& nError)
{
    Close();
    m_strFailure.clear();
    m_bVerificationFailed = false;
    m_pCtx = SSL_CTX_new(TLS_client_method());
    if (!m_pCtx) {
        nError = ENOMEM;
        return FALSE;
    }
    SSL_CTX_set_min_proto_version(m_pCtx, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_pCtx, SSL_VERIFY_PEER, nullptr);
    const bool bTrust = m_options.strCaFile.isEmpty()
        ? SSL_CTX_set_default_verify_paths(m_pCtx) == 1
        : SSL_CTX_load_verify_locations(m_pCtx, QFile::encodeName(m_options.strCaFile).constData(), nullptr) == 1;
    m_pSsl = bTrust ? SSL_new(m_pCtx) : nullptr;
    if (!m_pSsl) {
        m_strFailure = QStringLiteral("the certificate authorities in %1 cannot be read").arg(m_options.strCaFile);
        m_bVerificationFailed = true;
        ERR_clear_error();
        Close();
        nError = EINVAL;
        return FALSE;
    }
    // The certificate must name the host the agent connected to: a name, or
    // an address written as one.
    const QByteArray host = m_strHost.toUtf8();
    X509_VERIFY_PARAM* pParam = SSL_get0_param(m_pSsl);
    X509_VERIFY_PARAM_set_hostflags(pParam, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (QHostAddress(m_strHost).isNull()) {
        X509_VERIFY_PARAM_set1_host(pParam, host.constData(), 0);
        SSL_set_tlsext_host_name(m_pSsl, host.constData());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(pParam, host.constData());
    }
    if (!m_tcp.Connect(address, nPort, nError)) {
        Close();
        return FALSE;
    }
    return TRUE;
}

void CAmpTlsTransport::Close()
{
    m_handshakeTimer.stop();
    if (m_pSsl)
        SSL_free(m_pSsl);
    if (m_pCtx)
        SSL_CTX_free(m_pCtx);
    m_pSsl = nullptr;
    m_pCtx = nullptr;
    m_tcp.Close();
    m_bHandshaking = false;
    m_bReady = false;
    m_bWatchRead = false;
}

void CAmpTlsTransport::OnTransportConnected(int nError)
{
    if (nError != 0) {
        m_pSink->OnTransportConnected(nError);
        return;
    }
    SSL_set_fd(m_pSsl, int(m_tcp.Handle()));
    m_bHandshaking = true;
    m_handshakeTimer.start(m_options.nHandshakeTimeoutMs);
    ContinueHandshake();
}

void CAmpTlsTransport::ContinueHandshake()
{
    ERR_clear_error();
    const int nResult = SSL_connect(m_pSsl);
    if (nResult == 1) {
        m_handshakeTimer.stop();
        m_bHandshaking = false;
        m_bReady = true;
        m_tcp.WatchRead(false);
        m_tcp.WatchWrite(false);
        m_pSink->OnTransportConnected(0);
        return;
    }
    switch (SSL_get_error(m_pSsl, nResult)) {
    case SSL_ERROR_WANT_READ:
        m_tcp.WatchWrite(false);
        m_tcp.WatchRead(true);
        return;
    case SSL_ERROR_WANT_WRITE:
        m_tcp.WatchRead(false);
        m_tcp.WatchWrite(true);
        return;
    default:
        break;
    }
    const long nVerify = SSL_get_verify_result(m_pSsl);
    if (nVerify != X509_V_OK) {
        FailHandshake(QString::fromLatin1(X509_verify_cert_error_string(nVerify)), true);
        return;
    }
    FailHandshake(OpenSslErrorText(), false);
}

void CAmpTlsTransport::FailHandshake(const QString& strWhy, bool bVerification)
{
    m_strFailure = strWhy;
    m_bVerificationFailed = bVerification;
    m_handshakeTimer.stop();
    m_bHandshaking = false;
    m_tcp.WatchRead(false);
    m_tcp.WatchWrite(false);
    m_pSink->OnTransportConnected(bVerification ? EACCES : ECONNABORTED);
}

void CAmpTlsTransport::OnTransportReadable()
{
    if (m_bHandshaking) {
        ContinueHandshake();
        return;
    }
    m_pSink->OnTransportReadable();
}

void CAmpTlsTransport::OnTransportWritable()
{
    if (m_bHandshaking) {
        ContinueHandshake();
        return;
    }
    m_pSink->OnTransportWritable();
}

qint64 CAmpTlsTransport::Receive(BYTE* p, qint64 nSize, DWORD& nError)
{
    if (!m_bReady) {
        nError = ENOTCONN;
        return -1;
    }
    ERR_clear_error();
    size_t nRead = 0;
    const int nResult = SSL_read_ex(m_pSsl, p, static_cast<size_t>(nSize), &nRead);
    if (nResult == 1)
        return static_cast<qint64>(nRead);
    switch (SSL_get_error(m_pSsl, nResult)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        nError = EWOULDBLOCK;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_SYSCALL:
        // The peer went without a close_notify: the end of the stream all the same.
        nError = errno != 0 ? DWORD(errno) : DWORD(ECONNRESET);
        return errno == 0 ? 0 : -1;
    default:
        nError = ECONNRESET;
        return -1;
    }
}

qint64 CAmpTlsTransport::Send(const BYTE* p, qint64 nSize, DWORD& nError)
{
    if (!m_bReady) {
        nError = ENOTCONN;
        return -1;
    }
    ERR_clear_error();
    size_t nWritten = 0;
    const int nResult = SSL_write_ex(m_pSsl, p, static_cast<size_t>(nSize), &nWritten);
    if (nResult == 1)
        return static_cast<qint64>(nWritten);
    switch (SSL_get_error(m_pSsl, nResult)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        nError = EWOULDBLOCK;
        return -1;
    default:
        nError = EPIPE;
        return -1;
    }
}

void CAmpTlsTransport::WatchRead(bool bWatch)
{
    m_bWatchRead = bWatch;
    if (!m_bReady)
        return;
    m_tcp.WatchRead(bWatch);
    if (bWatch)
        ReportBuffered();
}

void CAmpTlsTransport::WatchWrite(bool bWatch)
{
    if (m_bReady)
        m_tcp.WatchWrite(bWatch);
}

void CAmpTlsTransport::ReportBuffered()
{
    if (m_bBufferedReported || !m_pSsl || SSL_has_pending(m_pSsl) == 0)
        return;
    m_bBufferedReported = true;
    QMetaObject::invokeMethod(this, [this] {
        m_bBufferedReported = false;
        if (m_bReady && m_bWatchRead && SSL_has_pending(m_pSsl))
            m_pSink->OnTransportReadable();
    }, Qt::QueuedConnection);
}
