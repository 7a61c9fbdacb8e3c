// The agent's icon on a StatusNotifierItem host: a host reads the exported
// menu whenever it likes and sends Activate for a left click. The test plays
// the host over a private session bus, against the real tray backend.
#include "AgentWnd.h"
#include "DevServer.h"
#include "Dialog.h"
#include "FakeStatusNotifierWatcher.h"
#include "ScrambledPassword.h"
#include "Settings.h"
#include "StubBrowser.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTcpServer>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString c_strPsn = QStringLiteral("4711");

class CTestAgentWnd : public CAgentWnd {
public:
    int m_nLoginDialogs = 0;

protected:
    int RunLoginDialog(QString&, QString&, BOOL&) override
    {
        ++m_nLoginDialogs;
        return IDCANCEL;
    }
    void RunRegistrationWizard() override {}
};

// "label" per item, "!" when disabled, "[...]" for a submenu's items, "-" for
// a separator, as a host would draw the layout.
QString DescribeLayout(const QDBusArgument& arg)
{
    int nId = 0;
    QVariantMap properties;
    QStringList children;
    arg.beginStructure();
    arg >> nId >> properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        children << DescribeLayout(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    if (properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator"))
        return QStringLiteral("-");
    QString str = properties.value(QStringLiteral("label")).toString();
    if (properties.contains(QStringLiteral("enabled")) && !properties.value(QStringLiteral("enabled")).toBool())
        str += QLatin1Char('!');
    if (properties.value(QStringLiteral("children-display")).toString() == QStringLiteral("submenu") || nId == 0)
        str += QLatin1Char('[') + children.join(QStringLiteral(" | ")) + QLatin1Char(']');
    return str;
}

// The tray host: finds the agent's item through the watcher and talks to it
// over a connection of its own, as a panel does.
class CHost {
public:
    explicit CHost(const CWatcherOnBus& watcher)
        : m_watcher(watcher)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-tray-host")))
        , m_nSeen(static_cast<int>(watcher.Items().size())) // items of earlier tests are gone
    {
    }
    ~CHost() { QDBusConnection::disconnectFromBus(QStringLiteral("fake-tray-host")); }

    // Waits for the agent's item to register; false when none does.
    bool FindItem()
    {
        const int nBefore = m_nSeen;
        if (!WaitUntil([&] { return m_watcher.Items().size() > nBefore; }, 10000))
            return false;
        m_nSeen = static_cast<int>(m_watcher.Items().size());
        const QString strItem = m_watcher.Items().last();
        const qsizetype nSlash = strItem.indexOf(QLatin1Char('/'));
        m_strService = nSlash < 0 ? strItem : strItem.left(nSlash);
        m_strItemPath = nSlash < 0 ? QStringLiteral("/StatusNotifierItem") : strItem.mid(nSlash);
        const QDBusMessage reply = Call(m_strItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        m_strMenuPath = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        return !m_strMenuPath.isEmpty();
    }

    // The whole menu, read without AboutToShow.
    QString Layout()
    {
        const QDBusMessage reply = Call(m_strMenuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                                        {0, -1, QStringList()});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return QStringLiteral("error: ") + reply.errorMessage();
        return DescribeLayout(reply.arguments().at(1).value<QDBusArgument>());
    }

    // A left click (Activate) or a middle click (SecondaryActivate); the
    // reply comes once the agent has handled it.
    bool Click(const char* pszMethod)
    {
        const QDBusMessage reply = Call(m_strItemPath, QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(pszMethod), {0, 0});
        return reply.type() == QDBusMessage::ReplyMessage;
    }

private:
    // Asynchronous, with the loop running: the item lives on this thread.
    QDBusMessage Call(const QString& strPath, const QString& strInterface, const QString& strMethod, const QVariantList& args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(m_strService, strPath, strInterface, strMethod);
        call.setArguments(args);
        QDBusPendingCall pending = m_bus.asyncCall(call, 10000);
        WaitUntil([&] { return pending.isFinished(); }, 15000);
        return pending.reply();
    }

    const CWatcherOnBus& m_watcher;
    QDBusConnection m_bus;
    int m_nSeen;
    QString m_strService;
    QString m_strItemPath;
    QString m_strMenuPath;
};

class TraySni : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_pWatcher = new CWatcherOnBus; }
    static void TearDownTestSuite()
    {
        delete s_pWatcher;
        s_pWatcher = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_pWatcher->IsRunning()) << "no private session bus: run under tests/desktop/run-in-session.sh";
        ASSERT_TRUE(AddPsn(c_strPsn)); // a known PSN: no wizard
    }

    // Makes the window and finds its item as a host does.
    void Start()
    {
        m_pWnd = std::make_unique<CTestAgentWnd>();
        ASSERT_TRUE(m_pWnd->Create());
        ASSERT_TRUE(m_host.FindItem());
    }

    void LogIn()
    {
        ASSERT_TRUE(m_server.Start({QStringLiteral("--account"), QStringLiteral("4711:secret")})) << m_server.StartError().toStdString();
        m_server.ProvisionAmpServer();
        Start();
        m_pWnd->Login(c_strPsn, CScrambledPassword(QByteArray("secret")).Text());
        ASSERT_TRUE(WaitUntil([&] { return m_pWnd->IsConnected() != FALSE; }, 10000));
    }

    static CWatcherOnBus* s_pWatcher;
    CTestEnvironment m_env;
    CMessageBoxRecorder m_boxes;
    CDevServer m_server;
    std::unique_ptr<CTestAgentWnd> m_pWnd;
    CHost m_host{*s_pWatcher};
};
CWatcherOnBus* TraySni::s_pWatcher = nullptr;

