// The AMP framing reader in memory, fed in chunks whose sizes the input
// chooses: what it reports must not depend on the split. It is compared with
// the same reader fed the whole stream at once and with an independent
// reading of the stream (AmpOracle.h). No socket: thousands of inputs a second.
//
// Input: records of one length byte n and then n + 1 bytes for the wire.
#include "AmpFrameReader.h"
#include "AmpOracle.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <cstring>

namespace {

struct SReport {
    std::vector<LONG> loginResults;
    std::vector<SPush> pushes;
    bool bProtocolError = false;
};

// Moves the state on as the connection manager does: receiving after a
// successful login, acknowledging each push at once.
struct CAgentSide {
    CAmpFrameReader reader {kMaxPush};
    SReport report;

    CAgentSide() { reader.SetState(AMP_STATE_LOGIN); }

    void Feed(const BYTE* p, size_t nSize)
    {
        if (report.bProtocolError)
            return;
        reader.Feed(p, nSize, [this](const SAmpFrameEvent& event) {
            switch (event.kind) {
            case SAmpFrameEvent::EKind::LoginReply:
                FUZZ_CHECK(report.pushes.empty());
                report.loginResults.push_back(event.login.nResult);
                if (event.login.nResult == 0)
                    reader.SetState(AMP_STATE_RECEIVE);
                break;
            case SAmpFrameEvent::EKind::Push:
                FUZZ_CHECK(std::strlen(event.pszTitle) < AMP_PUSH_TITLE_FIELD);
                FUZZ_CHECK(event.nBodyLength <= kMaxPush);
                report.pushes.push_back({QByteArray(event.pszTitle),
                                         QByteArray(reinterpret_cast<const char*>(event.pBody), event.nBodyLength)});
                reader.SetState(AMP_STATE_ACK);
                reader.ReleaseBody();
                reader.SetState(AMP_STATE_RECEIVE);
                break;
            case SAmpFrameEvent::EKind::ProtocolError:
                report.bProtocolError = true;
                // Refused before anything was allocated for it.
                FUZZ_CHECK(reader.BodyCapacity() == 0);
                break;
            default:
                FUZZ_CHECK(false); // the agent never expects a logout reply here
            }
        });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CAgentSide chunked;
    QByteArray stream;
    for (size_t i = 0; i < nSize;) {
        const size_t nChunk = std::min<size_t>(size_t(pData[i]) + 1, nSize - i - 1);
        ++i;
        if (nChunk == 0)
            break;
        chunked.Feed(pData + i, nChunk);
        stream.append(reinterpret_cast<const char*>(pData + i), qsizetype(nChunk));
        i += nChunk;
    }

    CAgentSide whole;
    whole.Feed(reinterpret_cast<const BYTE*>(stream.constData()), size_t(stream.size()));
    FUZZ_CHECK(chunked.report.loginResults == whole.report.loginResults);
    FUZZ_CHECK(chunked.report.pushes == whole.report.pushes);
    FUZZ_CHECK(chunked.report.bProtocolError == whole.report.bProtocolError);

    const SExpected expected = ReadWhole(stream);
    FUZZ_CHECK(chunked.report.loginResults == expected.loginResults);
    FUZZ_CHECK(chunked.report.pushes == expected.pushes);
    FUZZ_CHECK(chunked.report.bProtocolError == expected.bProtocolError);
    return 0;
}
