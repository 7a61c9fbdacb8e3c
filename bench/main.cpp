// vedavadod-bench-amp: pushes per second, MiB/s and the latency from the
// sender's write to delivery (median and 99th percentile) through the agent's
// AMP receive path (CAmpConnection up to OnPushReceived), beside two readers that only
// read and acknowledge: one on QTcpSocket, one on plain POSIX recv/send (the
// limit of the machine). All over loopback from the same sender thread. Then
// the ratios of our path to the bare reader, and the memory the agent's path
// takes while one 16 MiB push arrives (peak resident set growth).
#include "AmpConnection.h"
#include "AmpPackets.h"
#include "AppKeys.h"
#include "BenchSender.h"
#include "Hive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QThread>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <QProcess>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTimeLimitMs = 20000;

struct SResult {
    int nPushes = 0;
    qint64 nBytes = 0;
    qint64 nElapsedNs = 0;
    std::vector<qint64> latenciesNs;
};

// The sender's stamp at the start of a body, against the clock now.
void AddLatency(SResult& result, const BYTE* pBody, DWORD nLength)
{
    qint64 nSent = 0;
    if (nLength < sizeof nSent)
        return;
    std::memcpy(&nSent, pBody, sizeof nSent);
    result.latenciesNs.push_back(std::chrono::steady_clock::now().time_since_epoch().count() - nSent);
}

class CCountingListener : public CAmpSessionListener {
public:
    void OnLoginReply(LONG nResult, float, float) override
    {
        if (nResult == 0)
            m_timer.start();
        else
            m_loop.quit();
    }
    void OnLogoutReply(LONG) override {}
    int OnPushReceived(const char*, const BYTE* pContent, DWORD nLength) override
    {
        AddLatency(m_result, pContent, nLength);
        ++m_result.nPushes;
        m_result.nBytes += nLength;
        if (m_result.nPushes == m_nTarget) {
            m_result.nElapsedNs = m_timer.nsecsElapsed();
            m_loop.quit();
        }
        return 0;
    }
    void OnConnectFailed(EAmpFailure, DWORD, const QString&) override {}
    void OnConnectionLost() override { m_loop.quit(); }

    int m_nTarget = 0;
    SResult m_result;
    QElapsedTimer m_timer;
    QEventLoop m_loop;
};

SResult RunAgent(quint16 nPort, int nCount, const SAmpTlsOptions& tls = SAmpTlsOptions())
{
    CCountingListener listener;
    listener.m_nTarget = nCount;
    CAmpConnection connection(&listener);
    connection.Connect(QStringLiteral("127.0.0.1"), nPort, QStringLiteral("bench"), QStringLiteral("x"), tls);
    QTimer::singleShot(kTimeLimitMs, &listener.m_loop, &QEventLoop::quit);
    listener.m_loop.exec();
    connection.GetSocket()->Close();
    return listener.m_result;
}

// Reads pushes with QTcpSocket's blocking calls: header, body, acknowledgement.
SResult RunRaw(quint16 nPort, int nCount)
{
    SResult result;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, nPort);
    if (!socket.waitForConnected(5000))
        return result;
    socket.write(BuildAmpLogin("bench", "x"));
    QByteArray in;
    auto need = [&](qsizetype n) {
        while (in.size() < n) {
            if (!socket.waitForReadyRead(kTimeLimitMs))
                return false;
            in += socket.readAll();
        }
        return true;
    };
    if (!need(AMP_LOGIN_REPLY_SIZE))
        return result;
    in.remove(0, AMP_LOGIN_REPLY_SIZE);
    QElapsedTimer timer;
    timer.start();
    const QByteArray ack = BuildAmpAck();
    while (result.nPushes < nCount) {
        if (!need(AMP_PUSH_HEADER_SIZE))
            break;
        const DWORD nLength = AmpGetDword(reinterpret_cast<const BYTE*>(in.constData()) + 4);
        if (!need(AMP_PUSH_HEADER_SIZE + nLength))
            break;
        AddLatency(result, reinterpret_cast<const BYTE*>(in.constData()) + AMP_PUSH_HEADER_SIZE, nLength);
        in.remove(0, AMP_PUSH_HEADER_SIZE + nLength);
        ++result.nPushes;
        result.nBytes += nLength;
        socket.write(ack);
        socket.flush();
    }
    result.nElapsedNs = timer.nsecsElapsed();
    return result;
}

