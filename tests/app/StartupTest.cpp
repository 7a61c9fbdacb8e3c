/*
 * Checks startup helpers: splitting the command line into PSN and password, wiping the password
 * out of argv, splitting service URLs, loading the six service URLs from the hive into globals,
 * and turning the build version into product version words. Each URL loading test writes its
 * values under the LocalMachine root inside a CTestEnvironment. It then closes and reopens the app
 * keys and resets the URL globals before loading, so the load sees only that test's values.
 */
#include "AgentApp.h"
#include "AppKeys.h"
#include "CommandLine.h"
#include "Hive.h"
#include "ServiceUrls.h"
#include "TestSupport.h"

#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>

// The line is split at its first blank: the PSN comes before it, and everything after is the
// password, kept verbatim with inner and trailing blanks. With no blank the whole line is the
// password. The "stale" start value shows that the PSN is then overwritten with an empty string.
TEST(CommandLine, SplitAtFirstBlank)
{
    struct {
        const char* pszLine;
        const char* pszPsn;
        const char* pszPassword;
    } const cases[] = {
        {"4711 secret", "4711", "secret"},
        {"4711 my secret  pass ", "4711", "my secret  pass "},
        {"nopsn", "", "nopsn"},
        {" leading", "", "leading"},
        {"4711 ", "4711", ""},
    };
    for (const auto& c : cases) {
        QString strPsn = QStringLiteral("stale");
        QString strPassword;
        SplitCommandLine(QString::fromLatin1(c.pszLine), strPsn, strPassword);
        EXPECT_EQ(strPsn, QString::fromLatin1(c.pszPsn)) << c.pszLine;
        EXPECT_EQ(strPassword, QString::fromLatin1(c.pszPassword)) << c.pszLine;
    }
}

