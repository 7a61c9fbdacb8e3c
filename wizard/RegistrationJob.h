#pragma once
// One registration run as a background job: the run goes on a thread of its
// own and what it shows arrives as signals on this object's thread. A message
// the run needs answered comes as boxNeeded(); the run waits until the slots
// connected to it have returned.
#include "BackgroundJob.h"
#include "RegistrationForm.h"
#include "RegistrationRun.h"

#include <QObject>
#include <QString>

class CDialog;
class CFormSession;

class CRegistrationJob : public QObject {
    Q_OBJECT
public:
    struct SParams {
        SRegistrationData data;
        RegistrationClock fnClock;
        CFormSession* pSession = nullptr;
        SRegistrationServices services;
        bool bDebug = false;          // write each request and answer to a file
        CDialog* pStatusWnd = nullptr; // shows the stages of each exchange, if set
    };

    explicit CRegistrationJob(QObject* pParent = nullptr);
    // A run still going is abandoned and waited for (by m_job).
    ~CRegistrationJob() override = default;

    // Starts a run; false while one goes on.
    bool Start(SParams params);
    bool IsRunning() const { return m_job.IsRunning(); }
    // The run stops at its next check, a transfer in progress at once, and
    // ends with done(REG_ABORTED).
    void Abort() { m_job.Abort(); }
    // The run stops and nothing more comes of it: no box, no done().
    void Abandon() { m_job.Abandon(); }
    // As CBackgroundJob::Wait(): done() follows once the caller has returned.
    bool Wait(int nTimeoutMs) { return m_job.Wait(nTimeoutMs); }

signals:
    // Step nStep (1 to 3) shows image nImage (CRegistrationProgress::STEP_*).
    void stepImage(int nStep, int nImage);
    void overallPos(int nPos);
    // A piece of the lookup's answer was taken.
    void answerChunk();
    void boxNeeded(const QString& strText);
    // The run has ended with a CRegistrationRun::REG_* result; strPsn is the
    // new PSN on REG_SUCCESS.
    void done(int nResult, const QString& strPsn);

private:
    CBackgroundJob m_job;
};
