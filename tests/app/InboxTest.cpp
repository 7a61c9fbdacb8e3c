// The inbox model: each PSN's entries kept apart in the store, opened and
// cleared entries gone for good, and entries the store cannot take kept in
// memory until it can.
#include "Inbox.h"
#include "StoreFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>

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

// A store holding one entry of A ("Stored") whose folder was then made
// read-only.
class InboxOnReadOnlyStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            CInbox inbox;
            inbox.ShowPsn(A);
            inbox.Add(QStringLiteral("Stored"), "0");
        }
        m_pFolder = std::make_unique<CStoreFolder>(StoreDir(m_env));
        if (const QString strWhy = m_pFolder->MakeReadOnly(); !strWhy.isEmpty())
            GTEST_SKIP() << strWhy.toStdString();
    }

    CTestEnvironment m_env;
    std::unique_ptr<CStoreFolder> m_pFolder;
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
TEST_F(InboxOnReadOnlyStore, EntriesTheStoreCannotTakeWaitInMemoryAndAreStoredLater)
{
    {
        CInbox inbox;
        inbox.ShowPsn(A);
        ASSERT_EQ(Titles(inbox), QStringLiteral("Stored"));
        inbox.Add(QStringLiteral("Two"), "2");
        ASSERT_EQ(Titles(inbox), QStringLiteral("Stored Two"));
        EXPECT_LT(inbox.Items()[1]->m_nStoreId, 0);
        QByteArray content;
        ASSERT_TRUE(inbox.ReadContent(1, content));
        EXPECT_EQ(content, QByteArray("2"));
        EXPECT_EQ(inbox.StorePending(), 1);

        m_pFolder->MakeWritable();
        inbox.Add(QStringLiteral("Three"), "3");
        EXPECT_EQ(inbox.StorePending(), 0);
        for (const auto& pItem : inbox.Items())
            EXPECT_GE(pItem->m_nStoreId, 0) << pItem->m_strTitle.toStdString();
    }
    EXPECT_TRUE(QDir(StoreDir(m_env)).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
    CInbox inbox;
    inbox.ShowPsn(A);
    EXPECT_EQ(Titles(inbox), QStringLiteral("Stored Two Three"));
    QByteArray content;
    ASSERT_TRUE(inbox.ReadContent(1, content));
    EXPECT_EQ(content, QByteArray("2"));
}

// Entries waiting in memory stay with their PSN while another PSN is shown
// (a mistyped login, say): they come back with their PSN, are stored with it
// once the store takes them again, and are counted until then.
TEST_F(InboxOnReadOnlyStore, EntriesWaitingInMemoryStayWithTheirPsn)
{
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
    m_pFolder->MakeWritable();
    inbox.Add(QStringLiteral("B1"), "b");
    EXPECT_EQ(inbox.StorePending(), 0);
    CInbox later;
    later.ShowPsn(A);
    EXPECT_EQ(Titles(later), QStringLiteral("Stored One Two Three"));
    later.ShowPsn(B);
    EXPECT_EQ(Titles(later), QStringLiteral("B1"));
}
