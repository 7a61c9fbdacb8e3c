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
    // 0xE0 at index 1 contributes -32, not 224: the signed sum differs.
    const QByteArray p("a\xE0");
    int unsignedSum = 0;
    for (int i = 0; i < p.size(); ++i)
        unsignedSum += static_cast<unsigned char>(p[i]) * i;
    EXPECT_EQ(unsignedSum, 224);
    BYTE block[32];
    CScrambledPassword::MakeBlock(p, block);
    // Signed sum is 0xFFE0: K = 0xE0 + 0xFF = 0xDF.
    EXPECT_EQ(block[0] ^ 0xDF, 'a');
}

TEST(ScrambledPassword, EmptyPasswordIsTheSeedZeroSequence)
{
    BYTE block[32];
    CScrambledPassword::MakeBlock(QByteArray(), block);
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