// A connected loopback socket without Nagle; -1 when the connect failed.
int ConnectLoopback(quint16 nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int nOne = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The bare reader's work on any blocking stream: log in, then read each push
// whole and acknowledge it. fnSend(bytes) and fnRecv(p, n) send and receive
// all or fail.
template <class FSend, class FRecv>
SResult ReadPushes(int nCount, FSend&& fnSend, FRecv&& fnRecv)
{
    SResult result;
    std::vector<char> buffer(AMP_PUSH_HEADER_SIZE);
    if (!fnSend(BuildAmpLogin("bench", "x")) || !fnRecv(buffer.data(), AMP_LOGIN_REPLY_SIZE))
        return result;
    QElapsedTimer timer;
    timer.start();
    const QByteArray ack = BuildAmpAck();
    while (result.nPushes < nCount) {
        if (!fnRecv(buffer.data(), AMP_PUSH_HEADER_SIZE))
            break;
        const DWORD nLength = AmpGetDword(reinterpret_cast<const BYTE*>(buffer.data()) + 4);
        buffer.resize(std::max<size_t>(buffer.size(), nLength));
        if (!fnRecv(buffer.data(), nLength))
            break;
        AddLatency(result, reinterpret_cast<const BYTE*>(buffer.data()), nLength);
        ++result.nPushes;
        result.nBytes += nLength;
        if (!fnSend(ack))
            break;
    }
    result.nElapsedNs = timer.nsecsElapsed();
    return result;
}

// The reader on plain blocking POSIX calls.
SResult RunBare(quint16 nPort, int nCount)
{
    const int fd = ConnectLoopback(nPort);
    if (fd < 0)
        return SResult();
    const SResult result = ReadPushes(
        nCount,
        [fd](const QByteArray& bytes) { return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); },
        [fd](char* p, size_t n) {
            while (n > 0) {
                const ssize_t nRead = ::recv(fd, p, n, 0);
                if (nRead <= 0)
                    return false;
                p += nRead;
                n -= size_t(nRead);
            }
            return true;
        });
    ::close(fd);
    return result;
}

// The same reader over TLS: blocking OpenSSL calls on a plain socket.
SResult RunBareTls(quint16 nPort, int nCount, const QString& strCaFile)
{
    const int fd = ConnectLoopback(nPort);
    if (fd < 0)
        return SResult();
    SSL_CTX* pCtx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(pCtx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_load_verify_locations(pCtx, QFile::encodeName(strCaFile).constData(), nullptr);
    SSL* pSsl = SSL_new(pCtx);
    SResult result;
    if (SSL_set_fd(pSsl, fd) && SSL_connect(pSsl) == 1) {
        result = ReadPushes(
            nCount, [pSsl](const QByteArray& bytes) { return SSL_write(pSsl, bytes.constData(), int(bytes.size())) == bytes.size(); },
            [pSsl](char* p, size_t n) {
                while (n > 0) {
                    size_t nRead = 0;
                    if (SSL_read_ex(pSsl, p, n, &nRead) != 1)
                        return false;
                    p += nRead;
                    n -= nRead;
                }
                return true;
            });
    }
    SSL_free(pSsl);
    SSL_CTX_free(pCtx);
    ::close(fd);
    return result;
}

// A throwaway authority and a certificate for 127.0.0.1, made with the
// openssl command; false when it is not there.
bool MakeCertificates(const QString& strDir)
{
    const auto run = [&](const QStringList& args) {
        QProcess process;
        process.setWorkingDirectory(strDir);
        process.start(QStringLiteral("openssl"), args);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    QFile ext(strDir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") < 0)
        return false;
    ext.close();
    return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1", "-subj",
                "/CN=bench authority", "-keyout", "ca.key", "-out", "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE"})
        && run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                "server.key", "-out", "server.csr"})
        && run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "1",
                "-extfile", "server.ext", "-out", "server.pem"});
}

double PercentileUs(std::vector<qint64> values, double fFraction)
{
    if (values.empty())
        return 0;
    const size_t nIndex = std::min(values.size() - 1, size_t(fFraction * double(values.size())));
    std::nth_element(values.begin(), values.begin() + qsizetype(nIndex), values.end());
    return double(values[nIndex]) / 1000.0;
}

