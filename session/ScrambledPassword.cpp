/*
 * Turns a password into a fixed 44-character text. The bytes are padded to a 32-byte block from a
 * generator seeded by their checksum. Every byte is then masked with a key from that checksum and
 * with its own index, and the block is Base64-encoded. The constructor does all of this, so the
 * result is ready once the object exists.
 */
#include "ScrambledPassword.h"

#include "AnsiCodec.h"

#include <cstring>

CScrambledPassword::CScrambledPassword(const QByteArray& plain)
{
    // The plain copy ends at the first NUL and holds at most 255 bytes.
    const qsizetype nLength = std::min<qsizetype>(qstrnlen(plain.constData(), plain.size()), 255);
    std::memcpy(m_szPlain, plain.constData(), static_cast<size_t>(nLength));
    m_szPlain[nLength] = '\0';
    m_nPlainLength = static_cast<LONG>(nLength);
    Scramble();
}

CScrambledPassword::CScrambledPassword(const QString& strPlain)
    : CScrambledPassword(ToAnsi(strPlain))
{
}

void CScrambledPassword::MakeBlock(const QByteArray& plain, BYTE block[32])
{
    const int n = static_cast<int>(plain.size());

    // Checksum over every byte, bytes taken as signed, modulo 65536.
    DWORD nSum = 0;
    for (int i = 0; i < n; ++i)
        nSum += static_cast<DWORD>(static_cast<int>(static_cast<signed char>(plain[i])) * i);
    nSum &= 0xFFFF;

    BYTE work[256] = {};
    std::memcpy(work, plain.constData(), static_cast<size_t>(std::min(n, 255)));

    CGenerator generator(nSum);
    // Only a password shorter than 32 bytes is padded, and each pad byte is a generator value
    // modulo 255, so 0 to 254. Bytes past the 32nd never reach the block, though they still count
    // in the checksum.
    for (int i = n; i < 32; ++i)
        work[i] = static_cast<BYTE>(generator.Next() % 255);

    const BYTE nKey = static_cast<BYTE>(((nSum & 0xFF) + (nSum >> 8)) & 0xFF);
    for (int i = 0; i < 32; ++i)
        block[i] = static_cast<BYTE>(work[i] ^ nKey ^ i);
}

char CScrambledPassword::Base64Char(BYTE nSixBits)
{
    static const char s_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return s_alphabet[nSixBits & 0x3F];
}

QByteArray CScrambledPassword::Base64Encode(const BYTE* pData, int nLength)
{
    QByteArray out;
    // 32 input bytes give ten full groups (40 characters) and a two-byte rest (three characters
    // plus '='), 44 characters in all.
    out.reserve((nLength + 2) / 3 * 4);
    int i = 0;
    for (; i + 3 <= nLength; i += 3) {
        const DWORD n = (DWORD(pData[i]) << 16) | (DWORD(pData[i + 1]) << 8) | pData[i + 2];
        out += Base64Char(BYTE(n >> 18));
        out += Base64Char(BYTE(n >> 12));
        out += Base64Char(BYTE(n >> 6));
        out += Base64Char(BYTE(n));
    }
    if (nLength - i == 2) {
        const DWORD n = (DWORD(pData[i]) << 16) | (DWORD(pData[i + 1]) << 8);
        out += Base64Char(BYTE(n >> 18));
        out += Base64Char(BYTE(n >> 12));
        out += Base64Char(BYTE(n >> 6));
        out += '=';
    } else if (nLength - i == 1) {
        const DWORD n = DWORD(pData[i]) << 16;
        out += Base64Char(BYTE(n >> 18));
        out += Base64Char(BYTE(n >> 12));
        out += "==";
    }
    return out;
}

void CScrambledPassword::Scramble()
{
    BYTE block[32];
    MakeBlock(QByteArray(m_szPlain, m_nPlainLength), block);
    const QByteArray text = Base64Encode(block, 32);
    std::memcpy(m_szScrambled, text.constData(), static_cast<size_t>(text.size()));
    m_szScrambled[text.size()] = '\0';
}
