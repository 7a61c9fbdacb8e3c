/*
 * Tests the agent window's browser launching and inbox menu against a stub browser that records
 * each run's argument count, arguments, working directory and document content. Each test
 * registers a browser path (or none), sets InstantMode where it matters, and pushes pages through
 * OnPush. The window then either keeps a page in its inbox or writes it to a private document
 * folder and starts the browser on that file. Message boxes the window would show are captured in
 * m_world.boxes, and the tray icon ID is read through m_world. The last tests age files with
 * utimensat and plant symbolic links to check how old documents are removed and how a linked
 * document folder is refused.
 */
#include "AgentWndFixture.h"
#include "BrowserLauncher.h"
#include "StubBrowser.h"
#include "Hive.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <fcntl.h>

namespace {
// Each test starts with PSN 4711 registered and the window created, so pushes and menu commands
// reach a live window.
class AgentInbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AddPsn(QStringLiteral("4711"))); // no wizard, and no saved login: the dialog is cancelled
        ASSERT_TRUE(m_world.pWnd->Create());
    }
    CTestAgentWnd& Wnd() { return *m_world.pWnd; }
    // Hands a page to the window exactly as an arriving push would be; the window's current
    // InstantMode decides whether it is kept or opened.
    void Push(const char* pszTitle, const QByteArray& content)
    {
        Wnd().OnPush(QString::fromLatin1(pszTitle), content);
    }
    // Owns the test environment, the window, the recorded message boxes and the icon lookup shared
    // by every test here.
    SAgentWorld m_world;
};
} // namespace

TEST_F(AgentInbox, BrowserGetsTheDocumentAsOneArgumentInTheAgentsDirectory)
{
    CStubBrowser browser(m_world.env.Dir());
    ASSERT_TRUE(RegisterBrowser(browser.Path()));
    // A blank in the temporary path must not split the argument.
    const QString strSpaced = m_world.env.Dir() + QStringLiteral("/run dir");
    QDir().mkpath(strSpaced);
    // Runtime directories are owner-only (mode 0700), so the spaced folder is given the same mode
    // before it is set as XDG_RUNTIME_DIR.
    QFile::setPermissions(strSpaced, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", strSpaced.toUtf8());

    // 17 bytes: "<wml>" 5, NUL 1, "tail" 4, 0xff 1, "</wml>" 6; the explicit size keeps every byte
    // after the NUL.
    const QByteArray content("<wml>\0tail\xff</wml>", 17);
    ASSERT_EQ(Wnd().OpenInBrowser(reinterpret_cast<const BYTE*>(content.constData()), static_cast<DWORD>(content.size())), 0u);
    EXPECT_EQ(browser.Record(0, "argc"), QByteArray("1"));
    const QString strArg = QString::fromUtf8(browser.Record(0, "arg1"));
    EXPECT_TRUE(strArg.startsWith(strSpaced + QStringLiteral("/vedavadod-documents/~PA"))) << strArg.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/~PA[0-9a-f]{4,}\\.tmp\\.wml$")).match(strArg).hasMatch()) << strArg.toStdString();
    EXPECT_EQ(browser.Record(0, "content"), content);
    // The written document must be readable by neither group nor others.
    EXPECT_EQ(QFileInfo(strArg).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo::exists(strArg.chopped(4))); // the empty .tmp stays beside it
    // The browser runs with the application's own directory as its working directory, whatever the
    // test's current directory is.
    EXPECT_EQ(QString::fromUtf8(browser.Record(0, "cwd")).trimmed(), QCoreApplication::applicationDirPath());

    // "Open Tavelo": no argument at all.
    Wnd().OnOpenBrowser();
    EXPECT_EQ(browser.Record(1, "argc"), QByteArray("0"));
    // Two documents never share a file.
    ASSERT_EQ(Wnd().OpenInBrowser(reinterpret_cast<const BYTE*>("x"), 1), 0u);
    EXPECT_NE(browser.Record(2, "arg1"), strArg.toUtf8());
    // Successful starts put up no message box.
    EXPECT_TRUE(m_world.boxes.m_calls.empty());
}

TEST_F(AgentInbox, MissingRegistrationAndMissingProgramAreReported)
{
    // With no browser registered, the result is 0xFFFFFFFF and an exclamation box follows.
    EXPECT_EQ(Wnd().LaunchBrowser(QString()), 0xFFFFFFFFu);
    ASSERT_EQ(m_world.boxes.m_calls.size(), 1u);
    EXPECT_EQ(m_world.boxes.m_calls[0].strText, QStringLiteral("Tavelo was not found on this computer."));
    // MB_ICONMASK isolates the icon bits from the box type.
    EXPECT_EQ(m_world.boxes.m_calls[0].nType & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));

    ASSERT_TRUE(RegisterBrowser(m_world.env.Dir() + QStringLiteral("/no such browser")));
    // A registered but missing program yields errno 2, the "(0x2)" shown in the box text, with a
    // stop icon instead.
    EXPECT_EQ(Wnd().LaunchBrowser(QStringLiteral("a b")), 2u);
    ASSERT_EQ(m_world.boxes.m_calls.size(), 2u);
    EXPECT_EQ(m_world.boxes.m_calls[1].strText,
              QStringLiteral("The Tavelo could not be launched because of this error:\nNo such file or directory (0x2)"));
    EXPECT_EQ(m_world.boxes.m_calls[1].nType & MB_ICONMASK, UINT(MB_ICONSTOP));
}