double PushesPerSecond(const SResult& result)
{
    return result.nElapsedNs > 0 ? result.nPushes / (static_cast<double>(result.nElapsedNs) / 1e9) : 0.0;
}

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
qint64 StatusKiB(const char* pszField)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(pszField))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// One push of nSize bytes through the agent's path from a sender that sends
// straight from its own buffer; the growth of the peak resident set over the
// resident set before it, in KiB.
qint64 PeakGrowthForOnePush(int nSize)
{
    const int nListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    if (::bind(nListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(nListen, 1) != 0
        || ::getsockname(nListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        ::close(nListen);
        return -1;
    }
    const QByteArray push = BuildAmpPushHeader(0, static_cast<DWORD>(nSize), 0, "big") + QByteArray(nSize, 'b');
    std::thread sender([nListen, &push] {
        const int fd = ::accept(nListen, nullptr, nullptr);
        if (fd < 0)
            return;
        char login[AMP_LOGIN_SIZE];
        qsizetype nGot = 0;
        while (nGot < qsizetype(sizeof login)) {
            const ssize_t n = ::recv(fd, login + nGot, sizeof login - size_t(nGot), 0);
            if (n <= 0)
                break;
            nGot += n;
        }
        const QByteArray reply = BuildAmpLoginReply(SAmpLoginReply());
        ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        for (qsizetype nSent = 0; nSent < push.size();) {
            const ssize_t n = ::send(fd, push.constData() + nSent, size_t(push.size() - nSent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            nSent += n;
        }
        char ack[AMP_ACK_SIZE];
        ::recv(fd, ack, sizeof ack, MSG_WAITALL);
        ::close(fd);
    });

    // Peak set back to what is resident now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 nBefore = StatusKiB("VmRSS:");
    CCountingListener listener;
    listener.m_nTarget = 1;
    CAmpConnection connection(&listener);
    connection.Connect(QStringLiteral("127.0.0.1"), ntohs(address.sin_port), QStringLiteral("bench"), QStringLiteral("x"));
    QTimer::singleShot(kTimeLimitMs, &listener.m_loop, &QEventLoop::quit);
    listener.m_loop.exec();
    const qint64 nPeak = StatusKiB("VmHWM:");
    // Lets the acknowledgement go out before the connection closes.
    QEventLoop settle;
    QTimer::singleShot(100, &settle, &QEventLoop::quit);
    settle.exec();
    connection.Close();
    sender.join();
    ::close(nListen);
    return listener.m_result.nPushes == 1 ? nPeak - nBefore : -1;
}

void Print(const char* pszReader, int nSize, const SResult& result)
{
    const double fSeconds = static_cast<double>(result.nElapsedNs) / 1e9;
    if (result.nPushes == 0 || fSeconds <= 0) {
        std::printf("%-16s %8d B  failed\n", pszReader, nSize);
        return;
    }
    std::printf("%-16s %8d B  %7d pushes  %8.3f s  %10.0f pushes/s  %8.1f MiB/s  latency median %8.1f us  p99 %8.1f us\n",
                pszReader, nSize, result.nPushes, fSeconds, result.nPushes / fSeconds,
                static_cast<double>(result.nBytes) / (1024.0 * 1024.0) / fSeconds, PercentileUs(result.latenciesNs, 0.5),
                PercentileUs(result.latenciesNs, 0.99));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("VEDAVADOD_USER_HIVE", dir.filePath(QStringLiteral("user.hive")).toUtf8());
    qputenv("VEDAVADOD_MACHINE_HIVE", dir.filePath(QStringLiteral("machine.hive")).toUtf8());
    OpenAppKeys();

    QThread senderThread;
    CBenchSender sender;
    sender.moveToThread(&senderThread);
    senderThread.start();
    quint16 nPort = 0;
    QMetaObject::invokeMethod(&sender, &CBenchSender::Listen, Qt::BlockingQueuedConnection, &nPort);

    CRegKey key;
    key.Create(EHiveRoot::LocalMachine, QStringLiteral("Software\\Ondrix\\VedaVadod\\Settings"));
    key.SetStringValue(QStringLiteral("AMP Server"), QStringLiteral("127.0.0.1:%1").arg(nPort));
    key.Close();

    const struct {
        int nSize;
        int nCount;
    } runs[] = {{1024, 20000}, {64 * 1024, 5000}, {1024 * 1024, 1000}};
    std::vector<std::pair<SResult, SResult>> ours;
    for (const auto& run : runs) {
        SResult results[3];
        for (int nReader = 0; nReader < 3; ++nReader) {
            QMetaObject::invokeMethod(&sender, "Prepare", Qt::BlockingQueuedConnection, Q_ARG(int, run.nCount), Q_ARG(int, run.nSize));
            if (nReader == 0)
                Print("CAmpConnection", run.nSize, results[0] = RunAgent(nPort, run.nCount));
            else if (nReader == 1)
                Print("Qt reader", run.nSize, results[1] = RunRaw(nPort, run.nCount));
            else
                Print("bare reader", run.nSize, results[2] = RunBare(nPort, run.nCount));
        }
        ours.emplace_back(results[0], results[2]);
    }
    std::printf("\nour path / bare reader\n");
    for (size_t i = 0; i < ours.size(); ++i) {
        const SResult& our = ours[i].first;
        const SResult& bare = ours[i].second;
        const double fBare = PushesPerSecond(bare);
        const double fBareMedian = PercentileUs(bare.latenciesNs, 0.5);
        // Same pushes of the same size: the pushes/s ratio is the MiB/s ratio.
        std::printf("%8d B  pushes/s and MiB/s %.2fx   latency median %.2fx\n", runs[i].nSize,
                    fBare > 0 ? PushesPerSecond(our) / fBare : 0.0,
                    fBareMedian > 0 ? PercentileUs(our.latenciesNs, 0.5) / fBareMedian : 0.0);
    }
    // Over TLS: our path against the bare reader over TLS and over plain TCP.
    if (MakeCertificates(dir.path())) {
        QThread tlsThread;
        CBenchSender tlsSender;
        tlsSender.UseTls(dir.filePath(QStringLiteral("server.pem")), dir.filePath(QStringLiteral("server.key")));
        tlsSender.moveToThread(&tlsThread);
        tlsThread.start();
        quint16 nTlsPort = 0;
        QMetaObject::invokeMethod(&tlsSender, &CBenchSender::Listen, Qt::BlockingQueuedConnection, &nTlsPort);
        SAmpTlsOptions tls;
        tls.bEnabled = true;
        tls.strCaFile = dir.filePath(QStringLiteral("ca.pem"));
        std::printf("\nover TLS (plain TCP of the bare reader from above for comparison)\n");
        for (size_t i = 0; i < std::size(runs); i += 2) {
            QMetaObject::invokeMethod(&tlsSender, "Prepare", Qt::BlockingQueuedConnection, Q_ARG(int, runs[i].nCount), Q_ARG(int, runs[i].nSize));
            const SResult our = RunAgent(nTlsPort, runs[i].nCount, tls);
            Print("CAmpConn. TLS", runs[i].nSize, our);
            QMetaObject::invokeMethod(&tlsSender, "Prepare", Qt::BlockingQueuedConnection, Q_ARG(int, runs[i].nCount), Q_ARG(int, runs[i].nSize));
            const SResult bareTls = RunBareTls(nTlsPort, runs[i].nCount, tls.strCaFile);
            Print("bare TLS reader", runs[i].nSize, bareTls);
            const double fBareTls = PushesPerSecond(bareTls);
            const double fBare = PushesPerSecond(ours[i].second);
            std::printf("%8d B  our TLS / bare TLS %.2fx   our TLS / bare plain %.2fx\n", runs[i].nSize,
                        fBareTls > 0 ? PushesPerSecond(our) / fBareTls : 0.0, fBare > 0 ? PushesPerSecond(our) / fBare : 0.0);
        }
        tlsThread.quit();
        tlsThread.wait();
    } else {
        std::printf("\nover TLS: no openssl command to make certificates with\n");
    }

    const qint64 nGrowth = PeakGrowthForOnePush(16 * 1024 * 1024);
    std::printf("\npeak resident set growth while one 16 MiB push arrives through our path: %lld KiB (the body: 16384 KiB)\n",
                static_cast<long long>(nGrowth));
    std::fflush(stdout);

    senderThread.quit();
    senderThread.wait();
    CloseAppKeys();
    return 0;
}
