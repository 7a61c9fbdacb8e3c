/*
 * Per-test fixtures. CTestEnvironment points the hive and XDG variables at subdirectories of a
 * fresh temporary directory and reopens the application keys there. The recorders replace message
 * boxes and beeps with lambdas that record them. The free functions drive the Qt event loop, type
 * into edits, and read or write files. WaitUntil is the waiting loop that DrainQueuedEvents builds
 * on.
 */
#include "TestSupport.h"

#include "AppKeys.h"
#include "MessageBeep.h"
#include "MessageBox.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <bit>

CTestEnvironment::CTestEnvironment()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("run"));
    QDir(m_dir.path()).mkpath(QStringLiteral("state"));
    // The runtime directory is owner-only (read, write, search).
    QFile::setPermissions(RuntimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Set("VEDAVADOD_USER_HIVE", UserHive().toUtf8());
    Set("VEDAVADOD_MACHINE_HIVE", MachineHive().toUtf8());
    Set("XDG_CONFIG_HOME", ConfigHome().toUtf8());
    Set("XDG_RUNTIME_DIR", RuntimeDir().toUtf8());
    Set("XDG_STATE_HOME", StateHome().toUtf8());
    // Keys that are already open are closed first, so the reopen reads the hive paths just set.
    CloseAppKeys();
    OpenAppKeys();
}

CTestEnvironment::~CTestEnvironment()
{
    CloseAppKeys();
    // Restored newest first. Setting A to 1 and then to 2, when A was unset, saves (unset) and
    // then (set, "1"). Restoring in reverse puts back "1" and then unsets A, its state before the
    // first Set.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second.first)
            qputenv(it->first.constData(), it->second.second);
        else
            qunsetenv(it->first.constData());
    }
}

void CTestEnvironment::Set(const char* name, const QByteArray& value)
{
    // Whether the variable exists is kept apart from its value, because qgetenv returns an empty
    // array both for an unset variable and for one set to empty.
    m_saved.push_back({QByteArray(name), {qEnvironmentVariableIsSet(name), qgetenv(name)}});
    qputenv(name, value);
}

void CTestEnvironment::Unset(const char* name)
{
    m_saved.push_back({QByteArray(name), {qEnvironmentVariableIsSet(name), qgetenv(name)}});
    qunsetenv(name);
}

QString CTestEnvironment::UserHive() const { return m_dir.filePath(QStringLiteral("config/vedavadod/user.hive")); }
QString CTestEnvironment::MachineHive() const { return m_dir.filePath(QStringLiteral("machine.hive")); }
QString CTestEnvironment::ConfigHome() const { return m_dir.filePath(QStringLiteral("config")); }
QString CTestEnvironment::RuntimeDir() const { return m_dir.filePath(QStringLiteral("run")); }
QString CTestEnvironment::StateHome() const { return m_dir.filePath(QStringLiteral("state")); }

CMessageBoxRecorder::CMessageBoxRecorder()
{
    SetMessageBoxInterceptor([this](const QString& strText, UINT nType) {
        m_calls.push_back({strText, nType});
        // m_fnOnBox, when set, overrides m_nAnswer. It sees the call already appended to m_calls.
        return m_fnOnBox ? m_fnOnBox(m_calls.back()) : m_nAnswer;
    });
}

CMessageBoxRecorder::~CMessageBoxRecorder()
{
    SetMessageBoxInterceptor({});
}

CBeepRecorder::CBeepRecorder()
{
    SetBeepInterceptor([this](UINT nType) { m_beeps.push_back(nType); });
}

CBeepRecorder::~CBeepRecorder()
{
    SetBeepInterceptor({});
}

QString BuildPath(const QString& strRelative)
{
    QString strBuild = qEnvironmentVariable("VV_BUILD_DIR");
    if (strBuild.isEmpty())
        strBuild = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir(strBuild).filePath(strRelative);
}

bool RunUntilIdle()
{
    // A few empty rounds in a row: one handler may post work for the next.
    QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance();
    int nIdle = 0;
    // Ends after three rounds in a row with no work. The cap of 100000 rounds stops an endless
    // stream of work; hitting the cap returns false.
    for (int nRounds = 0; nIdle < 3 && nRounds < 100000; ++nRounds) {
        const bool bWorked = pDispatcher->processEvents(QEventLoop::AllEvents);
        // Objects given to deleteLater are destroyed each round instead of waiting for a return to
        // an outer loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nIdle = bWorked ? 0 : nIdle + 1;
    }
    return nIdle >= 3;
}

void DrainQueuedEvents()
{
    bool bReached = false;
    // The queued lambda lands behind every event already posted, so once it has run, all of those
    // have been handled. The wait uses WaitUntil's default timeout of 5000 ms.
    QMetaObject::invokeMethod(qApp, [&] { bReached = true; }, Qt::QueuedConnection);
    WaitUntil([&] { return bReached; });
}

quint32 FloatBits(float f)
{
    // For example, 0.0f gives 0 and -0.0f gives 0x80000000, although the two floats compare equal.
    return std::bit_cast<quint32>(f);
}

void Type(QLineEdit* pEdit, const QString& strText)
{
    pEdit->setFocus();
    pEdit->selectAll();
    // Delete on the selected text clears it through key events, as a user would.
    QTest::keyClick(pEdit, Qt::Key_Delete);
    QTest::keyClicks(pEdit, strText);
}

QByteArray ReadFileBytes(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteFileBytes(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    // True only when the whole array is written and flushed; a short write returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

QString WritePushedDeck(const QString& strDir, const QByteArray& deck)
{
    const QString strPath = QDir(strDir).filePath(QStringLiteral("~PA1A2B.tmp.wml"));
    return WriteFileBytes(strPath, deck) ? strPath : QString();
}

bool WaitUntil(const std::function<bool()>& pred, int nTimeoutMs)
{
    QDeadlineTimer deadline(nTimeoutMs);
    // Some conditions change without an event here (another process, a
    // file): the tick wakes the loop to look again.
    QTimer tick;
    // A 2 ms tick caps how long one wait can sleep.
    tick.start(2);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        // Asleep until something comes (the tick at the latest), then all
        // that is pending is handled before the condition is looked at.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Then handles up to 20 ms of further pending events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
