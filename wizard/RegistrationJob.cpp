#include "RegistrationJob.h"

#include "FormSession.h"

#include <QScopeGuard>

#include <utility>

namespace {

// The run's progress, sent on to the job's thread as its signals.
class CForwardedProgress final : public CRegistrationProgress {
public:
    CForwardedProgress(CRegistrationJob* pJob, const CBackgroundJob::CControl& control)
        : m_pJob(pJob), m_control(control)
    {
    }
    void OnStepImage(int nStep, int nImage) override
    {
        m_control.Post([pJob = m_pJob, nStep, nImage] { emit pJob->stepImage(nStep, nImage); });
    }
    void OnOverallPos(int nPos) override
    {
        m_control.Post([pJob = m_pJob, nPos] { emit pJob->overallPos(nPos); });
    }
    void OnAnswerChunk() override
    {
        m_control.Post([pJob = m_pJob] { emit pJob->answerChunk(); });
    }
    // Returns at once when the job is abandoned: nobody is left to answer.
    void ShowError(const QString& strText) override
    {
        m_control.Ask([pJob = m_pJob, strText] { emit pJob->boxNeeded(strText); });
    }

private:
    CRegistrationJob* m_pJob;
    const CBackgroundJob::CControl& m_control;
};

static_assert(CRegistrationRun::REG_FAILURE == 0);

} // namespace

CRegistrationJob::CRegistrationJob(QObject* pParent) : QObject(pParent) {}

bool CRegistrationJob::Start(SParams params)
{
    if (m_job.IsRunning())
        return false;
    if (params.pSession && params.pStatusWnd)
        params.pSession->SetStatusWindow(params.pStatusWnd, TRUE);
    return m_job.Start(
        [this, params = std::move(params)](const CBackgroundJob::CControl& control) {
            // Stages of a later exchange must not reach the window of a run that has ended.
            const auto statusOff = qScopeGuard([&] {
                if (params.pSession && params.pStatusWnd)
                    params.pSession->SetStatusWindow(nullptr, FALSE);
            });
            CForwardedProgress progress(this, control);
            CRegistrationRun run(params.pSession, params.services, progress, control.AbortFlag());
            QString strPsn;
            const int nResult = run.Run(params.data, params.fnClock, params.bDebug, strPsn);
            return std::make_pair(nResult, strPsn);
        },
        // A run that threw arrives as the value-initialized result, a failure.
        [this](std::pair<int, QString> result) { emit done(result.first, result.second); });
}
