// What the TLS push connection accepts of its peer: the certificate must
// name the very address the connect went to, however the host was written;
// a server cannot renegotiate; and a CA file that is no readable bundle of
// certificates refuses the attempt with its reason, without blocking.
#include "AmpConnection.h"
#include "AmpPackets.h"
#include "AmpTestSupport.h"
#include "Scrambled.h"
#include "LoopbackListener.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kPsn = QStringLiteral("4711");

QStringList TlsServerArgs(const CTestCertificates::SServer& server)
{
    return {QStringLiteral("--account"), kPsn + QStringLiteral(":secret"), QStringLiteral("--tls-cert"), server.strCertFile,
            QStringLiteral("--tls-key"), server.strKeyFile};
}

// Connects with TLS and waits for the login's answer or the end.
void Attempt(CRecordingListener& listener, CAmpConnection& connection, const QString& strHost, quint16 nPort,
             const QString& strCaFile)
{
    SAmpTlsOptions tls;
    tls.bEnabled = true;
    tls.strCaFile = strCaFile;
    connection.Connect(strHost, nPort, kPsn, Scrambled(), tls);
    ASSERT_TRUE(WaitUntil([&] { return listener.Count(SSessionEvent::Login) + listener.Count(SSessionEvent::Closed) > 0; }, 20000));
}

std::atomic<int> g_nHandshakesDone {0};