TEST_F(AgentInbox, EntriesListNewestFirstAndOpeningTheMiddleOneShiftsIds)
{
    CStubBrowser browser(m_world.env.Dir());
    ASSERT_TRUE(RegisterBrowser(browser.Path()));
    // InstantMode 0 keeps each push in the inbox instead of opening it.
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    Push("Alpha", "a");
    Push("Beta", QByteArray("b\0b", 3));
    Push("Gamma", "g");
    ASSERT_EQ(Wnd().Inbox().size(), 3u);
    EXPECT_EQ(m_world.IconId(), 2304u); // not connected, inbox not empty
    // "%H:%M" renders as five characters, e.g. "09:05", so mid(5) leaves the separator and the
    // title.
    EXPECT_EQ(Wnd().Inbox()[0]->MenuText(QStringLiteral("%H:%M")).mid(5), QStringLiteral(" Alpha"));

    Wnd().OnInboxItem(ID_INBOX_FIRST + 1); // Beta
    EXPECT_EQ(browser.Record(0, "content"), QByteArray("b\0b", 3));
    ASSERT_EQ(Wnd().Inbox().size(), 2u);
    EXPECT_EQ(Wnd().Inbox()[0]->m_strTitle, QStringLiteral("Alpha"));
    EXPECT_EQ(Wnd().Inbox()[1]->m_strTitle, QStringLiteral("Gamma"));

    Wnd().OnInboxItem(ID_INBOX_FIRST + 2); // beyond the end: ignored
    EXPECT_EQ(Wnd().Inbox().size(), 2u);
    // With Beta gone, index 1 now names Gamma: menu IDs follow list positions, not entries.
    Wnd().OnInboxItem(ID_INBOX_FIRST + 1); // Gamma now has 15001
    EXPECT_EQ(browser.Record(1, "content"), QByteArray("g"));
    Wnd().ClearInbox();
    EXPECT_TRUE(Wnd().Inbox().empty());
    // Emptying the inbox changes the icon away from the 2304 shown while entries waited.
    EXPECT_EQ(m_world.IconId(), 106u);
}

