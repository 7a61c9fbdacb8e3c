// What becomes of a push, decided without a window: the inbox, the browser,
// or the inbox after a browser that could not take it.
#include "Inbox.h"
#include "PushDelivery.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

// Each case runs Deliver once against a fresh inbox with a counting browser-start callback, then
// compares outcome, start count, reported error and kept entries.
TEST(PushDelivery, InstantInboxAndFallback)
{
    struct SCase {
        const char* pszName;
        bool bInstant;
        // An error code and whether the user should be told; {0, false} is a successful start.
        SBrowserStart start;        // what the browser start gives
        EPushOutcome outcome;
        int nStarts;                // browser starts asked for
        size_t nKept;
    } cases[] = {
        {"inbox mode", false, {0, false}, EPushOutcome::Kept, 0, 1},
        {"instant, started", true, {0, false}, EPushOutcome::Opened, 1, 0},
        {"instant, no browser", true, {BROWSER_NOT_FOUND, true}, EPushOutcome::KeptAfterFailedStart, 1, 1},
        {"instant, start failed", true, {2, true}, EPushOutcome::KeptAfterFailedStart, 1, 1},
        {"instant, document not written", true, {28, false}, EPushOutcome::KeptAfterFailedStart, 1, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CTestEnvironment env;
        // A new environment and database per case keep each case's entries apart.
        CInbox inbox(env.StateHome() + QStringLiteral("/inbox.db"));
        inbox.ShowPsn(QStringLiteral("4711"));
        int nStarts = 0;
        QByteArray started;
        CPushDelivery delivery(inbox, [&](const QByteArray& content) {
            ++nStarts;
            started = content;
            return c.start;
        });
        QSignalSpy spy(&delivery, &CPushDelivery::delivered);
        const QByteArray page("<wml>\0</wml>", 12);
        // The switches passed in come back in the result; the second one selects instant mode per
        // case.
        const SPushDelivered push = delivery.Deliver(QStringLiteral("Title"), page, {true, c.bInstant});

        EXPECT_EQ(push.m_outcome, c.outcome);
        EXPECT_EQ(nStarts, c.nStarts);
        if (c.nStarts > 0)
            EXPECT_EQ(started, page);
        // Outside instant mode no start happens, so the result carries error 0 and no report
        // whatever the callback would return.
        EXPECT_EQ(push.m_start.m_nError, c.bInstant ? c.start.m_nError : 0u);
        EXPECT_EQ(push.m_start.m_bReport, c.bInstant && c.start.m_bReport);
        EXPECT_TRUE(push.m_switches.m_bSound);
        // The delivered signal fires exactly once per push, whatever the outcome.
        EXPECT_EQ(spy.count(), 1);
        ASSERT_EQ(inbox.Size(), c.nKept);
        if (c.nKept == 1) {
            QByteArray kept;
            ASSERT_TRUE(inbox.ReadContent(0, kept));
            EXPECT_EQ(kept, page); // every byte, the NUL included
            EXPECT_EQ(inbox.Items()[0]->m_strTitle, QStringLiteral("Title"));
            // The returned entry identifies the stored item.
            EXPECT_TRUE(push.m_entry.Matches(*inbox.Items()[0]));
        }
    }
}
