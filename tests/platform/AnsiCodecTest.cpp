// Bytes of the ANSI code page and back: every byte of the default code page
// decodes, the five it leaves unassigned as Latin-1; another code page is
// named by the environment.
#include "AnsiCodec.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(AnsiCodec, DefaultCodePageDecodesEveryByte)
{
    struct SCase {
        QByteArray bytes;
        QString strText;
    } cases[] = {
        {QByteArray("caf\xE9"), QStringLiteral("caf\u00E9")},
        {QByteArray("\x80 \x9F"), QStringLiteral("\u20AC \u0178")},
        {QByteArray("\x81\x8D\x8F\x90\x9D"), QStringLiteral("\u0081\u008D\u008F\u0090\u009D")},
        {QByteArray("\x93quoted\x94 \x85"), QStringLiteral("\u201Cquoted\u201D \u2026")},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(FromCp1252(c.bytes), c.strText);
        EXPECT_EQ(FromAnsi(c.bytes), c.strText);
    }
    EXPECT_EQ(ToAnsi(QStringLiteral("\u20AC caf\u00E9 \u4E2D")), QByteArray("\x80 caf\xE9 ?"));
}

TEST(AnsiCodec, AnotherCodePageFromTheEnvironment)
{
    CTestEnvironment env;
    env.Set("VEDAVADOD_CODEPAGE", "ISO-8859-15");
    EXPECT_EQ(FromAnsi(QByteArray("\xA4")), QStringLiteral("\u20AC"));
    EXPECT_EQ(ToAnsi(QStringLiteral("\u20AC")), QByteArray("\xA4"));
}
