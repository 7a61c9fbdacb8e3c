// The AMP client's receive path as a whole (CAmpSocket on its transport over a
// real loopback connection; the deep search of the framing itself is fuzz_amp)
// fed by a server whose bytes come from the input, in chunks whose sizes the
// input chooses: each chunk is written, delivered and handled before the next
// one, so every split of every message is reachable. What the client reports
// must not depend on the split: it is compared with a reading of the whole
// byte stream at once.
//
// Input: records of one length byte n and then n + 1 bytes for the wire.
#include "AmpOracle.h"
#include "AmpPackets.h"
#include "AmpSocket.h"
#include "FuzzCheck.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Stands in for the connection manager: the same state moves.
class CRecordingSink : public CAmpSocketSink {
public:
    void OnLoginReply(LONG nResult, float, float) override
    {
        FUZZ_CHECK(!m_bLost);
        m_loginResults.push_back(nResult);
        if (nResult == 0)
            m_pSocket->SetState(AMP_STATE_RECEIVE);
    }
    void OnLogoutReply(LONG) override { std::abort(); } // never asked for
    int OnPushReceived(const char* pszTitle, const BYTE* pContent, DWORD nLength) override
    {
        FUZZ_CHECK(!m_bLost);
        FUZZ_CHECK(std::strlen(pszTitle) < AMP_PUSH_TITLE_FIELD);
        m_pushes.push_back({QByteArray(pszTitle), QByteArray(reinterpret_cast<const char*>(pContent), nLength)});
        m_pSocket->SetState(AMP_STATE_ACK);
        return 0;
    }
    void OnConnectFailed(EAmpFailure, DWORD, const QString&) override { std::abort(); } // the connect was made
    void OnConnectionLost() override
    {
        FUZZ_CHECK(!m_bLost);
        m_bLost = true;
    }

    CAmpSocket* m_pSocket = nullptr;
    std::vector<LONG> m_loginResults;
    std::vector<SPush> m_pushes;
    bool m_bLost = false;
};

// Runs the event loop until nothing is left to do.
void Settle()
{
    QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance();
    for (int nIdle = 0; nIdle < 3;)
        nIdle = pDispatcher->processEvents(QEventLoop::AllEvents) ? 0 : nIdle + 1;
}

// Waits until the peer's kernel has every byte written so far, then lets the
// client read and handle them. A client that has closed (a protocol error)
// leaves bytes unread and resets the connection: they are never taken.
template <class F>
void Deliver(int fd, F&& fnClosed)
{
    for (;;) {
        int nUnsent = 0;
        FUZZ_CHECK(::ioctl(fd, SIOCOUTQ, &nUnsent) == 0);
        Settle();
        if (nUnsent == 0 || fnClosed())
            break;
    }
    Settle();
}

// The server's side is plain POSIX, out of Qt's sight, so nothing but the
// harness reads or closes it.
int g_nListener = -1;
quint16 g_nPort = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    qputenv("VEDAVADOD_MAX_PUSH", QByteArray::number(kMaxPush));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int s_nArgc = 1;
    static char* s_apszArgv[] = {(*pArgv)[0], nullptr};
    new QCoreApplication(s_nArgc, s_apszArgv);
    g_nListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    FUZZ_CHECK(::bind(g_nListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    FUZZ_CHECK(::listen(g_nListener, 4) == 0);
    FUZZ_CHECK(::getsockname(g_nListener, reinterpret_cast<sockaddr*>(&address), &nLength) == 0);
    g_nPort = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CRecordingSink sink;
    auto* pSocket = new CAmpSocket(&sink);
    sink.m_pSocket = pSocket;
    pSocket->Create();
    pSocket->SetCredentials(QStringLiteral("5550100"), QStringLiteral("x"));
    FUZZ_CHECK(!pSocket->ConnectTo(QStringLiteral("127.0.0.1"), g_nPort));
    const int fd = ::accept(g_nListener, nullptr, nullptr);
    FUZZ_CHECK(fd >= 0);
    Settle(); // connect notification, login sent

    QByteArray stream;
    for (size_t i = 0; i < nSize;) {
        const size_t nChunk = std::min<size_t>(size_t(pData[i]) + 1, nSize - i - 1);
        ++i;
        if (nChunk == 0)
            break;
        if (!sink.m_bLost) {
            FUZZ_CHECK(::send(fd, pData + i, nChunk, MSG_NOSIGNAL) == ssize_t(nChunk));
            stream.append(reinterpret_cast<const char*>(pData + i), qsizetype(nChunk));
            Deliver(fd, [&] { return sink.m_bLost; });
        }
        i += nChunk;
    }

    const SExpected expected = ReadWhole(stream);
    FUZZ_CHECK(sink.m_loginResults == expected.loginResults);
    FUZZ_CHECK(sink.m_bLost == expected.bProtocolError);
    FUZZ_CHECK(sink.m_pushes.size() == expected.pushes.size());
    for (size_t i = 0; i < sink.m_pushes.size(); ++i)
        FUZZ_CHECK(sink.m_pushes[i].title == expected.pushes[i].title && sink.m_pushes[i].body == expected.pushes[i].body);

    // The server closes: reported once (unless the client closed already).
    ::shutdown(fd, SHUT_RDWR);
    Deliver(fd, [&] { return sink.m_bLost; });
    FUZZ_CHECK(sink.m_bLost);
    delete pSocket;
    ::close(fd);
    Settle();
    return 0;
}
