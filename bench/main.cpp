// vedavadod-bench-amp: pushes per second and MiB/s through the agent's AMP
// receive path (CAmpConnection) beside a minimal reader that only reads and
// acknowledges, both over loopback from the same sender thread.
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
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kTimeLimitMs = 20000;

struct SResult {
    int nPushes = 0;
    qint64 nBytes = 0;
    qint64 nElapsedNs = 0;
};

class CCountingListener : public CAmpSessionListener {
public:
    void OnLoginResult(LONG nResult, float, float) override
    {
        if (nResult == 0)
            m_timer.start();
        else
            m_loop.quit();
    }
    void OnLogoutResult(LONG) override {}
    int OnPush(const char*, const BYTE*, DWORD nLength) override
    {
        ++m_result.nPushes;
        m_result.nBytes += nLength;
        if (m_result.nPushes == m_nTarget) {
            m_result.nElapsedNs = m_timer.nsecsElapsed();
            m_loop.quit();
        }
        return 0;
    }
    void OnSessionClosed() override { m_loop.quit(); }

    int m_nTarget = 0;
    SResult m_result;
    QElapsedTimer m_timer;
    QEventLoop m_loop;
};

SResult RunAgent(int nCount)
{
    CCountingListener listener;
    listener.m_nTarget = nCount;
    CAmpConnection connection(&listener);
    connection.Connect(QStringLiteral("bench"), QStringLiteral("x"));
    QTimer::singleShot(kTimeLimitMs, &listener.m_loop, &QEventLoop::quit);
    listener.m_loop.exec();
    connection.GetSocket()->Close();
    return listener.m_result;
}

// Reads pushes with plain socket calls: header, body, acknowledgement.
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
        in.remove(0, AMP_PUSH_HEADER_SIZE + nLength);
        ++result.nPushes;
        result.nBytes += nLength;
        socket.write(ack);
        socket.flush();
    }
    result.nElapsedNs = timer.nsecsElapsed();
    return result;
}

void Print(const char* pszReader, int nSize, const SResult& result)
{
    const double fSeconds = static_cast<double>(result.nElapsedNs) / 1e9;
    if (result.nPushes == 0 || fSeconds <= 0) {
        std::printf("%-16s %8d B  failed\n", pszReader, nSize);
        return;
    }
    std::printf("%-16s %8d B  %7d pushes  %8.3f s  %10.0f pushes/s  %8.1f MiB/s\n", pszReader, nSize, result.nPushes, fSeconds,
                result.nPushes / fSeconds, static_cast<double>(result.nBytes) / (1024.0 * 1024.0) / fSeconds);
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
    } runs[] = {{1024, 20000}, {1024 * 1024, 1000}};
    for (const auto& run : runs) {
        for (int nReader = 0; nReader < 2; ++nReader) {
            QMetaObject::invokeMethod(&sender, "Prepare", Qt::BlockingQueuedConnection, Q_ARG(int, run.nCount), Q_ARG(int, run.nSize));
            if (nReader == 0)
                Print("CAmpConnection", run.nSize, RunAgent(run.nCount));
            else
                Print("raw reader", run.nSize, RunRaw(nPort, run.nCount));
        }
    }

    senderThread.quit();
    senderThread.wait();
    CloseAppKeys();
    return 0;
}