// The arguments are copied into writable buffers because ErasePasswordFromArgv changes them in
// place. Separate password words become empty strings, a joined "4711 my pass" is cut to "4711", a
// lone password is emptied, and a bare program name is left alone.
TEST(CommandLine, PasswordIsWipedFromArguments)
{
    struct {
        std::vector<std::string> args;
        std::vector<std::string> after;
    } const cases[] = {
        {{"vedavadod", "4711", "my", "pass"}, {"vedavadod", "4711", "", ""}},
        {{"vedavadod", "4711 my pass"}, {"vedavadod", "4711"}},
        {{"vedavadod", "onlypassword"}, {"vedavadod", ""}},
        {{"vedavadod"}, {"vedavadod"}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<char>> store;
        std::vector<char*> argv;
        for (const std::string& a : c.args) {
            store.emplace_back(a.begin(), a.end());
            store.back().push_back('\0');
        }
        for (auto& s : store)
            argv.push_back(s.data());
        // Built before the wipe, only to label failures with the original command line.
        const QString strBefore = CommandLineFromArgs(static_cast<int>(argv.size()), argv.data());
        ErasePasswordFromArgv(static_cast<int>(argv.size()), argv.data());
        // Past the remaining text, every byte of the buffer must be NUL, so the password is gone
        // from memory rather than just hidden behind a terminator. For example, "4711 my pass" has
        // 13 bytes; after the cut to "4711", bytes 4 to 12 (nine bytes) must all be zero.
        for (size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_STREQ(argv[i], c.after[i].c_str()) << strBefore.toStdString();
            // Every byte of the original argument area behind the text is NUL.
            EXPECT_TRUE(std::all_of(store[i].begin() + static_cast<std::ptrdiff_t>(std::strlen(argv[i])), store[i].end(), [](char ch) { return ch == '\0'; }));
        }
    }
}

// The scheme is lowercased and the port defaults to 80 or 443 by scheme. An empty path becomes
// "/", and a bare query gets "/" in front. User info is dropped and IPv6 brackets are stripped. A
// URL with no scheme, an empty host or a port above 65535 fails, and every field must then stay
// empty or zero.
TEST(ServiceUrls, SplitLikeTheFrameworkParser)
{
    struct {
        const char* pszUrl;
        BOOL bOk;
        const char* pszScheme;
        const char* pszServer;
        const char* pszObject;
        quint16 nPort;
    } const cases[] = {
        {"http://reg.example.com/cgi/reg.pl?x=1", TRUE, "http", "reg.example.com", "/cgi/reg.pl?x=1", 80},
        {"https://secure.example.com:8443/a", TRUE, "https", "secure.example.com", "/a", 8443},
        {"HTTP://host", TRUE, "http", "host", "/", 80},
        {"http://host?q", TRUE, "http", "host", "/?q", 80},
        {"https://user:pw@host/x", TRUE, "https", "host", "/x", 443},
        {"http://[::1]:9000/p", TRUE, "http", "::1", "/p", 9000},
        {"host/path", FALSE, "", "", "", 0},
        {"http://", FALSE, "", "", "", 0},
        {"http://host:99999/", FALSE, "", "", "", 0},
    };
    for (const auto& c : cases) {
        // A fresh struct per case, so a failing parse is checked to have written nothing.
        SParsedUrl url;
        EXPECT_EQ(ParseServiceUrl(QString::fromLatin1(c.pszUrl), url), c.bOk) << c.pszUrl;
        EXPECT_EQ(url.strScheme, QString::fromLatin1(c.pszScheme)) << c.pszUrl;
        EXPECT_EQ(url.strServer, QString::fromLatin1(c.pszServer)) << c.pszUrl;
        EXPECT_EQ(url.strObject, QString::fromLatin1(c.pszObject)) << c.pszUrl;
        EXPECT_EQ(url.nPort, c.nPort) << c.pszUrl;
    }
}

namespace {
// Writes the first nCount of the six URL values; Geo Information comes last, so a count of 5
// leaves out only that one.
void ProvisionUrls(int nCount)
{
    const std::pair<const char*, const char*> values[] = {
        {"Personal Reg", "http://reg.example.com/personal/reg"},
        {"Nic", "http://nic.example.com/nic?a=1"},
        {"Password", "https://pw.example.com:8443/change"},
        {"Mailer", "http://mail.example.com/send"},
        {"Personal Nic", "http://nic2.example.com:8080/personal/nic"},
        {"Geo Information", "http://geo.example.com/find?q=x"},
    };
    CRegKey key;
    // Being gtest assertions in a void helper, a failure here returns only from the helper, not
    // from the calling test.
    ASSERT_EQ(key.Create(EHiveRoot::LocalMachine, QStringLiteral("Software\\Ondrix\\VedaVadod\\URL")), ERROR_SUCCESS);
    for (int i = 0; i < nCount; ++i)
        ASSERT_EQ(key.SetStringValue(QString::fromLatin1(values[i].first), QString::fromLatin1(values[i].second)), ERROR_SUCCESS);
}
} // namespace

// The personal registration host comes from the "Personal Nic" URL (nic2.example.com), not from
// "Personal Reg", while each object path comes from its own URL. The password URL keeps its scheme
// and port 8443, and the geo URL is kept whole.
TEST(ServiceUrls, AllSixLoadedPersonalHostFromPersonalNic)
{
    CTestEnvironment env;
    ProvisionUrls(6);
    CloseAppKeys();
    OpenAppKeys();
    ResetServiceUrls();
    ASSERT_TRUE(LoadServiceUrls());
    EXPECT_EQ(g_strPersonalRegServer, QStringLiteral("nic2.example.com"));
    EXPECT_EQ(g_strPersonalRegObject, QStringLiteral("/personal/reg"));
    EXPECT_EQ(g_strPersonalNicObject, QStringLiteral("/personal/nic"));
    EXPECT_EQ(g_strNicServer, QStringLiteral("nic.example.com"));
    EXPECT_EQ(g_strNicObject, QStringLiteral("/nic?a=1"));
    EXPECT_EQ(g_strPasswordServer, QStringLiteral("pw.example.com"));
    EXPECT_EQ(g_serviceUrls[URL_PASSWORD].nPort, 8443);
    EXPECT_EQ(g_serviceUrls[URL_PASSWORD].strScheme, QStringLiteral("https"));
    EXPECT_EQ(g_strMailerObject, QStringLiteral("/send"));
    EXPECT_EQ(g_strGeoInformationURL, QStringLiteral("http://geo.example.com/find?q=x"));
}

// With Geo Information absent the load reports failure, yet the mailer URL has already been split,
// so the other URLs are processed before the missing one is noticed.
TEST(ServiceUrls, MissingGeoInformationFailsAfterSplittingTheOthers)
{
    CTestEnvironment env;
    ProvisionUrls(5);
    CloseAppKeys();
    OpenAppKeys();
    ResetServiceUrls();
    EXPECT_FALSE(LoadServiceUrls());
    EXPECT_EQ(g_strMailerServer, QStringLiteral("mail.example.com"));
    EXPECT_TRUE(g_strGeoInformationURL.isEmpty());
}

// The words carry the version this build was made with (the project version
// as text, handed to the tests by the build).
TEST(Startup, ProductVersionWordsAreTheBuildVersion)
{
    const QStringList parts = QStringLiteral(VV_BUILD_VERSION).split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 4) << VV_BUILD_VERSION;
    DWORD dwMS = 0;
    DWORD dwLS = 0;
    ASSERT_TRUE(GetProductVersion(dwMS, dwLS));
    EXPECT_EQ(dwMS >> 16, parts[0].toUInt());
    EXPECT_EQ(dwMS & 0xFFFF, parts[1].toUInt());
    EXPECT_EQ(dwLS >> 16, parts[2].toUInt());
    EXPECT_EQ(dwLS & 0xFFFF, parts[3].toUInt());
}
