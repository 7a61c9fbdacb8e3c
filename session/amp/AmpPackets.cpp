/*
 * Encodes and decodes the fixed-size AMP messages. Each builder starts from a zero-filled
 * QByteArray of the message's size and writes fields at fixed offsets; each parser reads them back
 * from a caller's buffer of at least that size. Integers go through the little-endian helpers, and
 * floats travel as their 32-bit patterns.
 */
#include "AmpPackets.h"

#include <QtEndian>
#include <cstring>

DWORD AmpGetDword(const BYTE* p)
{
    // qFromLittleEndian reads byte by byte, so p needs no particular alignment and the result is
    // the same on any host byte order.
    return qFromLittleEndian<quint32>(p);
}

void AmpPutDword(BYTE* p, DWORD nValue)
{
    qToLittleEndian<quint32>(nValue, p);
}

float AmpGetFloat(const BYTE* p)
{
    const DWORD nBits = AmpGetDword(p);
    // memcpy carries the bit pattern over without type punning; for example, bits 0x3F800000 come
    // out as 1.0f.
    float f;
    std::memcpy(&f, &nBits, sizeof f);
    return f;
}

void AmpPutFloat(BYTE* p, float fValue)
{
    DWORD nBits;
    std::memcpy(&nBits, &fValue, sizeof nBits);
    AmpPutDword(p, nBits);
}

namespace {

BYTE* Bytes(QByteArray& a) { return reinterpret_cast<BYTE*>(a.data()); }

// Copies text into a zero-filled field, leaving room for the NUL.
void PutText(BYTE* pField, DWORD nFieldSize, const QByteArray& text)
{
    // At most nFieldSize - 1 bytes are copied, so the last byte keeps the zero the builder's
    // packet was filled with; for example, a 20-byte PSN in the 17-byte field keeps 16 bytes.
    const qsizetype n = qMin<qsizetype>(text.size(), nFieldSize - 1);
    std::memcpy(pField, text.constData(), static_cast<size_t>(n));
}

QByteArray GetText(const BYTE* pField, DWORD nFieldSize)
{
    const void* pNul = std::memchr(pField, 0, nFieldSize);
    // Without a NUL the whole field is taken, so an unterminated PSN comes back with all 17 bytes.
    const size_t n = pNul ? static_cast<size_t>(static_cast<const BYTE*>(pNul) - pField) : nFieldSize;
    return QByteArray(reinterpret_cast<const char*>(pField), static_cast<qsizetype>(n));
}

} // namespace

QByteArray BuildAmpLogin(const QByteArray& psn, const QByteArray& scrambledPassword)
{
    QByteArray packet(AMP_LOGIN_SIZE, '\0');
    BYTE* p = Bytes(packet);
    AmpPutDword(p, AMP_LOGIN);
    // The version occupies bytes 4 and 5, just ahead of the PSN field at offset 6.
    p[4] = AMP_VERSION_MAJOR;
    p[5] = AMP_VERSION_MINOR;
    PutText(p + AMP_LOGIN_PSN_OFFSET, AMP_LOGIN_PSN_FIELD, psn);
    PutText(p + AMP_LOGIN_PASSWORD_OFFSET, AMP_LOGIN_PASSWORD_FIELD, scrambledPassword);
    return packet;
}

QByteArray BuildAmpLogout(DWORD nSessionId)
{
    QByteArray packet(AMP_LOGOUT_SIZE, '\0');
    AmpPutDword(Bytes(packet), AMP_LOGOUT);
    AmpPutDword(Bytes(packet) + 4, nSessionId);
    return packet;
}

QByteArray BuildAmpAck()
{
    QByteArray packet(AMP_ACK_SIZE, '\0');
    // Only the type is written; bytes 4 to 7 stay zero.
    AmpPutDword(Bytes(packet), AMP_PUSH_ACK);
    return packet;
}

SAmpLogin ParseAmpLogin(const BYTE* p)
{
    SAmpLogin login;
    login.nType = AmpGetDword(p);
    login.nVersionMajor = p[4];
    login.nVersionMinor = p[5];
    login.psn = GetText(p + AMP_LOGIN_PSN_OFFSET, AMP_LOGIN_PSN_FIELD);
    login.password = GetText(p + AMP_LOGIN_PASSWORD_OFFSET, AMP_LOGIN_PASSWORD_FIELD);
    return login;
}

SAmpLoginReply ParseAmpLoginReply(const BYTE* p)
{
    SAmpLoginReply reply;
    // The result is read unsigned and reinterpreted as LONG, so a value above 0x7FFFFFFF comes out
    // negative.
    reply.nResult = static_cast<LONG>(AmpGetDword(p));
    reply.nSessionId = AmpGetDword(p + 4);
    reply.fLatitude = AmpGetFloat(p + 8);
    reply.fLongitude = AmpGetFloat(p + 12);
    return reply;
}

QByteArray BuildAmpLoginReply(const SAmpLoginReply& reply)
{
    QByteArray packet(AMP_LOGIN_REPLY_SIZE, '\0');
    BYTE* p = Bytes(packet);
    AmpPutDword(p, static_cast<DWORD>(reply.nResult));
    AmpPutDword(p + 4, reply.nSessionId);
    AmpPutFloat(p + 8, reply.fLatitude);
    AmpPutFloat(p + 12, reply.fLongitude);
    return packet;
}

LONG ParseAmpLogoutReply(const BYTE* p)
{
    return static_cast<LONG>(AmpGetDword(p));
}

QByteArray BuildAmpLogoutReply(LONG nResult)
{
    QByteArray packet(AMP_LOGOUT_REPLY_SIZE, '\0');
    AmpPutDword(Bytes(packet), static_cast<DWORD>(nResult));
    return packet;
}

SAmpPushHeader ParseAmpPushHeader(const BYTE* p)
{
    SAmpPushHeader header;
    header.nField0 = AmpGetDword(p);
    header.nLength = AmpGetDword(p + 4);
    header.nField8 = AmpGetDword(p + 8);
    // The title points into the caller's buffer and is usable as a C string only when
    // bTitleTerminated is set.
    header.pszTitle = reinterpret_cast<const char*>(p + AMP_PUSH_TITLE_OFFSET);
    header.bTitleTerminated = std::memchr(p + AMP_PUSH_TITLE_OFFSET, 0, AMP_PUSH_TITLE_FIELD) != nullptr;
    return header;
}

QByteArray BuildAmpPushHeader(DWORD nField0, DWORD nLength, DWORD nField8, const QByteArray& title)
{
    QByteArray packet(AMP_PUSH_HEADER_SIZE, '\0');
    BYTE* p = Bytes(packet);
    AmpPutDword(p, nField0);
    AmpPutDword(p + 4, nLength);
    AmpPutDword(p + 8, nField8);
    PutText(p + AMP_PUSH_TITLE_OFFSET, AMP_PUSH_TITLE_FIELD, title);
    return packet;
}
