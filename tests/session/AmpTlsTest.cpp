// The push connection and the account services over TLS, against the
// reference server with certificates made by the test: verified ones log in,
// refused ones end the attempt with their reason and stop the agent's own
// attempts, and nothing of the login crosses the wire in the clear.
#include "AmpConnection.h"
#include "AmpSession.h"
#include "AmpTestSupport.h"
#include "FakeSessionClock.h"
#include "FormSession.h"
#include "Scrambled.h"
#include "ServiceUrls.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The one account the test servers are started with; the wire checks look for its Latin-1 bytes.
const QString kPsn = QStringLiteral("4711");
const QString kHost = QStringLiteral("127.0.0.1");

// Starts the reference server with that account and the given certificate and key, so its AMP port
// answers with TLS.
QStringList TlsServerArgs(const CTestCertificates::SServer& server)
{
    return {QStringLiteral("--account"), kPsn + QStringLiteral(":secret"), QStringLiteral("--tls-cert"), server.strCertFile,
            QStringLiteral("--tls-key"), server.strKeyFile};
}

// A relay between the agent and the server that keeps what the agent sent,
// as a capture of the wire would.
class CRelay {
public:
    // Listens on a loopback port the system picks (0). For each agent it accepts, it opens one
    // connection to the target and forwards both ways.
    explicit CRelay(quint16 nTarget) : m_nTarget(nTarget)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // A single newConnection signal can cover several pending connections, so all of them
            // are drained.
            while (QTcpSocket* pAgent = m_server.nextPendingConnection()) {
                ++m_nConnections;
                // The server-side socket is a child of the agent socket, so deleting the agent
                // socket also deletes it.
                auto* pServer = new QTcpSocket(pAgent);
                pServer->connectToHost(QHostAddress::LocalHost, m_nTarget);
                QObject::connect(pAgent, &QTcpSocket::readyRead, pAgent, [this, pAgent, pServer] {
                    const QByteArray bytes = pAgent->readAll();
                    // Only the agent's direction is kept: it is what is searched for a PSN or
                    // password sent in the clear.
                    m_fromAgent += bytes;
                    pServer->write(bytes);
                });
                QObject::connect(pServer, &QTcpSocket::readyRead, pAgent, [pAgent, pServer] { pAgent->write(pServer->readAll()); });
                QObject::connect(pServer, &QTcpSocket::disconnected, pAgent, [pAgent] { pAgent->disconnectFromHost(); });
                // When the agent closes, the server side is closed too, and the agent socket is
                // deleted later along with its child.
                QObject::connect(pAgent, &QTcpSocket::disconnected, pAgent, [pAgent, pServer] {
                    pServer->disconnectFromHost();
                    pAgent->deleteLater();
                });
            }
        });
    }
    quint16 Port() const { return m_server.serverPort(); }
    const QByteArray& FromAgent() const { return m_fromAgent; }
    int Connections() const { return m_nConnections; }

private:
    quint16 m_nTarget;
    QTcpServer m_server;
    QByteArray m_fromAgent;
    int m_nConnections = 0;
};

} // namespace

