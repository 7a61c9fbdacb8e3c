/*
 * Keeps a password, cut at its first NUL and to 255 bytes, beside the Base64 text of a 32-byte
 * block derived from it. The block pads short input from a generator seeded with a checksum, then
 * XORs each byte with a key taken from the checksum and with the byte's index.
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
    // Positions n to 31 are filled only for input shorter than 32 bytes.
    for (int i = n; i < 32; ++i)
        work[i] = static_cast<BYTE>(generator.Next() % 255);

    // Adds the checksum's low and high bytes: 98 gives a key of 98.
    const BYTE nKey = static_cast<BYTE>(((nSum & 0xFF) + (nSum >> 8)) & 0xFF);
    for (int i = 0; i < 32; ++i)
        block[i] = static_cast<BYTE>(work[i] ^ nKey ^ i);
}

void CScrambledPassword::Scramble()
{
    BYTE block[32];
    MakeBlock(QByteArray(m_szPlain, m_nPlainLength), block);
    // The 32 bytes become 44 Base64 characters.
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(block), sizeof block).toBase64();
    std::memcpy(m_szScrambled, text.constData(), static_cast<size_t>(text.size()));
    m_szScrambled[text.size()] = '\0';
}