TEST_F(AgentInbox, EachStartUsesTheBrowserRegisteredAtThatMoment)
{
    // Two browsers whose paths have the same length, registered in turn
    // faster than the file system's clock ticks: every start sees the change.
    QDir().mkpath(m_world.env.Dir() + QStringLiteral("/a"));
    QDir().mkpath(m_world.env.Dir() + QStringLiteral("/b"));
    CStubBrowser first(m_world.env.Dir() + QStringLiteral("/a"));
    CStubBrowser second(m_world.env.Dir() + QStringLiteral("/b"));
    ASSERT_TRUE(RegisterBrowser(first.Path()));
    ASSERT_EQ(Wnd().OpenInBrowser(reinterpret_cast<const BYTE*>("1"), 1), 0u);
    ASSERT_TRUE(RegisterBrowser(second.Path()));
    ASSERT_EQ(Wnd().OpenInBrowser(reinterpret_cast<const BYTE*>("2"), 1), 0u);
    ASSERT_TRUE(RegisterBrowser(first.Path()));
    ASSERT_EQ(Wnd().OpenInBrowser(reinterpret_cast<const BYTE*>("3"), 1), 0u);
    EXPECT_EQ(first.Record(0, "content"), QByteArray("1"));
    EXPECT_EQ(second.Record(0, "content"), QByteArray("2"));
    EXPECT_EQ(first.Record(1, "content"), QByteArray("3"));
    // The second browser ran only for document "2"; the third open went back to the first.
    EXPECT_EQ(second.Runs(), 1);

    // A registration removed is noticed as well.
    CRegKey key;
    // The registration lives under the App Paths key of LocalMachine; deleting its Tavelo.exe
    // subkey unregisters the browser.
    ASSERT_EQ(key.Open(EHiveRoot::LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths"),
                       KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    ASSERT_EQ(key.DeleteSubKeyTree(QStringLiteral("Tavelo.exe")), ERROR_SUCCESS);
    // The next start sees the missing registration and reports not found, as with none registered.
    EXPECT_EQ(Wnd().LaunchBrowser(QString()), 0xFFFFFFFFu);
}

TEST_F(AgentInbox, EachPushFollowsTheModeSetAtThatMoment)
{
    CStubBrowser browser(m_world.env.Dir());
    ASSERT_TRUE(RegisterBrowser(browser.Path()));
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    Push("Kept", "k");
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 1, TRUE));
    Push("Opened", "o");
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    Push("Kept again", "k2");
    ASSERT_EQ(Wnd().Inbox().size(), 2u);
    EXPECT_EQ(Wnd().Inbox()[0]->m_strTitle, QStringLiteral("Kept"));
    EXPECT_EQ(Wnd().Inbox()[1]->m_strTitle, QStringLiteral("Kept again"));
    EXPECT_EQ(browser.Record(0, "content"), QByteArray("o"));
    // Only the push made while InstantMode was 1 started the browser.
    EXPECT_EQ(browser.Runs(), 1);
}

TEST_F(AgentInbox, NothingIsLostWhenTheBrowserCannotBeStarted)
{
    // Instant mode (the default) with no browser registered: the push is kept.
    Push("Kept", QByteArray("\0body", 5));
    ASSERT_EQ(Wnd().Inbox().size(), 1u);
    QByteArray content;
    ASSERT_TRUE(Wnd().ReadInboxContent(*Wnd().Inbox()[0], content));
    EXPECT_EQ(content, QByteArray("\0body", 5));
    // The user is told after the push has been dealt with, not inside it.
    EXPECT_TRUE(m_world.boxes.m_calls.empty());
    // WaitUntil lets the window report later, once the push has been handled.
    ASSERT_TRUE(WaitUntil([&] { return !m_world.boxes.m_calls.empty(); }));
    EXPECT_EQ(m_world.boxes.m_calls[0].strText, QStringLiteral("Tavelo was not found on this computer."));

    // Opening it fails the same way: the entry stays for another try.
    Wnd().OnInboxItem(ID_INBOX_FIRST);
    EXPECT_EQ(Wnd().Inbox().size(), 1u);

    CStubBrowser browser(m_world.env.Dir());
    ASSERT_TRUE(RegisterBrowser(browser.Path()));
    // With a browser now registered, the same command opens the entry and removes it.
    Wnd().OnInboxItem(ID_INBOX_FIRST);
    EXPECT_TRUE(Wnd().Inbox().empty());
    EXPECT_EQ(browser.Record(0, "content"), QByteArray("\0body", 5));
}

// Past the menu's 2,049 commands the newest entries are the ones listed: the
// last command opens the newest, the first the oldest listed.
TEST_F(AgentInbox, EntriesPastTheMenuRangeListTheNewest)
{
    CStubBrowser browser(m_world.env.Dir());
    ASSERT_TRUE(RegisterBrowser(browser.Path()));
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    // Contents "0" to "2050": 2,051 entries, two more than the menu holds, so "0" and "1" are not
    // listed.
    for (int i = 0; i < 2051; ++i)
        Push("x", QByteArray::number(i));
    Wnd().OnInboxItem(ID_INBOX_LAST);
    EXPECT_EQ(Wnd().Inbox().size(), 2050u);
    // The last command maps to the newest entry, "2050".
    EXPECT_EQ(browser.Record(0, "content"), QByteArray("2050"));
    // 2,050 left: the listed ones are entries 1 to 2049.
    Wnd().OnInboxItem(ID_INBOX_FIRST);
    EXPECT_EQ(Wnd().Inbox().size(), 2049u);
    // Of "0" to "2049", the listed 2,049 are "1" to "2049", so the first command opens "1".
    EXPECT_EQ(browser.Record(1, "content"), QByteArray("1"));
}