const QString c_strLoggedOutMenu =
    QStringLiteral("[Open _Tavelo | _Inbox[Empty!] | _Login... | Se_ttings... | - | E_xit]");

TEST_F(TraySni, TheFirstLayoutReadHoldsTheWholeMenu)
{
    Start();
    EXPECT_EQ(m_host.Layout(), c_strLoggedOutMenu);

    // A saved login changes the login item as soon as the host reads again.
    ASSERT_TRUE(SaveLogin(c_strPsn, CScrambledPassword(QByteArray("secret")).Text()));
    m_pWnd->OnCommand(ID_SETTINGS + 1); // no such command: only the menu follows
    EXPECT_TRUE(WaitUntil([&] { return m_host.Layout().contains(QStringLiteral("| _Login |")); })) << m_host.Layout().toStdString();
}

TEST_F(TraySni, APushIsInTheLayoutWithoutAClick)
{
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    LogIn();
    // The menu follows the login within a turn of the loop.
    const QString strLoggedIn = QStringLiteral("[Open _Tavelo | _Inbox[Empty!] | _Logout | Se_ttings... | - | E_xit]");
    EXPECT_TRUE(WaitUntil([&] { return m_host.Layout() == strLoggedIn; })) << m_host.Layout().toStdString();
    ASSERT_EQ(m_server.Push(c_strPsn, QStringLiteral("Hello"), QByteArray("<wml/>")), 200);
    QString strLayout;
    EXPECT_TRUE(WaitUntil([&] {
        strLayout = m_host.Layout();
        return strLayout.contains(QStringLiteral("Hello"));
    })) << strLayout.toStdString();
    const QString strTime = m_pWnd->Inbox().at(0)->m_timeArrived.toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(strLayout, QStringLiteral("[Open _Tavelo | _Inbox[%1 Hello | - | _Clear Inbox] | _Logout | Se_ttings... | - | E_xit]").arg(strTime));
}

TEST_F(TraySni, TheInboxListsTheNewestEntriesFirst)
{
    Start();
    for (int i = 0; i < 2060; ++i)
        m_pWnd->OnPush(QStringLiteral("entry %1").arg(i), QByteArray("<wml/>"));
    QString strLayout;
    EXPECT_TRUE(WaitUntil([&] {
        strLayout = m_host.Layout();
        return strLayout.contains(QStringLiteral("entry 2059"));
    }));
    const qsizetype nInbox = strLayout.indexOf(QStringLiteral("_Inbox["));
    ASSERT_GE(nInbox, 0) << strLayout.left(300).toStdString();
    const QStringList entries = strLayout.mid(nInbox + 7).split(QStringLiteral(" | "));
    ASSERT_GT(entries.size(), 2050);
    EXPECT_TRUE(entries.at(0).endsWith(QStringLiteral(" entry 2059"))) << entries.at(0).toStdString();
    EXPECT_TRUE(entries.at(1).endsWith(QStringLiteral(" entry 2058"))) << entries.at(1).toStdString();
    EXPECT_TRUE(entries.at(2048).endsWith(QStringLiteral(" entry 11"))) << entries.at(2048).toStdString();
    EXPECT_EQ(entries.at(2049), QStringLiteral("-"));
}

