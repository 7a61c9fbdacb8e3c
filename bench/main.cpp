// vedavadod-bench-amp: pushes per second and the latency from the sender's
// write to delivery through the agent's AMP receive path (CAmpConnection up
// to OnPushReceived), beside two readers that only read and acknowledge: one
// on QTcpSocket (QSslSocket over TLS), one on plain blocking POSIX or OpenSSL
// calls (the limit of the machine). All over loopback from the same sender
// thread, for 1 KiB, 64 KiB and 1 MiB pushes and over TLS for 1 KiB and
// 1 MiB, each in several rounds with every thread pinned to one core and
// again unpinned; then per size our path / bare reader and our path / Qt
// reader as min / median / max of the rounds' ratios, and the memory our path
// takes while one 16 MiB push arrives and once it has been idle a while.
//
//   vedavadod-bench-amp [--rounds N]
//   vedavadod-bench-amp --only agent|qt|bare [--tls] [--size BYTES] [--count N] [--pin]
//     one reader once, for counting its syscalls, instructions or allocations
#include "AmpConnection.h"
#include "AmpPackets.h"
#include "AppKeys.h"
#include "BenchSender.h"
#include "Hive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QDir>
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
#include <sched.h>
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

// Reads pushes with QTcpSocket's blocking calls (QSslSocket's with a CA
// file): header, body, acknowledgement.
SResult RunRaw(quint16 nPort, int nCount, const QString& strCaFile = QString())
{
    SResult result;
    QSslSocket socket;
    if (strCaFile.isEmpty()) {
        socket.connectToHost(QHostAddress::LocalHost, nPort);
        if (!socket.waitForConnected(5000))
            return result;
    } else {
        QSslConfiguration configuration = socket.sslConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromPath(strCaFile));
        socket.setSslConfiguration(configuration);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), nPort);
        if (!socket.waitForEncrypted(5000))
            return result;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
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

struct SPeak {
    qint64 nPeakGrowthKiB = -1;  // peak resident set over the resident set before
    qint64 nQuietGrowthKiB = -1; // resident set once quiet, over the one before
    int nQuietSecs = 0;
};