// A TLS 1.2 server of the test's own: answers the login, then asks for a
// renegotiation again and again and counts the ones that completed.
class CRenegotiatingServer {
public:
    CRenegotiatingServer(const CTestCertificates::SServer& server)
    {
        m_pCtx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_max_proto_version(m_pCtx, TLS1_2_VERSION);
        SSL_CTX_set_info_callback(m_pCtx, [](const SSL*, int nWhere, int) {
            if (nWhere & SSL_CB_HANDSHAKE_DONE)
                ++g_nHandshakesDone;
        });
        SSL_CTX_use_certificate_file(m_pCtx, QFile::encodeName(server.strCertFile).constData(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_pCtx, QFile::encodeName(server.strKeyFile).constData(), SSL_FILETYPE_PEM);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CRenegotiatingServer()
    {
        m_thread.join();
        SSL_CTX_free(m_pCtx);
    }
    quint16 Port() const { return m_listener.Port(); }
    int Asked() const { return m_nAsked; }
    int Completed() const { return m_nCompleted; }
    bool Done() const { return m_bDone; }

private:
    void Serve()
    {
        const int fd = m_listener.AcceptWithin(10000);
        if (fd >= 0) {
            // Every read waits 3 s at most: a client that answers nothing ends the test.
            const timeval limit {3, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* pSsl = SSL_new(m_pCtx);
            SSL_set_fd(pSsl, fd);
            char login[AMP_LOGIN_SIZE];
            size_t nRead = 0;
            const QByteArray reply = LoginReply(0, 77);
            if (SSL_accept(pSsl) == 1 && SSL_read_ex(pSsl, login, sizeof login, &nRead) == 1
                && SSL_write(pSsl, reply.constData(), int(reply.size())) == int(reply.size())) {
                for (int i = 0; i < 5; ++i) {
                    if (SSL_renegotiate(pSsl) != 1 || SSL_do_handshake(pSsl) != 1)
                        break;
                    ++m_nAsked;
                    // The client's answer comes with the next read: a new
                    // handshake (then the read waits for data until its
                    // limit), or the refusal that ends the connection.
                    const int nHandshakes = g_nHandshakesDone;
                    char c = 0;
                    SSL_read(pSsl, &c, 1);
                    if (g_nHandshakesDone == nHandshakes)
                        break;
                    ++m_nCompleted;
                }
            }
            SSL_free(pSsl);
            ::close(fd);
        }
        ERR_clear_error();
        m_bDone = true;
    }

    SSL_CTX* m_pCtx = nullptr;
    CLoopbackListener m_listener;
    std::thread m_thread;
    std::atomic<int> m_nAsked {0};
    std::atomic<int> m_nCompleted {0};
    std::atomic<bool> m_bDone {false};
};

} // namespace

TEST(AmpTlsPeer, TheCertificateMustNameTheAddressConnectedTo)
{
    CTestEnvironment env;
    CTestCertificates pki(env.Dir());
    ASSERT_TRUE(pki.IsValid());
    // Our authority issued all three; "other" names nothing of this machine.
    enum ECert { Ours4, Ours6, Other };
    const CTestCertificates::SServer certs[] = {
        pki.Issue(QStringLiteral("ours4"), {QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")}),
        pki.Issue(QStringLiteral("ours6"), {}, {QStringLiteral("::1")}),
        pki.Issue(QStringLiteral("other"), {QStringLiteral("other.example")}, {}),
    };
    const struct {
        const char* pszHost;
        ECert cert;
        bool bLogsIn;
    } rows[] = {
        {"127.0.0.1", Ours4, true},       {"127.0.0.1", Other, false},
        {"127.1", Ours4, true},           {"127.1", Other, false},
        {"2130706433", Ours4, true},      {"2130706433", Other, false},
        {"0x7f.0.0.1", Ours4, true},      {"0x7f.0.0.1", Other, false},
        {"0177.0.0.1", Ours4, true},      {"0177.0.0.1", Other, false},
        {"127.000.000.001", Ours4, true}, {"127.000.000.001", Other, false},
        {"localhost", Ours4, true},       {"localhost", Other, false},
        {"::1", Ours6, true},             {"::1", Other, false},
        {"[::1]", Ours6, true},           {"0:0:0:0:0:0:0:1", Ours6, true},
        {"::1", Ours4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.pszHost) + " to " + QFileInfo(certs[row.cert].strCertFile).baseName().toStdString());
        QStringList args = TlsServerArgs(certs[row.cert]);
        if (QByteArray(row.pszHost).contains(':'))
            args << QStringLiteral("--bind") << QStringLiteral("::1");
        CDevServer server(args);
        ASSERT_TRUE(server.IsRunning()) << server.StartError().toStdString();
        CRecordingListener listener;
        CAmpConnection connection(&listener);
        Attempt(listener, connection, QString::fromLatin1(row.pszHost), server.AmpPort(), pki.CaFile());
        if (row.bLogsIn) {
            ASSERT_EQ(listener.Count(SSessionEvent::Login), 1);
            EXPECT_EQ(listener.m_events.back().nResult, 0);
        } else {
            EXPECT_EQ(listener.Count(SSessionEvent::Login), 0);
            ASSERT_EQ(listener.Count(SSessionEvent::Failure), 1);
            EXPECT_EQ(listener.m_events.front().failure, EAmpFailure::CertificateRefused) << listener.m_events.front().strDetail.toStdString();
        }
        connection.Close();
    }
}

// A server that renegotiates without end kept the agent's processor busy:
// the agent refuses the first one.
TEST(AmpTlsPeer, RenegotiationIsRefused)
{
    CTestEnvironment env;
    CTestCertificates pki(env.Dir());
    CRenegotiatingServer server(pki.Issue(QStringLiteral("ours"), {}, {QStringLiteral("127.0.0.1")}));
    CRecordingListener listener;
    CAmpConnection connection(&listener);
    Attempt(listener, connection, QStringLiteral("127.0.0.1"), server.Port(), pki.CaFile());
    ASSERT_EQ(listener.Count(SSessionEvent::Login), 1);
    ASSERT_TRUE(WaitUntil([&] { return server.Done(); }, 30000));
    EXPECT_GE(server.Asked(), 1);
    EXPECT_EQ(server.Completed(), 0);
    connection.Close();
}

// Each CA file that cannot serve refuses the attempt at once, before any
// connection, and says why; a FIFO or a device neither blocks nor is read
// without end.
TEST(AmpTlsPeer, AnUnusableCaFileIsNamedWithItsReason)
{
    CTestEnvironment env;
    const QString strDir = env.Dir();
    auto Write = [&](const char* pszName, const QByteArray& bytes) {
        QFile file(strDir + QLatin1Char('/') + QLatin1String(pszName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString strFifo = strDir + QStringLiteral("/fifo.pem");
    ASSERT_EQ(::mkfifo(QFile::encodeName(strFifo).constData(), 0600), 0);
    QDir(strDir).mkdir(QStringLiteral("folder.pem"));
    const struct {
        QString strPath;
        const char* pszReason;
    } rows[] = {
        {strDir + QStringLiteral("/missing.pem"), "No such file or directory"},
        {strDir + QStringLiteral("/folder.pem"), "not a regular file"},
        {Write("empty.pem", QByteArray()), "the file is empty"},
        {Write("garbage.pem", "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n"), "no PEM certificate"},
        {Write("large.pem", QByteArray(5 * 1024 * 1024, 'A')), "larger than"},
        {strFifo, "not a regular file"},
        {QStringLiteral("/dev/zero"), "not a regular file"},
    };
    CTestPeer peer;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strPath.toStdString());
        CRecordingListener listener;
        CAmpConnection connection(&listener);
        Attempt(listener, connection, QStringLiteral("127.0.0.1"), peer.Port(), row.strPath);
        ASSERT_EQ(listener.Count(SSessionEvent::Failure), 1);
        const SSessionEvent& failure = listener.m_events.front();
        EXPECT_EQ(failure.failure, EAmpFailure::CertificateRefused);
        EXPECT_TRUE(failure.strDetail.contains(row.strPath)) << failure.strDetail.toStdString();
        EXPECT_TRUE(failure.strDetail.contains(QLatin1String(row.pszReason))) << failure.strDetail.toStdString();
    }
    EXPECT_EQ(peer.Connections(), 0);
}