// Activate is the double click of an XEmbed tray: the default command of the
// state. SecondaryActivate (a middle click) does nothing.
TEST_F(TraySni, ActivateRunsTheDefaultCommand)
{
    Start();
    EXPECT_EQ(m_pWnd->m_nLoginDialogs, 1); // at the start: no saved login
    ASSERT_TRUE(m_host.Click("SecondaryActivate"));
    EXPECT_EQ(m_pWnd->m_nLoginDialogs, 1);
    ASSERT_TRUE(m_host.Click("Activate"));
    EXPECT_EQ(m_pWnd->m_nLoginDialogs, 2); // logged out: the login item
}

TEST_F(TraySni, ActivateWhenConnectedOpensTheBrowserOrTheNewestEntry)
{
    CStubBrowser browser(m_env.Dir());
    ASSERT_TRUE(RegisterBrowser(browser.Path()));
    ASSERT_TRUE(SetSettingDword(QStringLiteral("InstantMode"), 0, TRUE));
    LogIn();

    ASSERT_TRUE(m_host.Click("Activate")); // inbox empty: "Open Tavelo"
    EXPECT_EQ(browser.Record(0, "argc"), QByteArray("0"));

    ASSERT_EQ(m_server.Push(c_strPsn, QStringLiteral("Old"), QByteArray("old page")), 200);
    ASSERT_TRUE(WaitUntil([&] { return m_pWnd->Inbox().size() == 1; }));
    ASSERT_EQ(m_server.Push(c_strPsn, QStringLiteral("New"), QByteArray("new page")), 200);
    ASSERT_TRUE(WaitUntil([&] { return m_pWnd->Inbox().size() == 2; }));
    ASSERT_TRUE(m_host.Click("Activate")); // the newest entry
    EXPECT_EQ(browser.Record(1, "content"), QByteArray("new page"));
    ASSERT_EQ(m_pWnd->Inbox().size(), 1u);
    EXPECT_EQ(m_pWnd->Inbox().at(0)->m_strTitle, QStringLiteral("Old"));
}

TEST_F(TraySni, ActivateWhileLoggingInDoesNothing)
{
    QTcpServer silent; // accepts and never answers the login
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SetAmpServer(QStringLiteral("127.0.0.1"), silent.serverPort());
    Start();
    m_pWnd->Login(c_strPsn, CScrambledPassword(QByteArray("secret")).Text());
    ASSERT_TRUE(m_pWnd->IsLoginPending());
    const int nDialogs = m_pWnd->m_nLoginDialogs;
    ASSERT_TRUE(m_host.Click("Activate"));
    EXPECT_EQ(m_pWnd->m_nLoginDialogs, nDialogs);
    EXPECT_TRUE(m_pWnd->IsLoginPending());
    EXPECT_TRUE(m_boxes.m_calls.empty());
}

// A click while a dialog of the agent is open brings the dialog back, also
// from a minimised window.
TEST_F(TraySni, ActivateBringsAnOpenDialogBack)
{
    Start();
    const int nDialogs = m_pWnd->m_nLoginDialogs;
    CDialog dialog(nullptr, m_pWnd.get());
    bool bRestored = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitUntil([&] { return dialog.isVisible(); }));
        // Minimised once by the window and once more when the display
        // server's answer comes back; a restore before that answer would be
        // undone by it.
        int nMinimised = 0;
        QObject::connect(dialog.windowHandle(), &QWindow::windowStateChanged, &dialog, [&](Qt::WindowState state) {
            if (state == Qt::WindowMinimized)
                ++nMinimised;
        });
        dialog.showMinimized();
        ASSERT_TRUE(WaitUntil([&] { return nMinimised == 2; }));
        ASSERT_TRUE(m_host.Click("Activate"));
        bRestored = WaitUntil([&] { return !dialog.isMinimized(); });
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(bRestored);
    EXPECT_EQ(m_pWnd->m_nLoginDialogs, nDialogs); // the click did nothing else
}

} // namespace