// Each row gets its own server and relay. A row that logs in must also receive a push; a refused
// row must close with exactly one Failure and no Login.
TEST(AmpTls, ThePushConnectionIsVerifiedBeforeTheLoginLeaves)
{
    CTestEnvironment env;
    CTestCertificates pki(env.Dir());
    ASSERT_TRUE(pki.IsValid());
    const struct {
        const char* pszName;
        CTestCertificates::SServer server;
        bool bTrustOurAuthority;
        bool bLogsIn;
        EAmpFailure failure;
        const char* pszReason;
    } rows[] = {
        {"valid for the address", pki.Issue(QStringLiteral("good"), {QStringLiteral("localhost")}, {kHost}), true, true,
         EAmpFailure::CannotConnect, ""},
        {"for another host", pki.Issue(QStringLiteral("other"), {QStringLiteral("other.example")}, {QStringLiteral("127.0.0.2")}),
         true, false, EAmpFailure::CertificateRefused, "mismatch"},
        {"by an unknown authority", pki.Issue(QStringLiteral("stranger"), {}, {kHost}, -1, 30, true), true, false,
         EAmpFailure::CertificateRefused, "unable to get local issuer certificate"},
        {"expired", pki.Issue(QStringLiteral("expired"), {}, {kHost}, -30, -1), true, false, EAmpFailure::CertificateRefused,
         "certificate has expired"},
        {"our authority not trusted (the system's store only)", pki.Issue(QStringLiteral("good2"), {}, {kHost}), false, false,
         EAmpFailure::CertificateRefused, "unable to get local issuer certificate"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszName);
        // An empty certificate path means Issue produced nothing, and the row would pass or fail
        // for the wrong reason.
        ASSERT_FALSE(row.server.strCertFile.isEmpty());
        CDevServer server(TlsServerArgs(row.server));
        ASSERT_TRUE(server.IsRunning()) << server.StartError().toStdString();
        // The agent connects to the relay, not to the server, so every byte it sends is captured.
        CRelay relay(server.AmpPort());
        CRecordingListener listener;
        CAmpConnection connection(&listener);
        SAmpTlsOptions tls;
        tls.bEnabled = true;
        // An empty CA file is the row where the test's own authority is not given to the agent.
        tls.strCaFile = row.bTrustOurAuthority ? pki.CaFile() : QString();
        connection.Connect(kHost, relay.Port(), kPsn, Scrambled(), tls);
        if (row.bLogsIn) {
            ASSERT_TRUE(listener.WaitFor(SSessionEvent::Login, 1, 10000));
            EXPECT_EQ(listener.m_events.back().nResult, 0);
            // A push through the server's admin side, expected to return HTTP 200, shows that the
            // session works after the TLS login.
            ASSERT_EQ(server.Push(kPsn, QStringLiteral("Secret page"), "<wml>inside</wml>"), 200);
            ASSERT_TRUE(listener.WaitFor(SSessionEvent::Push, 1, 10000));
            EXPECT_EQ(listener.m_events.back().content, QByteArray("<wml>inside</wml>"));
        } else {
            // Closed is waited for first, so the Failure recorded before it can be read as the
            // front event.
            ASSERT_TRUE(listener.WaitFor(SSessionEvent::Closed, 1, 10000));
            ASSERT_EQ(listener.Count(SSessionEvent::Failure), 1);
            const SSessionEvent& failure = listener.m_events.front();
            EXPECT_EQ(failure.failure, row.failure);
            EXPECT_TRUE(failure.strDetail.contains(QString::fromLatin1(row.pszReason))) << failure.strDetail.toStdString();
            EXPECT_EQ(listener.Count(SSessionEvent::Login), 0);
        }
        // Whatever happened, the wire never carried the PSN or the password.
        EXPECT_FALSE(relay.FromAgent().isEmpty());
        // Neither the PSN nor the scrambled password may appear in any byte the agent sent,
        // whether the row logged in or was refused.
        EXPECT_FALSE(relay.FromAgent().contains(kPsn.toLatin1()));
        EXPECT_FALSE(relay.FromAgent().contains(Scrambled().toLatin1()));
        connection.Close();
    }
}

// The wrong speaker on either side fails cleanly and at once.
TEST(AmpTls, PlainAndTlsDoNotMix)
{
    CTestEnvironment env;
    CTestCertificates pki(env.Dir());
    {
        SCOPED_TRACE("TLS agent, plain server");
        // A server without --tls-cert, so its AMP port speaks plain.
        CDevServer plain({QStringLiteral("--account"), kPsn + QStringLiteral(":secret")});
        ASSERT_TRUE(plain.IsRunning());
        CRecordingListener listener;
        CAmpConnection connection(&listener);
        SAmpTlsOptions tls;
        tls.bEnabled = true;
        tls.strCaFile = pki.CaFile();
        connection.Connect(kHost, plain.AmpPort(), kPsn, Scrambled(), tls);
        ASSERT_TRUE(listener.WaitFor(SSessionEvent::Closed, 1, 20000));
        ASSERT_EQ(listener.Count(SSessionEvent::Failure), 1);
        // TlsFailed is expected rather than CertificateRefused, which keeps a failed handshake
        // apart from a refused certificate.
        EXPECT_EQ(listener.m_events.front().failure, EAmpFailure::TlsFailed);
        EXPECT_EQ(listener.Count(SSessionEvent::Login), 0);
    }
    {
        SCOPED_TRACE("plain agent, TLS server");
        CDevServer secure(TlsServerArgs(pki.Issue(QStringLiteral("good"), {}, {kHost})));
        ASSERT_TRUE(secure.IsRunning());
        CRecordingListener listener;
        CAmpConnection connection(&listener);
        // No TLS options are passed. Only a close without a login is required here, not a
        // particular failure kind.
        connection.Connect(kHost, secure.AmpPort(), kPsn, Scrambled());
        ASSERT_TRUE(listener.WaitFor(SSessionEvent::Closed, 1, 20000));
        EXPECT_EQ(listener.Count(SSessionEvent::Login), 0);
    }
}

