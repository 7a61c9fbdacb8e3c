#include "SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <thread>

TEST(SingleInstance, SecondInstanceIsRefusedAndActivatesTheFirst)
{
    CTestEnvironment env;
    CSingleInstance first(QStringLiteral("Tavelo Veda Vadod"));
    ASSERT_TRUE(first.Acquire());
    // The lock is kept in the user's runtime directory.
    EXPECT_EQ(QDir(env.RuntimeDir()).entryList({QStringLiteral("vedavadod-*.lock")}, QDir::Files).size(), 1);
    int nActivations = 0;
    QObject::connect(&first, &CSingleInstance::activateRequested, [&] { ++nActivations; });

    // The server answers on this thread's event loop, so ask from another one.
    CSingleInstance second(QStringLiteral("Tavelo Veda Vadod"));
    EXPECT_FALSE(second.Acquire());
    bool bReached = false;
    std::thread asker([&] { bReached = CSingleInstance(QStringLiteral("Tavelo Veda Vadod")).ActivateRunning(3000); });
    EXPECT_TRUE(WaitUntil([&] { return nActivations == 1; }));
    asker.join();
    EXPECT_TRUE(bReached);

    // Another title is another instance.
    CSingleInstance other(QStringLiteral("Something Else"));
    EXPECT_TRUE(other.Acquire());
}
