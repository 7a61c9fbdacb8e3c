// The profile functions' buffer rules, on INI files of our own.
#include "IniProfile.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test writes its own profile.ini into a temporary directory that is removed with the
// fixture.
class IniProfileTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& text)
    {
        const QString strPath = m_dir.filePath(QStringLiteral("profile.ini"));
        // EXPECT rather than ASSERT: the path is returned either way, and a write failure then
        // shows in the checks that follow.
        EXPECT_TRUE(WriteFileBytes(strPath, text));
        return strPath;
    }

    QTemporaryDir m_dir;
};

} // namespace

// Each name is NUL-terminated and the list ends with a second NUL. The return value counts the
// characters written, excluding that final NUL.
TEST_F(IniProfileTest, SectionNamesAreNulSeparatedAndCutWithTwoNuls)
{
    // "[ bb ]" must come back as "bb": names are trimmed.
    const QString strFile = Write("[a]\r\nk=1\r\n[ bb ]\r\n[ccc]\r\n");
    char buf[32];
    // The 'X' fill shows which bytes the call wrote.
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(GetPrivateProfileSectionNames(buf, sizeof buf, strFile), 9u);
    EXPECT_EQ(QByteArray(buf, 10), QByteArray("a\0bb\0ccc\0\0", 10));

    std::memset(buf, 'X', sizeof buf);
    // With 8 bytes: "a\0bb\0c" takes 6, then two NULs fill it; byte 8 stays 'X'.
    EXPECT_EQ(GetPrivateProfileSectionNames(buf, 8, strFile), 6u) << "size - 2 tells a full buffer";
    EXPECT_EQ(QByteArray(buf, 9), QByteArray("a\0bb\0c\0\0X", 9));

    // A missing file gives 0 and an empty list.
    EXPECT_EQ(GetPrivateProfileSectionNames(buf, sizeof buf, m_dir.filePath(QStringLiteral("missing.ini"))), 0u);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(IniProfileTest, StringsAreTrimmedUnquotedAndCutToTheBuffer)
{
    // Two sections whose names differ only in case, and a value with an unmatched opening quote.
    const QString strFile = Write("[List]\r\nTitle =  Hello World  \r\nQuoted = \"  padded  \"\r\n"
                                  "Half = 'open\r\n[list]\r\nTitle = second section\r\n");
    char buf[16];
    struct SCase {
        const char* pszSection;
        const char* pszKey;
        DWORD nSize;
        const char* pszExpected;
    };
    const SCase cases[] = {
        {"List", "Title", 16, "Hello World"},
        {"LIST", "title", 16, "Hello World"}, // names without regard to case, the first section counts
        {"List", "Quoted", 16, "  padded  "},
        {"List", "Half", 16, "'open"},
        {"List", "Title", 6, "Hello"},        // cut: 5 characters and the NUL
        {"List", "Missing", 16, "dflt"},      // the default without its trailing blanks
        {"Other", "Title", 16, "dflt"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszSection) + "/" + c.pszKey + "/" + std::to_string(c.nSize));
        std::memset(buf, 'X', sizeof buf);
        // The default "dflt  " loses its trailing blanks, so 4 is returned for both missing cases.
        EXPECT_EQ(GetPrivateProfileString(c.pszSection, c.pszKey, "dflt  ", buf, c.nSize, strFile),
                  DWORD(std::strlen(c.pszExpected)));
        EXPECT_STREQ(buf, c.pszExpected);
    }
}