namespace {
// Sets a file's (or a link's own) modification time nSecs into the past.
bool Age(const QString& strPath, qint64 nSecs)
{
    const qint64 nWhen = QDateTime::currentSecsSinceEpoch() - nSecs;
    // The first timespec sets access time, the second modification time; AT_SYMLINK_NOFOLLOW
    // changes a link's own times, not its target's.
    const struct timespec times[2] = {{static_cast<time_t>(nWhen), 0}, {static_cast<time_t>(nWhen), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(strPath).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

// The documents live in a private folder of their own; the ones the browser
// has long read go at the next start, links planted there are removed
// without touching what they point to.
TEST_F(AgentInbox, DocumentFolderIsPrivateAndOldDocumentsGoAtStart)
{
    CStubBrowser browser(m_world.env.Dir());
    ASSERT_TRUE(RegisterBrowser(browser.Path()));
    const QString strDir = m_world.env.RuntimeDir() + QStringLiteral("/vedavadod-documents");
    // The document folder sits under the runtime directory.
    EXPECT_EQ(BrowserDocumentDir(), strDir);
    ASSERT_EQ(Wnd().OpenInBrowser(reinterpret_cast<const BYTE*>("new"), 3), 0u);
    const QString strFresh = QString::fromUtf8(browser.Record(0, "arg1"));
    EXPECT_EQ(QFileInfo(strFresh).absolutePath(), strDir);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(strDir).constData(), &st), 0);
    // lstat reads the folder itself, not anything a link would lead to: owner-only 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(QFile::encodeName(strFresh).constData(), &st), 0);
    // Each document is owner read/write only, 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const QString strOld = strDir + QStringLiteral("/~PA1234.tmp.wml");
    const QString strYoung = strDir + QStringLiteral("/~PA5678.tmp.wml");
    const QString strVictim = m_world.env.Dir() + QStringLiteral("/victim");
    const QString strLink = strDir + QStringLiteral("/~PAabcd.tmp.wml");
    ASSERT_TRUE(WriteFile(strOld, "old"));
    ASSERT_TRUE(WriteFile(strYoung, "young"));
    ASSERT_TRUE(WriteFile(strVictim, "victim"));
    ASSERT_TRUE(QFile::link(strVictim, strLink));
    ASSERT_TRUE(Age(strOld, 25 * 3600));
    // 25 hours removed, 23 hours kept: the age limit lies between them.
    ASSERT_TRUE(Age(strYoung, 23 * 3600));
    ASSERT_TRUE(Age(strVictim, 48 * 3600));
    // Both the link and its target look old, so only link handling decides the outcome.
    ASSERT_TRUE(Age(strLink, 48 * 3600));

    RemoveOldBrowserDocuments();
    EXPECT_FALSE(QFileInfo::exists(strOld));
    EXPECT_TRUE(QFileInfo::exists(strYoung));
    EXPECT_TRUE(QFileInfo::exists(strFresh));
    // No link remains at the planted name.
    EXPECT_FALSE(QFileInfo(strLink).isSymLink());
    QFile victim(strVictim);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    // The target keeps its content: removal took the link, not what it pointed to.
    EXPECT_EQ(victim.readAll(), QByteArray("victim"));
}

// A link in place of the folder is refused: nothing is written through it.
TEST_F(AgentInbox, LinkInPlaceOfTheDocumentFolderIsRefused)
{
    CStubBrowser browser(m_world.env.Dir());
    ASSERT_TRUE(RegisterBrowser(browser.Path()));
    const QString strElsewhere = m_world.env.Dir() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(strElsewhere));
    // The link takes the document folder's path before any document is written.
    ASSERT_TRUE(QFile::link(strElsewhere, BrowserDocumentDir()));
    // The open fails with ELOOP and writes nothing to the link's target.
    EXPECT_EQ(Wnd().OpenInBrowser(reinterpret_cast<const BYTE*>("x"), 1), DWORD(ELOOP));
    EXPECT_TRUE(QDir(strElsewhere).isEmpty());
    // The target is made owner-only like a proper document folder, so the cleanup has nothing but
    // the link to object to.
    ASSERT_TRUE(QFile::setPermissions(strElsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    RemoveOldBrowserDocuments();
    // The cleanup leaves the link itself in place and does not reach through it.
    EXPECT_TRUE(QFileInfo(BrowserDocumentDir()).isSymLink());
}
