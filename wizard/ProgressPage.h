#pragma once
// The wizard's "Registering..." page: it starts a registration run (a
// CRegistrationJob) and shows what the run reports: the three steps, the
// progress of the request and of the whole run, the messages it asks to be
// answered. On success it hands the PSN on and moves to the next page.
#include "PropertyPage.h"
#include "RegistrationForm.h"
#include "RegistrationJob.h"

#include <QPixmap>
#include <QString>
#include <functional>

class CAgentMainWnd;

class CProgressPage : public CPropertyPage {
public:
    // Results of a run.
    enum : int {
        REG_ABORTED = CRegistrationRun::REG_ABORTED,
        REG_FAILURE = CRegistrationRun::REG_FAILURE,
        REG_SUCCESS = CRegistrationRun::REG_SUCCESS,
    };
    // Images of the step icons.
    enum : int {
        STEP_NONE = CRegistrationProgress::STEP_NONE,
        STEP_DONE = CRegistrationProgress::STEP_DONE,
        STEP_FAILED = CRegistrationProgress::STEP_FAILED,
        STEP_CURRENT = CRegistrationProgress::STEP_CURRENT,
    };

    // Asked on the user-interface thread when a run starts.
    using CollectFn = std::function<SRegistrationData()>;
    // Receives the new PSN before the next page is shown.
    using PsnFn = std::function<void(const QString& strPsn)>;

    CProgressPage(CAgentMainWnd* pMainWnd, CollectFn fnCollect, PsnFn fnPsn);

    BOOL OnSetActive() override;
    // Starts a run; never leaves the page (-1).
    LRESULT OnWizardNext() override;
    // No step begun, both bars at 0, no status text.
    void ResetSteps();

    // The sheet's Cancel and close handling.
    BOOL IsRunning() const { return m_run.IsRunning(); }
    // Cancel: stops the run and returns once it has ended, keeping the
    // screen painted (user input waits); the abort is reported after the
    // caller has returned to the event loop.
    void AbortRun();
    // Closing: stops the run the same way; its result is not reported.
    void AbandonRun();

    // The clock the form's time-zone pair is read from (tests fix it).
    void SetClock(RegistrationClock fnClock) { m_fnClock = std::move(fnClock); }

    // The picture of a step image, STEP_NONE giving a null one.
    QPixmap StepImage(int nImage) const;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // The end of a run.
    void OnRegistrationDone(int nResult, const QString& strPsn);

private:
    void ShowStepImage(int nStep, int nImage);

    CAgentMainWnd* m_pMainWnd;
    CollectFn m_fnCollect;
    PsnFn m_fnPsn;
    RegistrationClock m_fnClock;
    QPixmap m_stepImages[3];
    QString m_strStatus;
    // Last, so that a run still going ends before the page's parts go.
    CRegistrationJob m_run;
};
