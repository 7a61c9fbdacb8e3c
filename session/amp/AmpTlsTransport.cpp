/*
 * Runs an OpenSSL client connection over a plain TCP transport that reports to this object as its
 * sink. Connect builds the context and the SSL object, loads the trusted authorities and sets the
 * name or address the certificate must match, and only then starts the TCP connect. When TCP
 * connects, the handshake runs step by step on readiness under a timer, and success or failure
 * reaches the owner's sink through OnTransportConnected. After that, Receive and Send go through
 * SSL_read_ex and SSL_write_ex, readiness is passed on to the owner, and bytes OpenSSL has already
 * decrypted are reported from the event loop.
 */
#include "AmpTlsTransport.h"

#include "RegularFile.h"

#include <QMetaObject>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {
// Far more than any bundle of authorities.
constexpr qint64 c_nMaxCaFileBytes = 4 * 1024 * 1024;

// Takes the oldest queued error and drops the rest; when nothing is queued, the failure is
// reported as the connection ending during the handshake.
QString OpenSslErrorText()
{
    const unsigned long nError = ERR_get_error();
    ERR_clear_error();
    if (nError == 0)
        return QStringLiteral("the connection ended during the TLS handshake");
    // ERR_error_string_n cuts the text to the buffer and always ends it with a NUL.
    char szText[256];
    ERR_error_string_n(nError, szText, sizeof szText);
    return QString::fromLatin1(szText);
}

// SSL_get_error needs an empty error queue before each call. Emptying it
// costs far more than a push's read when there is nothing in it (nearly
// always): looked at first.
void ClearErrorQueue()
{
    if (ERR_peek_error() != 0)
        ERR_clear_error();
}
} // namespace

