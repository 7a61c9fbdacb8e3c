#pragma once
// The wizard's "Registering..." page: a worker thread registers the user in
// three exchanges with the account services (the form to the personal
// registration service, its answer to the lookup service, that answer back
// to the personal service, which answers the new PSN). The page shows the
// three steps, the progress of the request and of the whole run, and on
// success hands the PSN on and moves to the next page.
#include "PropertyPage.h"
#include "RegistrationForm.h"
#include "RegistrationRun.h"

#include <QPixmap>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class CAgentMainWnd;
class QEventLoop;
class QThread;

class CProgressPage : public CPropertyPage, public CRegistrationProgress {
public:
    // Results of a run.
    enum : int {
        REG_ABORTED = CRegistrationRun::REG_ABORTED,
        REG_FAILURE = CRegistrationRun::REG_FAILURE,
        REG_SUCCESS = CRegistrationRun::REG_SUCCESS,
    };

    // Asked on the user-interface thread when a run starts.
    using CollectFn = std::function<SRegistrationData()>;
    // Receives the new PSN before the next page is shown.
    using PsnFn = std::function<void(const QString& strPsn)>;

    CProgressPage(CAgentMainWnd* pMainWnd, CollectFn fnCollect, PsnFn fnPsn);
    // Stops a run and waits for its worker.
    ~CProgressPage() override;

    BOOL OnSetActive() override;
    // Starts a run; never leaves the page (-1).
    LRESULT OnWizardNext() override;
    // No step begun, both bars at 0, no status text.
    void ResetSteps();

    // The sheet's Cancel and close handling.
    BOOL HasWorker() const { return m_pWorker != nullptr; }
    // Asks a running worker to stop at its next check; a transfer in
    // progress ends at once.
    void SignalAbort();
    // Waits until the worker has ended, keeping the screen painted (user
    // input waits), then lets go of it. The run's result is reported after
    // the caller has returned to the event loop when bReportResult is TRUE,
    // and dropped otherwise.
    void WaitForWorker(BOOL bReportResult);

    // The clock the form's time-zone pair is read from (tests fix it).
    void SetClock(RegistrationClock fnClock) { m_fnClock = std::move(fnClock); }

    // The picture of a step image, STEP_NONE giving a null one.
    QPixmap StepImage(int nImage) const;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // The end of a run, on the user-interface thread.
    void OnRegistrationDone(int nResult, const QString& strPsn);

private:
    struct SRunParams;
    // The worker: a registration run; returns its result.
    int RegistrationThreadProc(const SRunParams& params);
    // Shows a box for the worker on the user-interface thread and waits for it
    // to be closed (or for the page to go).
    void ShowError(const QString& strText) override;
    // Control updates from the worker, carried out on the user-interface thread.
    void OnStepImage(int nStep, int nImage) override;
    void OnOverallPos(int nPos) override;
    void OnAnswerChunk() override;
    void OnWorkerFinished();

    CAgentMainWnd* m_pMainWnd;
    CollectFn m_fnCollect;
    PsnFn m_fnPsn;
    RegistrationClock m_fnClock;
    QPixmap m_stepImages[3];
    QString m_strStatus;

    QThread* m_pWorker = nullptr;         // user-interface thread only
    bool m_bWorkerFinished = false;       // its thread has ended
    QEventLoop* m_pWaitLoop = nullptr;    // the sheet's wait, while it runs
    bool m_bHoldResult = false;           // results arriving now wait for the sheet
    bool m_bHasHeldResult = false;
    int m_nHeldResult = REG_FAILURE;
    QString m_strHeldPsn;

    std::atomic<bool> m_bAbort{false};    // read by the transfer too
    std::mutex m_boxMutex;
    std::condition_variable m_boxAnswered;
    bool m_bNoMoreBoxes = false;          // under m_boxMutex
};
