// Pushes over TLS however the server packs them into records: a push spread
// over several records, the first of them with the login reply, then two
// pushes in the last record (the second is decrypted while the first is with
// the listener, and the descriptor never shows it: nothing follows).
#include "AmpConnection.h"
#include "AmpPackets.h"
#include "AmpTestSupport.h"
#include "LoopbackListener.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A TLS server of the test's own that writes each of its messages with one
// SSL_write (one record up to 16 KiB) and reads the acknowledgements.
class CRecordServer {
public:
    CRecordServer(const CTestCertificates::SServer& server, std::vector<QByteArray> writes, int nAcks)
        : m_writes(std::move(writes))
        , m_nAcks(nAcks)
    {
        m_pCtx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(m_pCtx, QFile::encodeName(server.strCertFile).constData(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_pCtx, QFile::encodeName(server.strKeyFile).constData(), SSL_FILETYPE_PEM);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CRecordServer()
    {
        m_thread.join();
        SSL_CTX_free(m_pCtx);
    }
    quint16 Port() const { return m_listener.Port(); }
    bool Done() const { return m_bDone; }
    QByteArray Received() const { return m_bDone ? m_received : QByteArray(); }

private:
    void Serve()
    {
        const int fd = m_listener.AcceptWithin(10000);
        if (fd >= 0) {
            // Every read waits 10 s at most: a client that answers nothing ends the test.
            const timeval limit {10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* pSsl = SSL_new(m_pCtx);
            SSL_set_fd(pSsl, fd);
            const auto readExactly = [&](qsizetype nSize) {
                QByteArray bytes(nSize, '\0');
                for (qsizetype nDone = 0; nDone < nSize;) {
                    size_t nRead = 0;
                    if (SSL_read_ex(pSsl, bytes.data() + nDone, size_t(nSize - nDone), &nRead) != 1)
                        return false;
                    nDone += qsizetype(nRead);
                }
                m_received += bytes;
                return true;
            };
            bool bOk = SSL_accept(pSsl) == 1 && readExactly(AMP_LOGIN_SIZE);
            for (const QByteArray& write : m_writes) {
                if (bOk)
                    bOk = SSL_write(pSsl, write.constData(), int(write.size())) == int(write.size());
            }
            if (bOk)
                readExactly(qsizetype(m_nAcks) * AMP_ACK_SIZE);
            SSL_free(pSsl);
            ::close(fd);
        }
        ERR_clear_error();
        m_bDone = true;
    }

    std::vector<QByteArray> m_writes;
    int m_nAcks;
    SSL_CTX* m_pCtx = nullptr;
    CLoopbackListener m_listener;
    std::thread m_thread;
    QByteArray m_received;
    std::atomic<bool> m_bDone {false};
};

} // namespace

TEST(AmpTlsRecords, PushesArriveWholeWhateverTheRecordsAndAreEachAcknowledged)
{
    CTestEnvironment env;
    CTestCertificates pki(env.Dir());
    ASSERT_TRUE(pki.IsValid());
    QByteArray big(40000, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    const QByteArray bigPush = Push("Big", big);
    // The large push in pieces of 10,000 bytes, the first after the login
    // reply; the two small ones together at the end.
    std::vector<QByteArray> writes;
    for (qsizetype nPos = 0; nPos < bigPush.size(); nPos += 10000)
        writes.push_back((nPos == 0 ? LoginReply(0, 5) : QByteArray()) + bigPush.mid(nPos, 10000));
    writes.push_back(Push("One", QByteArray(100, '1')) + Push("Two", QByteArray(50, '2')));
    CRecordServer server(pki.Issue(QStringLiteral("records"), {}, {QStringLiteral("127.0.0.1")}), writes, 3);

    CRecordingListener listener;
    CAmpConnection connection(&listener);
    SAmpTlsOptions tls;
    tls.bEnabled = true;
    tls.strCaFile = pki.CaFile();
    connection.Connect(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("4711"), QStringLiteral("x"), tls);

    ASSERT_TRUE(listener.WaitFor(SSessionEvent::Push, 3, 20000));
    ASSERT_EQ(listener.Count(SSessionEvent::Login), 1);
    EXPECT_EQ(listener.m_events[1].title, QByteArray("Big"));
    EXPECT_EQ(listener.m_events[1].content, big);
    EXPECT_EQ(listener.m_events[2].title, QByteArray("One"));
    EXPECT_EQ(listener.m_events[2].content, QByteArray(100, '1'));
    EXPECT_EQ(listener.m_events[3].title, QByteArray("Two"));
    EXPECT_EQ(listener.m_events[3].content, QByteArray(50, '2'));
    ASSERT_TRUE(WaitUntil([&] { return server.Done(); }, 20000));
    EXPECT_EQ(server.Received().mid(AMP_LOGIN_SIZE), BuildAmpAck().repeated(3));
    connection.Close();
}
