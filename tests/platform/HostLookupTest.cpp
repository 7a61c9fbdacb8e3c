// Host names looked up aside from the event loop: answered later through the
// loop, never inside Start, and never after a cancel.
#include "HostLookup.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

TEST(HostLookup, LiteralAddressesNeedNoLookup)
{
    const struct {
        const char* pszHost;
        const char* pszAddress; // nullptr: a name, to be looked up
    } rows[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"[::1]", "::1"},
        {"::1", "::1"},
        {"localhost", nullptr},
        {"push.example", nullptr},
        {"[push.example]", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszHost);
        QHostAddress address;
        EXPECT_EQ(CHostLookup::ParseLiteral(QString::fromLatin1(row.pszHost), address), row.pszAddress != nullptr);
        if (row.pszAddress)
            EXPECT_EQ(address, QHostAddress(QString::fromLatin1(row.pszAddress)));
    }
}

TEST(HostLookup, AnswersLaterThroughTheLoop)
{
    const struct {
        const char* pszHost;
        bool bFound;
    } rows[] = {
        {"localhost", true},
        {"nonexistent.invalid", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszHost);
        CHostLookup lookup;
        int nAnswers = 0;
        QHostAddress found;
        QString strError;
        lookup.Start(QString::fromLatin1(row.pszHost), [&](const QHostAddress& address, const QString& str) {
            ++nAnswers;
            found = address;
            strError = str;
        });
        EXPECT_EQ(nAnswers, 0); // never from inside Start
        ASSERT_TRUE(WaitUntil([&] { return nAnswers > 0; }, 30000));
        EXPECT_EQ(nAnswers, 1);
        EXPECT_EQ(!found.isNull(), row.bFound);
        EXPECT_EQ(strError.isEmpty(), row.bFound) << strError.toStdString();
        if (row.bFound)
            EXPECT_TRUE(found.isLoopback()) << found.toString().toStdString();
    }
}

// A cancelled lookup, a replaced one and one whose owner is gone say nothing.
TEST(HostLookup, NothingIsReportedAfterACancel)
{
    QStringList answers;
    auto pGone = std::make_unique<CHostLookup>();
    pGone->Start(QStringLiteral("localhost"), [&](const QHostAddress&, const QString&) { answers << "gone"; });
    pGone.reset();
    CHostLookup cancelled;
    cancelled.Start(QStringLiteral("localhost"), [&](const QHostAddress&, const QString&) { answers << "cancelled"; });
    cancelled.Cancel();
    CHostLookup replaced;
    replaced.Start(QStringLiteral("localhost"), [&](const QHostAddress&, const QString&) { answers << "first"; });
    replaced.Start(QStringLiteral("localhost"), [&](const QHostAddress&, const QString&) { answers << "second"; });
    ASSERT_TRUE(WaitUntil([&] { return !answers.isEmpty(); }, 30000));
    // Time for the others' answers to come, had they been posted.
    CHostLookup last;
    bool bLast = false;
    last.Start(QStringLiteral("localhost"), [&](const QHostAddress&, const QString&) { bLast = true; });
    ASSERT_TRUE(WaitUntil([&] { return bLast; }, 30000));
    EXPECT_EQ(answers, QStringList {QStringLiteral("second")});
}
