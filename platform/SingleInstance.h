#pragma once
// One agent per user: a lock file guards the instance, a local server named
// from the window title and the user id lets a second start ask the first to
// bring its active dialog to the front.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit CSingleInstance(const QString& strTitle, QObject* pParent = nullptr);
    ~CSingleInstance() override;

    // TRUE when this process is now the one instance. A lock left by a process
    // that has died is taken over.
    bool Acquire();
    // Asks the running instance to come forward; TRUE when it was reached.
    bool ActivateRunning(int nTimeoutMs = 2000) const;

signals:
    void activateRequested();

private:
    QString m_strServerName;
    QString m_strLockPath;
    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer* m_pServer = nullptr;
};
