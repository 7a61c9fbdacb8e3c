#include "UrlEncode.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(UrlEncode, FormValues)
{
    const struct {
        const char* pszText; // UTF-8
        const char* pszEncoded;
    } cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"A-Z_a.z!~*'()09", "A-Z_a.z!~*'()09"},
        {"&=%+/", "%26%3D%25%2B%2F"},
        {"\t\n\"#", "%09%0A%22%23"},
        // Two UTF-8 bytes for a character of the code page above 0x7F, three
        // for one that lies above U+07FF (the euro sign is CP1252's 0x80).
        {"\xC3\x9C", "%C3%9C"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
        {"\xE2\x82\xAC", "%E2%82%AC"},
        // Not in the code page: it arrives as '?'.
        {"\xD0\x96", "%3F"},
        // A scrambled password: each +, / and = grows it by two characters.
        {"k+Q2/Zx8pL0aB7+mN3r/T5uV9wX1yZ4cE6gH8jK0mM==", "k%2BQ2%2FZx8pL0aB7%2BmN3r%2FT5uV9wX1yZ4cE6gH8jK0mM%3D%3D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        EXPECT_EQ(UrlEncode(QString::fromUtf8(c.pszText), '%'), QString::fromLatin1(c.pszEncoded));
    }
    EXPECT_EQ(UrlEncode(QStringLiteral("a b&"), '$'), QStringLiteral("a$20b$26"));
    EXPECT_EQ(UrlEncode(QStringLiteral("k+Q2/Zx8pL0aB7+mN3r/T5uV9wX1yZ4cE6gH8jK0mM=="), '%').size(), 56);
}

TEST(UrlEncode, WideToUtf8MeasuresAndFillsWithinTheCapacity)
{
    // 'a', U+00DC (two bytes), U+20AC (three bytes), 'b': seven bytes and the zero.
    const char16_t szText[] = u"a\u00DC\u20ACb";
    const char full[] = "a\xC3\x9C\xE2\x82\xAC" "b";
    const struct {
        UINT nCapacity;
        bool bNullDest;
        bool bResult;
        UINT nWritten; // bytes of full[] expected in the buffer
    } cases[] = {
        {0, true, false, 0},
        {100, true, false, 0},
        {8, false, true, 8}, // the text and its zero
        {7, false, false, 7}, // no room for the zero
        {2, false, false, 2}, // stops inside the second character
        {0, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nCapacity << (c.bNullDest ? " null" : ""));
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        UINT nSize = c.nCapacity;
        char* pResult = WideToUtf8(c.bNullDest ? nullptr : buffer, szText, &nSize);
        EXPECT_EQ(nSize, 8u);
        EXPECT_EQ(pResult, c.bResult ? buffer : nullptr);
        EXPECT_EQ(QByteArray(buffer, c.nWritten), QByteArray(full, c.nWritten));
        EXPECT_EQ(buffer[c.nWritten], '#'); // nothing beyond
    }
}

TEST(UrlEncode, WideToUtf8CodeUnitBoundaries)
{
    const struct {
        const char16_t* pszText;
        QByteArray utf8;
    } cases[] = {
        {u"", QByteArray()},
        {u"\u007F\u0080\u07FF\u0800\uFFFF", QByteArray("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF")},
        // A surrogate pair stays two units of three bytes each.
        {u"\U0001F600", QByteArray("\xED\xA0\xBD\xED\xB8\x80")},
    };
    for (const auto& c : cases) {
        UINT nSize = 0;
        EXPECT_EQ(WideToUtf8(nullptr, c.pszText, &nSize), nullptr);
        ASSERT_EQ(nSize, static_cast<UINT>(c.utf8.size()) + 1);
        std::vector<char> buffer(nSize, '#');
        ASSERT_EQ(WideToUtf8(buffer.data(), c.pszText, &nSize), buffer.data());
        EXPECT_EQ(QByteArray(buffer.data()), c.utf8);
    }
}
