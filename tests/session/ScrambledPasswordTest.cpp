#include "ScrambledPassword.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// Reference model written straight from the rule, with unsigned arithmetic
// kept apart from the implementation's, to cross-check longer inputs.
QString Reference(const QByteArray& p)
{
    int s = 0;
    for (int i = 0; i < p.size(); ++i)
        s = (s + static_cast<signed char>(p[i]) * i) & 0xFFFF;
    unsigned state = static_cast<unsigned>(s);
    QByteArray block(32, '\0');
    for (int i = 0; i < 32; ++i) {
        if (i < p.size()) {
            block[i] = p[i];
        } else {
            state = state * 214013u + 2531011u;
            block[i] = static_cast<char>(((state >> 16) & 0x7FFF) % 255);
        }
    }
    const int k = ((s & 0xFF) + (s >> 8)) & 0xFF;
    for (int i = 0; i < 32; ++i)
        block[i] = static_cast<char>(static_cast<unsigned char>(block[i]) ^ k ^ i);
    return QString::fromLatin1(block.toBase64());
}
} // namespace

TEST(ScrambledPassword, WorkedExample)
{
    EXPECT_EQ(CScrambledPassword(QByteArray("abc")).Text(), QStringLiteral("SEpI2gRH3iTmgpq3NmH1qj/MUrjI9gdA4ZHVNW82AZQ="));
    // Typed text goes through the code page first; plain ASCII is unchanged.
    EXPECT_EQ(CScrambledPassword(QStringLiteral("abc")).Text(), QStringLiteral("SEpI2gRH3iTmgpq3NmH1qj/MUrjI9gdA4ZHVNW82AZQ="));
}

TEST(ScrambledPassword, FirstPaddingByteOfWorkedExample)
{
    BYTE block[32];
    CScrambledPassword::MakeBlock("abc", block);
    // Before the XOR with K = 0x29 and i = 3 the first padding byte is 0xF0.
    EXPECT_EQ(block[3] ^ 0x29 ^ 3, 0xF0);
    EXPECT_EQ(block[0] ^ 0x29, 'a');
}

TEST(ScrambledPassword, VectorsAgainstReferenceModel)
{
    const QByteArray exactly32(32, 'x');
    QByteArray longer = exactly32 + "tail";
    QByteArray high("a\xE0\xFF\x80z");
    const QByteArray cases[] = {QByteArray(), "abc", exactly32, longer, high, QByteArray(255, '\x7f')};
    for (const QByteArray& p : cases) {
        const QString strText = CScrambledPassword(p).Text();
        EXPECT_EQ(strText.size(), 44) << p.toHex().constData();
        EXPECT_EQ(strText, Reference(p)) << p.toHex().constData();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]{43}=$")).match(strText).hasMatch());
    }
}

TEST(ScrambledPassword, BytesBeyond32ChangeTheKey)
{
    const QByteArray base(32, 'q');
    EXPECT_NE(CScrambledPassword(base + "1").Text(), CScrambledPassword(base + "2").Text());
}

TEST(ScrambledPassword, HighBytesCountAsNegative)
{
    // 0xE0 at index 1 contributes -32, not 224: the sum is 0xFFE0 (an unsigned
    // reading would give 0x00E0 and K = 0xE0).
    BYTE block[32];
    CScrambledPassword::MakeBlock(QByteArray("a\xE0"), block);
    // K = 0xE0 + 0xFF = 0xDF.
    EXPECT_EQ(block[0] ^ 0xDF, 'a');
    EXPECT_EQ(block[1] ^ 0xDF ^ 1, 0xE0);
    // The padding is seeded with 0xFFE0 as well: its first value is
    // (0xFFE0 * 214013 + 2531011) >> 16 & 0x7FFF = 0x43BB, 0x43BB % 255 = 0xFE.
    EXPECT_EQ(block[2] ^ 0xDF ^ 2, 0xFE);
}

TEST(ScrambledPassword, EmptyPasswordIsTheSeedZeroSequence)
{
    BYTE block[32];
    CScrambledPassword::MakeBlock(QByteArray(), block);
    // The first values of the generator from seed 0 (38, 7719, 21238, 2437,
    // 8855, 11797, 8365, 32285), each modulo 255, then XOR i (K is 0).
    const BYTE expected[] = {38, 68, 75, 141, 189, 70, 203, 156};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(block[i], expected[i]) << i;
    CScrambledPassword::CGenerator gen(0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(block[i], static_cast<BYTE>((gen.Next() % 255) ^ i)) << i;
}

TEST(ScrambledPassword, NonAsciiTypedTextUsesCp1252Bytes)
{
    // "é" is 0xE9 in CP1252, "€" is 0x80; the UTF-8 bytes would differ.
    EXPECT_EQ(CScrambledPassword(QStringLiteral("p\u00e9\u20ac")).Text(), CScrambledPassword(QByteArray("p\xE9\x80")).Text());
    EXPECT_NE(CScrambledPassword(QStringLiteral("p\u00e9\u20ac")).Text(), CScrambledPassword(QStringLiteral("p\u00e9\u20ac").toUtf8()).Text());
}
