#pragma once
// The registration in three exchanges with the account services, without a
// widget: the form to the personal registration service, its answer to the
// lookup service, that answer back to the personal service, which answers the
// new PSN. With the debug switch each request and answer is written to a file
// in the working directory (owner-only, password fields as "***"). It blocks:
// CRegistrationJob runs it in the background; what it shows goes through
// CRegistrationProgress.
#include "RegistrationForm.h"
#include "ServiceUrls.h"

#include <QByteArray>
#include <QString>
#include <atomic>

class CFormSession;

// What a run shows while it goes; called on the run's thread.
class CRegistrationProgress {
public:
    // Images of the step icons.
    enum : int { STEP_NONE = -1, STEP_DONE = 0, STEP_FAILED = 1, STEP_CURRENT = 2 };
    // Step nStep (1 to 3) shows image nImage.
    virtual void OnStepImage(int nStep, int nImage) = 0;
    virtual void OnOverallPos(int nPos) = 0;
    // A piece of the lookup's answer was taken: both bars step on.
    virtual void OnAnswerChunk() = 0;
    // Shows a message and returns once it was closed (or can no longer be shown).
    virtual void ShowError(const QString& strText) = 0;

protected:
    ~CRegistrationProgress() = default;
};

// The three services of a run.
struct SRegistrationServices {
    SParsedUrl personalReg;
    SParsedUrl nic;
    SParsedUrl personalNic;

    // From the machine's service URLs: "Personal Reg" goes to the host of
    // "Personal Nic" (one personal server).
    static SRegistrationServices FromServiceUrls();
};

class CRegistrationRun {
public:
    enum : int { REG_ABORTED = -1, REG_FAILURE = 0, REG_SUCCESS = 1 };
    // Longest PSN a service may answer, in ANSI bytes.
    static constexpr qsizetype MAX_PSN_LENGTH = 20;
    // Longest answer of a service: far above any ticket; more fails the run.
    static constexpr qsizetype MAX_ANSWER_BYTES = 64 * 1024;

    // bAbort is watched throughout; a transfer in progress ends at once.
    CRegistrationRun(CFormSession* pSession, SRegistrationServices services, CRegistrationProgress& progress,
                     const std::atomic<bool>& bAbort);

    // Runs the exchanges; on REG_SUCCESS strPsn is the new PSN.
    int Run(const SRegistrationData& data, const RegistrationClock& fnClock, bool bDebug, QString& strPsn);

    // The registration form with the values of both password fields hidden.
    static QByteArray MaskPasswords(const QByteArray& form);

private:
    bool CheckAbort();
    bool WriteDebug(const char* pszName, const QByteArray& text);
    // One exchange and the reading of its answer; false ends the run with m_nResult set.
    bool Exchange(const SParsedUrl& url, const QByteArray& body, bool bStepBars, QByteArray& answer);
    void SetCurrentStep(int nStep);
    int RunSteps(const SRegistrationData& data, const RegistrationClock& fnClock, QString& strPsn);

    CFormSession* m_pSession;
    SRegistrationServices m_services;
    CRegistrationProgress& m_progress;
    const std::atomic<bool>& m_bAbort;
    bool m_bDebug = false;
    int m_nResult = REG_SUCCESS;
    int m_nCurrentStep = 1;
};
