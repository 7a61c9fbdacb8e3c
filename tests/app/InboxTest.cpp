// The inbox model: each PSN's entries kept apart in the store, opened and
// cleared entries gone for good, and entries the store cannot take kept in
// memory until it can.
#include "Inbox.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString A = QStringLiteral("1000001");
const QString B = QStringLiteral("1000002");

QString Titles(const CInbox& inbox)
{
    QStringList titles;
    for (const auto& pItem : inbox.Items())
        titles << pItem->m_strTitle;
    return titles.join(QLatin1Char(' '));
}

QString StoreDir(const CTestEnvironment& env) { return env.StateHome() + QStringLiteral("/vedavadod"); }

// Makes the store's folder read-only and back: a read-only bind mount in a
// mount namespace of this thread for root (whom modes do not stop), the
// modes for anybody else.
class CReadOnlyFolder {
public:
    explicit CReadOnlyFolder(const QString& strDir) : m_native(QFile::encodeName(strDir)) {}
    ~CReadOnlyFolder() { MakeWritable(); }
    // An empty text when it worked, else why not.
    QString MakeReadOnly()
    {
        if (::geteuid() != 0) {
            ::chmod((m_native + "/inbox.db").constData(), 0400);
            ::chmod(m_native.constData(), 0500);
            m_bChmod = true;
            return QString();
        }
        if (!m_bNamespace) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            m_bNamespace = true;
        }
        if (::mount(m_native.constData(), m_native.constData(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, m_native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return QStringLiteral("no read-only bind mount: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        m_bMounted = true;
        return QString();
    }
    void MakeWritable()
    {
        if (m_bChmod) {
            ::chmod(m_native.constData(), 0700);
            ::chmod((m_native + "/inbox.db").constData(), 0600);
            m_bChmod = false;
        }
        if (m_bMounted) {
            ::umount2(m_native.constData(), MNT_DETACH);
            m_bMounted = false;
        }
    }

private:
    QByteArray m_native;
    bool m_bChmod = false;
    bool m_bNamespace = false;
    bool m_bMounted = false;
};
} // namespace

TEST(Inbox, EachPsnKeepsItsEntriesAndOpenedOrClearedOnesGoForGood)
{
    CTestEnvironment env;
    {
        CInbox inbox;
        inbox.ShowPsn(A);
        inbox.Add(QStringLiteral("A1"), "one");
        inbox.Add(QStringLiteral("A2"), QByteArray("t\0wo", 4));
        inbox.Add(QStringLiteral("A3"), "three");
        inbox.ShowPsn(B);
        EXPECT_EQ(inbox.Size(), 0u);
        inbox.Add(QStringLiteral("B1"), "bee");
        inbox.ShowPsn(A);
        EXPECT_EQ(Titles(inbox), QStringLiteral("A1 A2 A3"));
        inbox.Take(0); // opened
    }
    CInbox inbox;
    inbox.ShowPsn(A);
    ASSERT_EQ(Titles(inbox), QStringLiteral("A2 A3"));
    EXPECT_TRUE(inbox.Items()[0]->m_strContent.isEmpty()); // on disk only
    EXPECT_LE(inbox.Items()[0]->m_timeArrived, inbox.Items()[1]->m_timeArrived);
    EXPECT_GT(inbox.Items()[0]->m_timeArrived, QDateTime::currentDateTime().addSecs(-60));
    QByteArray content;
    ASSERT_TRUE(inbox.ReadContent(0, content));
    EXPECT_EQ(content, QByteArray("t\0wo", 4));
    inbox.Clear();
    EXPECT_EQ(inbox.Size(), 0u);
    inbox.ShowPsn(B);
    EXPECT_EQ(Titles(inbox), QStringLiteral("B1"));
    inbox.ShowPsn(A);
    EXPECT_EQ(inbox.Size(), 0u);
}

// A read-only (or full) file system: the store is no damaged file, what it
// holds comes back, new pages wait in memory, and the next arrival after the
// file system came back stores them all.
TEST(Inbox, EntriesTheStoreCannotTakeWaitInMemoryAndAreStoredLater)
{
    CTestEnvironment env;
    {
        CInbox inbox;
        inbox.ShowPsn(A);
        inbox.Add(QStringLiteral("One"), "1");
    }
    CReadOnlyFolder folder(StoreDir(env));
    const QString strWhy = folder.MakeReadOnly();
    if (!strWhy.isEmpty())
        GTEST_SKIP() << strWhy.toStdString();
    {
        CInbox inbox;
        inbox.ShowPsn(A);
        ASSERT_EQ(Titles(inbox), QStringLiteral("One"));
        inbox.Add(QStringLiteral("Two"), "2");
        ASSERT_EQ(Titles(inbox), QStringLiteral("One Two"));
        EXPECT_LT(inbox.Items()[1]->m_nStoreId, 0);
        QByteArray content;
        ASSERT_TRUE(inbox.ReadContent(1, content));
        EXPECT_EQ(content, QByteArray("2"));
        EXPECT_EQ(inbox.StorePending(), 1);

        folder.MakeWritable();
        inbox.Add(QStringLiteral("Three"), "3");
        EXPECT_EQ(inbox.StorePending(), 0);
        for (const auto& pItem : inbox.Items())
            EXPECT_GE(pItem->m_nStoreId, 0) << pItem->m_strTitle.toStdString();
    }
    EXPECT_TRUE(QDir(StoreDir(env)).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
    CInbox inbox;
    inbox.ShowPsn(A);
    EXPECT_EQ(Titles(inbox), QStringLiteral("One Two Three"));
    QByteArray content;
    ASSERT_TRUE(inbox.ReadContent(1, content));
    EXPECT_EQ(content, QByteArray("2"));
}

// Entries waiting in memory stay with their PSN while another PSN is shown
// (a mistyped login, say): they come back with their PSN, are stored with it
// once the store takes them again, and are counted until then.
TEST(Inbox, EntriesWaitingInMemoryStayWithTheirPsn)
{
    CTestEnvironment env;
    {
        CInbox inbox;
        inbox.ShowPsn(A);
        inbox.Add(QStringLiteral("Stored"), "0");
    }
    CReadOnlyFolder folder(StoreDir(env));
    const QString strWhy = folder.MakeReadOnly();
    if (!strWhy.isEmpty())
        GTEST_SKIP() << strWhy.toStdString();
    CInbox inbox;
    inbox.ShowPsn(A);
    for (const char* pszTitle : {"One", "Two", "Three"})
        inbox.Add(QString::fromLatin1(pszTitle), QByteArray(pszTitle));
    inbox.ShowPsn(B);
    EXPECT_EQ(inbox.Size(), 0u);
    EXPECT_EQ(inbox.StorePending(), 3); // what an exit would report
    inbox.ShowPsn(A);
    ASSERT_EQ(Titles(inbox), QStringLiteral("Stored One Two Three"));
    QByteArray content;
    ASSERT_TRUE(inbox.ReadContent(2, content));
    EXPECT_EQ(content, QByteArray("Two"));

    // Stored while B is shown, they come back from the store.
    inbox.ShowPsn(B);
    folder.MakeWritable();
    inbox.Add(QStringLiteral("B1"), "b");
    EXPECT_EQ(inbox.StorePending(), 0);
    CInbox later;
    later.ShowPsn(A);
    EXPECT_EQ(Titles(later), QStringLiteral("Stored One Two Three"));
    later.ShowPsn(B);
    EXPECT_EQ(Titles(later), QStringLiteral("B1"));
}
