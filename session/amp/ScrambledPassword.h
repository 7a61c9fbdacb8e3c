#pragma once
// The 44-character scrambled form of a password: what the push server checks
// at login and what the saved login keeps. Deterministic and keyless; it must
// stay bit-exact, since servers and saved logins compare its output.
#include "WinTypes.h"

#include <QByteArray>
#include <QString>

class CScrambledPassword {
public:
    // From the password's bytes in the ANSI code page (at most 255 bytes are used).
    explicit CScrambledPassword(const QByteArray& plain);
    // From typed text: converted to the ANSI code page first.
    explicit CScrambledPassword(const QString& strPlain);
    virtual ~CScrambledPassword() = default;

    // The scrambled text, always 44 characters.
    QString Text() const { return QString::fromLatin1(m_szScrambled); }

    // The 32-byte block before encoding; the text is its standard Base64.
    static void MakeBlock(const QByteArray& plain, BYTE block[32]);

    // The runtime generator the transformation was defined with, carried here
    // so no global state is involved.
    class CGenerator {
    public:
        explicit CGenerator(DWORD nSeed) : m_nState(nSeed) {}
        int Next()
        {
            m_nState = m_nState * 214013u + 2531011u;
            return static_cast<int>((m_nState >> 16) & 0x7FFF);
        }

    private:
        DWORD m_nState;
    };

private:
    void Scramble();

    char m_szScrambled[255] = {};
    char m_szPlain[256] = {};
    LONG m_nPlainLength = 0;
};
