#pragma once
// Fixtures shared by the test programs.
#include "WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <vector>

class QLineEdit;

// A private world for one test: fresh hive files, XDG config, state and runtime
// directories inside a temporary directory; the previous environment is
// restored afterwards. The application keys are reopened on the new hives.
class CTestEnvironment {
public:
    CTestEnvironment();
    ~CTestEnvironment();
    QString Dir() const { return m_dir.path(); }
    QString UserHive() const;
    QString MachineHive() const;
    QString ConfigHome() const;
    QString RuntimeDir() const;
    QString StateHome() const;
    // Sets or removes an environment variable for the rest of the test; the
    // destructor restores its earlier state.
    void Set(const char* name, const QByteArray& value);
    void Unset(const char* name);

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<QByteArray, std::pair<bool, QByteArray>>> m_saved;
};

struct SMessageBoxCall {
    QString strText;
    UINT nType = 0;
};

// Records every message box instead of showing it, answering with m_nAnswer
// (or the result of m_fnOnBox when set).
class CMessageBoxRecorder {
public:
    CMessageBoxRecorder();
    ~CMessageBoxRecorder();
    std::vector<SMessageBoxCall> m_calls;
    int m_nAnswer = IDOK;
    std::function<int(const SMessageBoxCall&)> m_fnOnBox;
};

// Records every beep (its type) instead of sounding it.
class CBeepRecorder {
public:
    CBeepRecorder();
    ~CBeepRecorder();
    std::vector<UINT> m_beeps;
};

// Path of an executable built in this build tree (VV_BUILD_DIR is set by CTest).
QString BuildPath(const QString& strRelative);

// Runs the Qt event loop until pred() holds or nTimeoutMs passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int nTimeoutMs = 5000);
// Runs the Qt event loop until it has nothing left to do: posted events and
// ready notifiers are handled, timers not yet due are not waited for. With
// the in-memory transport and a fake clock, what has not happened then never
// will until the test acts. False when it did not run dry within its bound.
bool RunUntilIdle();
// Lets every event queued so far be handled, and no more: later timers and
// what those events queue in turn may still be pending.
void DrainQueuedEvents();

// The bits of a float, to compare values exactly (negative zero, NaN payloads).
quint32 FloatBits(float f);

// Replaces an edit's text by typing, as the user would: it takes the focus,
// its text is selected and deleted, then strText is typed key by key.
void Type(QLineEdit* pEdit, const QString& strText);

// A file's bytes; "<unreadable>" when it cannot be read.
QByteArray ReadFileBytes(const QString& strPath);
// Writes bytes to a file, replacing what it held; false on failure.
bool WriteFileBytes(const QString& strPath, const QByteArray& bytes);
// A pushed page as the agent leaves it for the viewer: a deck file in strDir
// named like the agent's temporary files ("~PA1A2B.tmp.wml"). Its path;
// empty when it could not be written.
QString WritePushedDeck(const QString& strDir, const QByteArray& deck);
