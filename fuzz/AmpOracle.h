#pragma once
// What a client that reads an AMP byte stream whole should report: the
// login results until one succeeds, then the pushes, until a broken header.
// Written from the message layouts alone, apart from the reader it checks.
#include "AmpPackets.h"

#include <QByteArray>
#include <vector>

constexpr DWORD kMaxPush = 4096;

struct SPush {
    QByteArray title;
    QByteArray body;
    bool operator==(const SPush&) const = default;
};

struct SExpected {
    std::vector<LONG> loginResults;
    std::vector<SPush> pushes;
    bool bProtocolError = false;
};

inline SExpected ReadWhole(const QByteArray& stream)
{
    SExpected expected;
    qsizetype nPos = 0;
    const auto* p = reinterpret_cast<const BYTE*>(stream.constData());
    bool bLoggedIn = false;
    while (!bLoggedIn && nPos + AMP_LOGIN_REPLY_SIZE <= stream.size()) {
        const SAmpLoginReply reply = ParseAmpLoginReply(p + nPos);
        nPos += AMP_LOGIN_REPLY_SIZE;
        expected.loginResults.push_back(reply.nResult);
        bLoggedIn = reply.nResult == 0;
    }
    while (bLoggedIn && nPos + AMP_PUSH_HEADER_SIZE <= stream.size()) {
        const SAmpPushHeader header = ParseAmpPushHeader(p + nPos);
        if (!header.bTitleTerminated || header.nLength > kMaxPush) {
            expected.bProtocolError = true;
            break;
        }
        if (nPos + AMP_PUSH_HEADER_SIZE + qsizetype(header.nLength) > stream.size())
            break;
        expected.pushes.push_back({QByteArray(header.pszTitle), stream.mid(nPos + AMP_PUSH_HEADER_SIZE, header.nLength)});
        nPos += AMP_PUSH_HEADER_SIZE + header.nLength;
    }
    return expected;
}