CAmpTlsTransport::CAmpTlsTransport(CAmpTransportSink* pSink, const QString& strHost, const SAmpTlsOptions& options)
    : m_pSink(pSink)
    , m_strHost(strHost)
    , m_options(options)
    , m_tcp(this)
{
    // The timer is started only once TCP has connected, so it limits the handshake alone; when it
    // fires, the failure is not counted as a certificate refusal.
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
    // Both failure fields are reset here, not in Close, so that FailureText and
    // IsVerificationFailure still answer after Close has run.
    m_strFailure.clear();
    m_bVerificationFailed = false;
    m_pCtx = SSL_CTX_new(TLS_client_method());
    if (!m_pCtx) {
        nError = ENOMEM;
        return FALSE;
    }
    // All set before SSL_new, which copies the options and the verify mode.
    SSL_CTX_set_min_proto_version(m_pCtx, TLS1_2_VERSION);
    // A server renegotiating without end would keep the agent busy forever;
    // the protocol never needs it.
    SSL_CTX_set_options(m_pCtx, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_verify(m_pCtx, SSL_VERIFY_PEER, nullptr);
    QString strWhy;
    // The trust is loaded before SSL_new so the SSL object copies the store, but its result is
    // checked only after SSL_new.
    const bool bTrust = LoadTrust(strWhy);
    m_pSsl = SSL_new(m_pCtx);
    if (!m_pSsl) {
        Close();
        nError = ENOMEM;
        return FALSE;
    }
    // When bTrust is false, ExpectPeer is skipped and strWhy keeps the reason LoadTrust gave.
    if (!bTrust || !ExpectPeer(address, strWhy)) {
        // Nothing can be verified: refused before any byte goes out.
        m_strFailure = strWhy;
        m_bVerificationFailed = true;
        ERR_clear_error();
        Close();
        nError = EINVAL;
        return FALSE;
    }
    // The TCP transport reports its connect to this object's OnTransportConnected, from the event
    // loop.
    if (!m_tcp.Connect(address, nPort, nError)) {
        Close();
        return FALSE;
    }
    return TRUE;
}

bool CAmpTlsTransport::LoadTrust(QString& strWhy)
{
    if (m_options.strCaFile.isEmpty()) {
        if (SSL_CTX_set_default_verify_paths(m_pCtx) == 1)
            return true;
        strWhy = QStringLiteral("the system's certificate authorities cannot be read");
        return false;
    }
    // Read here rather than by OpenSSL: a FIFO or a device must neither block
    // the agent nor be read without end.
    QByteArray pem;
    QString strReason;
    int nAdded = 0;
    // When the read fails, strReason keeps the reason set by ReadRegularFile and goes into the
    // message below.
    if (ReadRegularFile(m_options.strCaFile, c_nMaxCaFileBytes, pem, strReason)) {
        BIO* pBio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        // Reads every PEM object in the buffer; entries that hold no certificate, such as a key,
        // are skipped by the check below.
        STACK_OF(X509_INFO)* pInfos = pBio ? PEM_X509_INFO_read_bio(pBio, nullptr, nullptr, nullptr) : nullptr;
        X509_STORE* pStore = SSL_CTX_get_cert_store(m_pCtx);
        for (int i = 0; pInfos && i < sk_X509_INFO_num(pInfos); ++i) {
            X509_INFO* pInfo = sk_X509_INFO_value(pInfos, i);
            if (pInfo->x509 && X509_STORE_add_cert(pStore, pInfo->x509) == 1)
                ++nAdded;
        }
        // Frees the list and its certificates; X509_STORE_add_cert took its own reference to each
        // certificate it added.
        if (pInfos)
            sk_X509_INFO_pop_free(pInfos, X509_INFO_free);
        BIO_free(pBio);
        // Parsing leaves errors on the queue at the end of the buffer; they are dropped so that a
        // later OpenSslErrorText does not report them.
        ERR_clear_error();
        // For example, a file of blank lines gives "the file is empty", and a file holding only a
        // private key gives "no PEM certificate in it".
        if (nAdded == 0)
            strReason = pem.trimmed().isEmpty() ? QStringLiteral("the file is empty") : QStringLiteral("no PEM certificate in it");
    }
    if (nAdded > 0)
        return true;
    strWhy = QStringLiteral("the certificate authorities in %1 cannot be read (%2)").arg(m_options.strCaFile, strReason);
    return false;
}

bool CAmpTlsTransport::ExpectPeer(const QHostAddress& address, QString& strWhy)
{
    X509_VERIFY_PARAM* pParam = SSL_get0_param(m_pSsl);
    // A wildcard must be a whole label: "*.example.com" can match, "a*.example.com" never does.
    X509_VERIFY_PARAM_set_hostflags(pParam, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    QString strLiteral = m_strHost;
    // A bracketed literal such as "[::1]" becomes "::1" before it is checked.
    if (strLiteral.startsWith(QLatin1Char('[')) && strLiteral.endsWith(QLatin1Char(']')))
        strLiteral = strLiteral.mid(1, strLiteral.size() - 2);
    const QByteArray host = strLiteral.toUtf8();
    in_addr ignored {};
    // A host written as an address, in any form the resolver takes ("127.1",
    // "2130706433", "0x7f.0.0.1", IPv6), is checked as the address the
    // connect goes to: its text is never compared as a name.
    const bool bAddress = !QHostAddress(strLiteral).isNull() || inet_aton(host.constData(), &ignored) != 0
        || strLiteral.contains(QLatin1Char(':'));
    if (bAddress) {
        bool bSet = false;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 nAddress = qToBigEndian(address.toIPv4Address());
            bSet = X509_VERIFY_PARAM_set1_ip(pParam, reinterpret_cast<const unsigned char*>(&nAddress), sizeof nAddress) == 1;
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            bSet = X509_VERIFY_PARAM_set1_ip(pParam, bytes.c, sizeof bytes.c) == 1;
        }
        // Reached when the resolved address is neither IPv4 nor IPv6, or when OpenSSL refuses it.
        if (!bSet) {
            strWhy = QStringLiteral("the address %1 cannot be checked").arg(m_strHost);
            return false;
        }
        return true;
    }
    // A length of 0 makes OpenSSL take the name up to its NUL. SNI is sent only for names, because
    // TLS does not allow an address there.
    if (host.isEmpty() || X509_VERIFY_PARAM_set1_host(pParam, host.constData(), 0) != 1
        || SSL_set_tlsext_host_name(m_pSsl, host.constData()) != 1) {
        strWhy = QStringLiteral("the host name %1 cannot be checked").arg(m_strHost);
        return false;
    }
    return true;
}

void CAmpTlsTransport::Close()
{
    // The timer is stopped first so that no timeout can report after Close. The SSL object is
    // freed before its context.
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
    // SSL_set_fd wraps the descriptor, which is connected and non-blocking by now, so SSL_connect
    // returns whenever I/O would block.
    SSL_set_fd(m_pSsl, int(m_tcp.Handle()));
    m_bHandshaking = true;
    m_handshakeTimer.start(m_options.nHandshakeTimeoutMs);
    ContinueHandshake();
}

void CAmpTlsTransport::ContinueHandshake()
{
    // SSL_get_error below reads the error queue, so the queue must be empty before SSL_connect.
    ERR_clear_error();
    const int nResult = SSL_connect(m_pSsl);
    if (nResult == 1) {
        m_handshakeTimer.stop();
        m_bHandshaking = false;
        m_bReady = true;
        // Both watches are turned off, so the owner decides what to watch; from now on its calls
        // reach m_tcp because m_bReady is set.
        m_tcp.WatchRead(false);
        m_tcp.WatchWrite(false);
        m_pSink->OnTransportConnected(0);
        return;
    }
    switch (SSL_get_error(m_pSsl, nResult)) {
    // Only the direction OpenSSL waits for is watched: a level-triggered write watch would
    // otherwise fire on every pass while the handshake waits to read.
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
    // The verify result is checked first, so a refused certificate is reported as EACCES with
    // OpenSSL's reason, not as a plain handshake error.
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
    // The TCP socket stays open; the owner closes it after this report.
    m_pSink->OnTransportConnected(bVerification ? EACCES : ECONNABORTED);
}

void CAmpTlsTransport::OnTransportReadable()
{
    // During the handshake, readiness only drives SSL_connect and never reaches the owner.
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
    ClearErrorQueue();
    size_t nRead = 0;
    // It can return fewer bytes than nSize, at most what one record holds.
    const int nResult = SSL_read_ex(m_pSsl, p, static_cast<size_t>(nSize), &nRead);
    if (nResult == 1)
        return static_cast<qint64>(nRead);
    switch (SSL_get_error(m_pSsl, nResult)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        nError = EWOULDBLOCK;
        return -1;
    // A close_notify from the peer reads as 0, as recv() does at end of stream.
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_SYSCALL:
        // The peer went without a close_notify: the end of the stream all the same.
        nError = errno != 0 ? DWORD(errno) : DWORD(ECONNRESET);
        // When errno is 0 it returns 0 and nError holds ECONNRESET; otherwise it returns -1 with
        // errno.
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
    ClearErrorQueue();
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
        // Any other failure is reported as EPIPE, as if the peer were gone.
        nError = EPIPE;
        return -1;
    }
}

bool CAmpTlsTransport::HasPending() const
{
    // SSL_pending counts decrypted bytes waiting in OpenSSL, which the descriptor's readiness
    // never shows.
    return m_bReady && SSL_pending(m_pSsl) > 0;
}

void CAmpTlsTransport::WatchRead(bool bWatch)
{
    // Remembered even before the handshake ends, because the queued report checks it.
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
    // Decrypted bytes only. Without read-ahead OpenSSL reads no further than
    // the record it is in, so what else it holds is part of a record whose
    // rest the descriptor reports; reporting that from here would spin
    // through the event loop until the rest came.
    if (m_bBufferedReported || !m_pSsl || SSL_pending(m_pSsl) <= 0)
        return;
    // At most one report is queued at a time; the flag is cleared when it runs.
    m_bBufferedReported = true;
    QMetaObject::invokeMethod(this, [this] {
        m_bBufferedReported = false;
        // Checked again because Close or WatchRead(false) may have run between queuing the call
        // and running it.
        if (m_bReady && m_bWatchRead && SSL_pending(m_pSsl) > 0)
            m_pSink->OnTransportReadable();
    }, Qt::QueuedConnection);
}
