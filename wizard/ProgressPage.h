#pragma once
// The wizard's "Registering..." page: a worker thread registers the user in
// three exchanges with the account services (the form to the personal
// registration service, its answer to the lookup service, that answer back
// to the personal service, which answers the new PSN). The page shows the
// three steps, the progress of the request and of the whole run, and on
// success hands the PSN on and moves to the next page.
#include "PropertyPage.h"
#include "RegistrationForm.h"

#include <QPixmap>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class CAgentMainWnd;
class QEventLoop;
class QThread;

class CProgressPage : public CPropertyPage {
public:
    // Results of a run.
    enum : int { REG_ABORTED = -1, REG_FAILURE = 0, REG_SUCCESS = 1 };
    // Images of the step icons.
    enum : int { STEP_NONE = -1, STEP_DONE = 0, STEP_FAILED = 1, STEP_CURRENT = 2 };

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
    // The worker: the three exchanges; returns the run's result.
    int RegistrationThreadProc(const SRunParams& params);
    // "Check abort": TRUE (and the signal consumed) when an abort was asked for.
    bool CheckAbort();
    // Shows a box for the worker on the user-interface thread and waits for it
    // to be closed (or for the page to go).
    void WorkerMessageBox(const QString& strText);
    // Control updates from the worker, carried out on the user-interface thread.
    void PostStepIcon(int nStep, int nImage);
    void PostOverallPos(int nPos);
    void PostStepChunk();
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