// One push of nSize bytes through the agent's path from a sender that sends
// straight from its own buffer; how much the resident set grows at its peak
// and once the connection has been quiet for a while, in KiB.
SPeak PeakGrowthForOnePush(int nSize)
{
    SPeak peak;
    const int nListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    if (::bind(nListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(nListen, 1) != 0
        || ::getsockname(nListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        ::close(nListen);
        return peak;
    }
    const QByteArray push = BuildAmpPushHeader(0, static_cast<DWORD>(nSize), 0, "big") + QByteArray(nSize, 'b');
    int nSenderFd = -1;
    std::thread sender([nListen, &push, &nSenderFd] {
        const int fd = ::accept(nListen, nullptr, nullptr);
        if (fd < 0)
            return;
        nSenderFd = fd;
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
    // The acknowledgement goes out, then the connection stays open and quiet
    // (the sender holds it) while the agent may let go of what it kept.
    sender.join();
    peak.nQuietSecs = 2 * AMP_BODY_KEEP_MS / 1000 + 1;
    QEventLoop quiet;
    QTimer::singleShot(peak.nQuietSecs * 1000, &quiet, &QEventLoop::quit);
    quiet.exec();
    const qint64 nQuiet = StatusKiB("VmRSS:");
    connection.Close();
    if (nSenderFd >= 0)
        ::close(nSenderFd);
    ::close(nListen);
    if (listener.m_result.nPushes == 1) {
        peak.nPeakGrowthKiB = nPeak - nBefore;
        peak.nQuietGrowthKiB = nQuiet - nBefore;
    }
    return peak;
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

// Every thread of the process (the sender's included) onto the cores of mask.
void SetAffinity(const cpu_set_t& mask)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& strTid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ::sched_setaffinity(static_cast<pid_t>(strTid.toInt()), sizeof mask, &mask);
}

// Core 1 when the process may use it, else the first it may use.
cpu_set_t OneCore(const cpu_set_t& allowed)
{
    int nCore = CPU_ISSET(1, &allowed) ? 1 : 0;
    while (nCore < CPU_SETSIZE && !CPU_ISSET(nCore, &allowed))
        ++nCore;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(nCore, &mask);
    return mask;
}

enum EReader { Agent, QtReader, Bare, ReaderCount };
const char* const g_apszReaders[ReaderCount] = {"CAmpConnection", "Qt reader", "bare reader"};

struct SBench {
    CBenchSender* pSender;
    quint16 nPort;
    QString strCaFile; // TLS when not empty
};

SResult RunReader(const SBench& bench, EReader reader, int nSize, int nCount)
{
    QMetaObject::invokeMethod(bench.pSender, "Prepare", Qt::BlockingQueuedConnection, Q_ARG(int, nCount), Q_ARG(int, nSize));
    SAmpTlsOptions tls;
    tls.bEnabled = !bench.strCaFile.isEmpty();
    tls.strCaFile = bench.strCaFile;
    switch (reader) {
    case Agent: return RunAgent(bench.nPort, nCount, tls);
    case QtReader: return RunRaw(bench.nPort, nCount, bench.strCaFile);
    default: return tls.bEnabled ? RunBareTls(bench.nPort, nCount, bench.strCaFile) : RunBare(bench.nPort, nCount);
    }
}

struct SSpread {
    double fMin = 0, fMedian = 0, fMax = 0;
};

SSpread Spread(std::vector<double> values)
{
    SSpread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    spread.fMin = values.front();
    spread.fMax = values.back();
    const size_t n = values.size();
    spread.fMedian = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return spread;
}

// One path (size, plain or TLS) in one affinity: the three readers in each
// round, the order turned by one each round so that none is always first.
struct SPathRounds {
    std::vector<double> perReader[ReaderCount]; // pushes/s per round
    std::vector<double> latencyMedianUs[ReaderCount];
    std::vector<double> ratioBare, ratioQt; // ours / other, per round
};

SPathRounds RunRounds(const SBench& bench, int nSize, int nCount, int nRounds, const char* pszLabel)
{
    SPathRounds rounds;
    for (int nRound = 0; nRound < nRounds; ++nRound) {
        double afRate[ReaderCount] = {};
        for (int i = 0; i < ReaderCount; ++i) {
            const auto reader = static_cast<EReader>((i + nRound) % ReaderCount);
            const SResult result = RunReader(bench, reader, nSize, nCount);
            afRate[reader] = result.nPushes == nCount ? PushesPerSecond(result) : 0.0;
            rounds.perReader[reader].push_back(afRate[reader]);
            rounds.latencyMedianUs[reader].push_back(PercentileUs(result.latenciesNs, 0.5));
        }
        if (afRate[Bare] > 0)
            rounds.ratioBare.push_back(afRate[Agent] / afRate[Bare]);
        if (afRate[QtReader] > 0)
            rounds.ratioQt.push_back(afRate[Agent] / afRate[QtReader]);
    }
    std::printf("%-10s %8d B", pszLabel, nSize);
    for (int i = 0; i < ReaderCount; ++i) {
        const SSpread rate = Spread(rounds.perReader[i]);
        std::printf("  %s %.0f/%.0f/%.0f pushes/s (latency median %.1f us)", g_apszReaders[i], rate.fMin, rate.fMedian,
                    rate.fMax, Spread(rounds.latencyMedianUs[i]).fMedian);
    }
    std::printf("\n");
    std::fflush(stdout);
    return rounds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("VEDAVADOD_USER_HIVE", dir.filePath(QStringLiteral("user.hive")).toUtf8());
    qputenv("VEDAVADOD_MACHINE_HIVE", dir.filePath(QStringLiteral("machine.hive")).toUtf8());
    OpenAppKeys();

    const QStringList args = app.arguments();
    const auto option = [&](const char* pszName, int nDefault) {
        const qsizetype i = args.indexOf(QLatin1String(pszName));
        return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : nDefault;
    };
    const int nRounds = std::max(1, option("--rounds", 5));
    const qsizetype nOnly = args.indexOf(QStringLiteral("--only"));
    const bool bTls = args.contains(QStringLiteral("--tls"));

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof allowed, &allowed);

    QThread senderThread;
    CBenchSender sender;
    QThread tlsThread;
    CBenchSender tlsSender;
    SBench plain {&sender, 0, QString()};
    SBench tls {&tlsSender, 0, QString()};
    sender.moveToThread(&senderThread);
    senderThread.start();
    QMetaObject::invokeMethod(&sender, &CBenchSender::Listen, Qt::BlockingQueuedConnection, &plain.nPort);
    // Counting one plain reader makes no certificates: the openssl runs would count too.
    const bool bCertificates = (nOnly < 0 || bTls) && MakeCertificates(dir.path());
    if (bCertificates) {
        tlsSender.UseTls(dir.filePath(QStringLiteral("server.pem")), dir.filePath(QStringLiteral("server.key")));
        tlsSender.moveToThread(&tlsThread);
        tlsThread.start();
        QMetaObject::invokeMethod(&tlsSender, &CBenchSender::Listen, Qt::BlockingQueuedConnection, &tls.nPort);
        tls.strCaFile = dir.filePath(QStringLiteral("ca.pem"));
    }
    const auto stop = [&] {
        senderThread.quit();
        senderThread.wait();
        tlsThread.quit();
        tlsThread.wait();
        CloseAppKeys();
    };

    if (nOnly >= 0 && nOnly + 1 < args.size()) {
        // One reader once: what strace -c, perf stat or heaptrack count is its own.
        const QString strReader = args[nOnly + 1];
        const EReader reader = strReader == QLatin1String("agent") ? Agent : strReader == QLatin1String("qt") ? QtReader : Bare;
        const int nSize = option("--size", 1024);
        const int nCount = option("--count", 20000);
        if (args.contains(QStringLiteral("--pin")))
            SetAffinity(OneCore(allowed));
        if (bTls && !bCertificates) {
            std::printf("over TLS: no openssl command to make certificates with\n");
            stop();
            return 1;
        }
        Print(g_apszReaders[reader], nSize, RunReader(bTls ? tls : plain, reader, nSize, nCount));
        stop();
        return 0;
    }

    const struct {
        bool bTls;
        int nSize;
        int nCount;
    } paths[] = {{false, 1024, 20000}, {false, 64 * 1024, 5000}, {false, 1024 * 1024, 1000},
                 {true, 1024, 20000},  {true, 1024 * 1024, 500}};
    const char* const apszAffinity[] = {"pinned", "unpinned"};
    std::vector<SPathRounds> results[2];
    std::printf("%d rounds; pushes/s as min/median/max of the rounds; pinned: every thread on one core\n", nRounds);
    for (int nAffinity = 0; nAffinity < 2; ++nAffinity) {
        SetAffinity(nAffinity == 0 ? OneCore(allowed) : allowed);
        std::printf("\n%s\n", apszAffinity[nAffinity]);
        for (const auto& path : paths) {
            if (path.bTls && !bCertificates) {
                results[nAffinity].emplace_back();
                continue;
            }
            results[nAffinity].push_back(
                RunRounds(path.bTls ? tls : plain, path.nSize, path.nCount, nRounds, path.bTls ? "TLS" : "plain TCP"));
        }
    }
    SetAffinity(allowed);
    if (!bCertificates)
        std::printf("\nover TLS: no openssl command to make certificates with\n");

    std::printf("\nour path / bare reader and our path / Qt reader (pushes/s, min / median / max of %d rounds)\n", nRounds);
    std::printf("%-10s %10s  %-26s %-26s %-26s %-26s\n", "path", "push", "pinned: / bare", "pinned: / Qt", "unpinned: / bare",
                "unpinned: / Qt");
    for (size_t i = 0; i < std::size(paths); ++i) {
        std::printf("%-10s %8d B", paths[i].bTls ? "TLS" : "plain TCP", paths[i].nSize);
        for (const auto& affinity : results) {
            for (const std::vector<double>* pRatios : {&affinity[i].ratioBare, &affinity[i].ratioQt}) {
                const SSpread spread = Spread(*pRatios);
                std::printf("  %5.2f / %5.2f / %5.2f     ", spread.fMin, spread.fMedian, spread.fMax);
            }
        }
        std::printf("\n");
    }
    std::fflush(stdout);

    const SPeak peak = PeakGrowthForOnePush(16 * 1024 * 1024);
    std::printf("\npeak resident set growth while one 16 MiB push arrives through our path: %lld KiB (the body: 16384 KiB)\n",
                static_cast<long long>(peak.nPeakGrowthKiB));
    std::printf("resident set growth once the connection has been quiet for %d s: %lld KiB\n", peak.nQuietSecs,
                static_cast<long long>(peak.nQuietGrowthKiB));
    std::fflush(stdout);
    stop();
    return 0;
}