// A server whose certificate turns bad is not tried again and again: the
// agent's own attempt that meets it ends the reconnect, and says why.
TEST(AmpTls, ARefusedCertificateEndsTheReconnect)
{
    CTestEnvironment env;
    CTestCertificates pki(env.Dir());
    // Held by pointer so the first server can be stopped partway through the test with reset.
    auto pServer = std::make_unique<CDevServer>(TlsServerArgs(pki.Issue(QStringLiteral("good"), {}, {kHost})));
    ASSERT_TRUE(pServer->IsRunning());
    // The server source reads nPort when it is called, so assigning it later redirects the next
    // attempt.
    quint16 nPort = pServer->AmpPort(); // where each attempt goes
    CFakeSessionClock clock;
    CAmpSession session;
    session.SetClock(clock);
    session.SetServerSource([&](CAmpSession::SEndpoint& endpoint) {
        endpoint.strHost = kHost;
        endpoint.nPort = nPort;
        endpoint.tls.bEnabled = true;
        endpoint.tls.strCaFile = pki.CaFile();
    });
    session.SetBackoffBase(20);
    QStringList reports;
    int nRetries = 0;
    // Each failure becomes "kind detail" in one string: with the expired certificate it reads as
    // CertificateRefused's number, a space, then "certificate has expired".
    QObject::connect(&session, &CAmpSession::connectFailed,
                     [&](EAmpFailure failure, DWORD, const QString& strDetail) { reports << QString::number(int(failure)) + QLatin1Char(' ') + strDetail; });
    QObject::connect(&session, &CAmpSession::reconnectScheduled, [&](int) { ++nRetries; });
    session.Login(kPsn, Scrambled());
    // IsConnected returns a BOOL, so it is compared with TRUE.
    ASSERT_TRUE(WaitUntil([&] { return session.IsConnected() == TRUE; }, 10000));

    // The server comes back with an expired certificate (on a port of its
    // own: the one before may be anyone's once free).
    pServer.reset();
    CDevServer expired;
    ASSERT_TRUE(expired.Start(TlsServerArgs(pki.Issue(QStringLiteral("expired"), {}, {kHost}, -30, -1))));
    // The source must point at the new port before the reconnect wait is fired.
    nPort = expired.AmpPort();
    // The agent's waits are on the test's clock: each passes at once.
    ASSERT_TRUE(WaitUntil([&] {
        // Each pass fires the next due timer while a reconnect is waiting, so the backoff costs no
        // real time. It stops at the first failure report.
        if (session.IsReconnectWaiting())
            clock.FireNext();
        return !reports.isEmpty();
    }, 20000));
    // Losing the first server adds no report: the first report is already the expired certificate,
    // and the last check makes it the only one.
    EXPECT_EQ(reports[0], QStringLiteral("%1 certificate has expired").arg(int(EAmpFailure::CertificateRefused)));
    // Kept so that any reconnect scheduled after the refusal shows up as a larger count.
    const int nRetriesThen = nRetries;
    // Nothing follows: the session has stopped and none of its timers runs.
    ASSERT_TRUE(WaitUntil([&] { return session.State() == EAmpSessionState::LoggedOut; }));
    // Pending events run first, so the checks below see anything the refusal could still start.
    ASSERT_TRUE(RunUntilIdle());
    // -1 means no timer is due on the fake clock, so no retry is pending.
    EXPECT_EQ(clock.NextDueInMs(), -1);
    EXPECT_EQ(nRetries, nRetriesThen);
    EXPECT_EQ(session.State(), EAmpSessionState::LoggedOut);
    EXPECT_EQ(reports.size(), 1);
}

// The account services over https: verified against the CA file, refused
// without it, with the reason in the error.
TEST(AmpTls, HttpsServicesAreVerifiedAgainstTheSameTrust)
{
    CTestEnvironment env;
    CTestCertificates pki(env.Dir());
    CDevServer server(TlsServerArgs(pki.Issue(QStringLiteral("good"), {QStringLiteral("localhost")}, {kHost})));
    ASSERT_TRUE(server.IsRunning());
    SParsedUrl url;
    // The service URL the server gives out must be https, since the server was started with a
    // certificate.
    ASSERT_TRUE(ParseServiceUrl(server.ServiceUrl(QStringLiteral("Password")), url));
    EXPECT_EQ(url.strScheme, QStringLiteral("https"));
    const QByteArray body = "PSN=4711&oldpassword=x&newpassword=y&newplainpassword=z";
    {
        CFormSession session(QStringLiteral("Tavelo Veda Vadod\\1.1"));
        // With the test's authority as CA file, the post verifies and the server replies "0".
        session.SetCaFile(pki.CaFile());
        SHttpFormResult result;
        EXPECT_TRUE(session.PostForm(url, body, 1, result)) << result.strError.toStdString();
        EXPECT_EQ(result.reply, QByteArray("0"));
    }
    {
        // No CA file is set here, so the test's authority is unknown: the post fails and the error
        // mentions the certificate.
        CFormSession session(QStringLiteral("Tavelo Veda Vadod\\1.1"));
        SHttpFormResult result;
        EXPECT_FALSE(session.PostForm(url, body, 1, result));
        EXPECT_TRUE(result.strError.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << result.strError.toStdString();
    }
}
