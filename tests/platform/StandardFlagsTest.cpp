/*
 * Checks StandardFlagOf against a table of argument lists. Only a single argument spelled exactly
 * "--help" or "--version" gives a flag; empty, longer, short, upper-case or "=value" lists give
 * None.
 */
#include "StandardFlags.h"

#include <gtest/gtest.h>

TEST(StandardFlags, OnlyALoneHelpOrVersionIsAFlag)
{
    const struct {
        QStringList args;
        EStandardFlag eExpected;
    } cases[] = {
        {{QStringLiteral("--help")}, EStandardFlag::Help},
        {{QStringLiteral("--version")}, EStandardFlag::Version},
        {{}, EStandardFlag::None},
        // With a second word it is a PSN and a password.
        {{QStringLiteral("--help"), QStringLiteral("secret")}, EStandardFlag::None},
        {{QStringLiteral("--version"), QStringLiteral("--help")}, EStandardFlag::None},
        {{QStringLiteral("-h")}, EStandardFlag::None},
        {{QStringLiteral("--HELP")}, EStandardFlag::None},
        {{QStringLiteral("--help=1")}, EStandardFlag::None},
        {{QStringLiteral("12345 secret")}, EStandardFlag::None},
    };
    // Joining with "|" in the failure message shows where the words split, so {"12345 secret"}
    // reads apart from two separate words.
    for (const auto& c : cases)
        EXPECT_EQ(StandardFlagOf(c.args), c.eExpected) << c.args.join(QLatin1Char('|')).toStdString();
}
