#include "ProgressPage.h"

#include "AgentMainWnd.h"
#include "DataExchange.h"
#include "DialogTemplates.h"
#include "FormSession.h"
#include "MessageBox.h"
#include "PageFont.h"
#include "PropertySheet.h"
#include "Resources.h"
#include "Settings.h"
#include "StringTable.h"
#include "Trace.h"

#include <QBitmap>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

namespace {

constexpr int kStepBarIncrement = 10;
constexpr int kOverallBarIncrement = 5;

const int kStepIconIds[3] = {IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP3_ICON};

// A bar stepped past its end starts over from its beginning.
void StepBar(QProgressBar* pBar, int nIncrement)
{
    if (!pBar)
        return;
    const int nMin = pBar->minimum();
    const int nMax = pBar->maximum();
    int nPos = qMax(pBar->value(), nMin) + nIncrement;
    if (nPos > nMax && nMax > nMin)
        nPos = nMin + (nPos - nMax) % (nMax - nMin);
    pBar->setValue(nPos);
}

} // namespace

struct CProgressPage::SRunParams {
    SRegistrationData data;
    RegistrationClock fnClock;
    CFormSession* pSession = nullptr;
    SRegistrationServices services;
};

CProgressPage::CProgressPage(CAgentMainWnd* pMainWnd, CollectFn fnCollect, PsnFn fnPsn)
    : CPropertyPage(GetDialogTemplate(IDD_PROGRESS)),
      m_pMainWnd(pMainWnd),
      m_fnCollect(std::move(fnCollect)),
      m_fnPsn(std::move(fnPsn)),
      m_fnClock(ReadSystemClock)
{
    m_psp.dwFlags &= ~PSP_HASHELP;
    // The image list: three 16 x 16 pictures, the mask colour transparent.
    const QPixmap strip = LoadResPicture(IDB_STEP_ICONS);
    for (int i = 0; i < 3 && !strip.isNull(); ++i) {
        QPixmap image = strip.copy(i * 16, 0, 16, 16);
        image.setMask(QBitmap::fromImage(image.toImage().createMaskFromColor(qRgb(255, 0, 255), Qt::MaskInColor)));
        m_stepImages[i] = image;
    }
}

CProgressPage::~CProgressPage()
{
    m_bAbort = true;
    {
        std::lock_guard<std::mutex> lock(m_boxMutex);
        m_bNoMoreBoxes = true;
    }
    m_boxAnswered.notify_all();
    // The worker never waits for this thread now: its control updates are
    // queued and its boxes are given up, so a plain join cannot hang.
    if (m_pWorker) {
        m_pWorker->wait();
        delete m_pWorker;
        m_pWorker = nullptr;
    }
}

QPixmap CProgressPage::StepImage(int nImage) const
{
    return nImage >= 0 && nImage < 3 ? m_stepImages[nImage] : QPixmap();
}

void CProgressPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_STEP_STATUS, m_strStatus);
}

BOOL CProgressPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // The header line's font, made as the other pages make theirs.
    SetControlFont(this, IDC_PROGRESS_HEADER, CreatePageFont(this, LoadResString(IDS_DIALOG_FONT), 8));
    for (int nId : {IDC_STEP_BAR, IDC_OVERALL_BAR}) {
        if (auto* pBar = qobject_cast<QProgressBar*>(GetDlgItem(nId)))
            pBar->setRange(0, 100);
    }
    OnWizardNext();
    return TRUE;
}

BOOL CProgressPage::OnSetActive()
{
    // A run in progress keeps Back and Next disabled until it ends.
    if (CPropertySheet* pSheet = GetSheet())
        pSheet->SetWizardButtons(HasWorker() ? 0 : PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

void CProgressPage::ResetSteps()
{
    for (int nId : kStepIconIds) {
        if (auto* pIcon = qobject_cast<QLabel*>(GetDlgItem(nId)))
            pIcon->clear();
    }
    for (int nId : {IDC_STEP_BAR, IDC_OVERALL_BAR}) {
        if (auto* pBar = qobject_cast<QProgressBar*>(GetDlgItem(nId)))
            pBar->setValue(0);
    }
    m_strStatus.clear();
    setProperty(FORM_STATUS_REACHED_PROPERTY, QString());
    UpdateData(FALSE);
}

LRESULT CProgressPage::OnWizardNext()
{
    // One run at a time, whatever clicks were queued before Next was disabled.
    if (m_pWorker)
        return -1;
    ResetSteps();
    // Queued like every other button change, so it cannot overtake one made earlier.
    if (CPropertySheet* pSheet = GetSheet())
        pSheet->SetWizardButtons(0);

    SRunParams params;
    params.data = m_fnCollect ? m_fnCollect() : SRegistrationData();
    params.fnClock = m_fnClock;
    params.pSession = m_pMainWnd ? m_pMainWnd->GetFormSession() : nullptr;
    params.services = SRegistrationServices::FromServiceUrls();

    m_bAbort = false;
    m_bWorkerFinished = false;
    m_pWorker = QThread::create([this, params] { RegistrationThreadProc(params); });
    QThread* pWorker = m_pWorker;
    connect(pWorker, &QThread::finished, this, [this, pWorker] {
        if (m_pWorker == pWorker)
            OnWorkerFinished();
    });
    pWorker->start();
    return -1;
}

void CProgressPage::OnWorkerFinished()
{
    m_bWorkerFinished = true;
    if (m_pWaitLoop)
        m_pWaitLoop->quit();
}

void CProgressPage::SignalAbort()
{
    m_bAbort = true;
}

void CProgressPage::WaitForWorker(BOOL bReportResult)
{
    if (!m_pWorker)
        return;
    // The worker's updates keep arriving and are shown; its result waits
    // until the caller is done, as a message posted to the page would.
    m_bHoldResult = true;
    if (!m_bWorkerFinished) {
        QEventLoop loop;
        m_pWaitLoop = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_pWaitLoop = nullptr;
    }
    m_bHoldResult = false;
    m_pWorker->wait();
    delete m_pWorker;
    m_pWorker = nullptr;
    if (!m_bHasHeldResult)
        return;
    m_bHasHeldResult = false;
    if (bReportResult) {
        const int nResult = m_nHeldResult;
        const QString strPsn = m_strHeldPsn;
        QMetaObject::invokeMethod(
            this, [this, nResult, strPsn] { OnRegistrationDone(nResult, strPsn); }, Qt::QueuedConnection);
    } else if (m_nHeldResult != REG_SUCCESS && GetSheet()) {
        GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    }
}

void CProgressPage::OnRegistrationDone(int nResult, const QString& strPsn)
{
    if (m_bHoldResult) {
        m_bHasHeldResult = true;
        m_nHeldResult = nResult;
        m_strHeldPsn = strPsn;
        return;
    }
    // The worker posts this as its last act: its thread is ending.
    if (m_pWorker) {
        m_pWorker->wait();
        delete m_pWorker;
        m_pWorker = nullptr;
    }
    CPropertySheet* pSheet = GetSheet();
    switch (nResult) {
    case REG_SUCCESS:
        if (m_fnPsn)
            m_fnPsn(strPsn);
        if (pSheet && !pSheet->SetActivePage(pSheet->GetPageIndex(this) + 1))
            pSheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        break;
    case REG_ABORTED:
        if (pSheet)
            pSheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        AfxMessageBox(LoadResString(IDS_PSN_RETRIEVAL_ABORTED), MB_OK);
        ResetSteps();
        break;
    case REG_FAILURE: {
        // The status line shows how far the exchange that failed came, not
        // the closing that followed it.
        const QString strReached = property(FORM_STATUS_REACHED_PROPERTY).toString();
        if (!strReached.isEmpty()) {
            m_strStatus = strReached;
            UpdateData(FALSE);
        }
        // Next is the retry: it has the focus, so Enter tries again rather
        // than pressing Cancel and losing every page typed.
        if (pSheet) {
            pSheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
            pSheet->FocusButton(PSBTN_NEXT);
        }
        AfxMessageBox(LoadResString(IDS_PSN_RETRIEVAL_FAILED), MB_OK);
        break;
    }
    default:
        break;
    }
}

void CProgressPage::ShowError(const QString& strText)
{
    auto pAnswered = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [this, strText, pAnswered] {
            AfxMessageBox(strText, MB_OK);
            {
                std::lock_guard<std::mutex> lock(m_boxMutex);
                *pAnswered = true;
            }
            m_boxAnswered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_boxMutex);
    m_boxAnswered.wait(lock, [&] { return *pAnswered || m_bNoMoreBoxes; });
}

void CProgressPage::OnStepImage(int nStep, int nImage)
{
    QMetaObject::invokeMethod(
        this,
        [this, nStep, nImage] {
            auto* pIcon = qobject_cast<QLabel*>(GetDlgItem(kStepIconIds[nStep - 1]));
            if (!pIcon)
                return;
            if (nImage == STEP_NONE)
                pIcon->clear();
            else
                pIcon->setPixmap(StepImage(nImage));
        },
        Qt::QueuedConnection);
}

void CProgressPage::OnOverallPos(int nPos)
{
    QMetaObject::invokeMethod(
        this,
        [this, nPos] {
            if (auto* pBar = qobject_cast<QProgressBar*>(GetDlgItem(IDC_OVERALL_BAR)))
                pBar->setValue(nPos);
        },
        Qt::QueuedConnection);
}

void CProgressPage::OnAnswerChunk()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            StepBar(qobject_cast<QProgressBar*>(GetDlgItem(IDC_STEP_BAR)), kStepBarIncrement);
            StepBar(qobject_cast<QProgressBar*>(GetDlgItem(IDC_OVERALL_BAR)), kOverallBarIncrement);
        },
        Qt::QueuedConnection);
}

int CProgressPage::RegistrationThreadProc(const SRunParams& params)
{
    const bool bDebug = GetSettingDword(QStringLiteral("Debug"), 0, TRUE) != 0;
    // The stages of each exchange show in the status line.
    if (params.pSession)
        params.pSession->SetStatusWindow(this, TRUE);
    CRegistrationRun run(params.pSession, params.services, *this, m_bAbort);
    QString strPsn;
    const int nResult = run.Run(params.data, params.fnClock, bDebug, strPsn);
    if (params.pSession)
        params.pSession->SetStatusWindow(this, FALSE);
    QMetaObject::invokeMethod(
        this, [this, nResult, strPsn] { OnRegistrationDone(nResult, strPsn); }, Qt::QueuedConnection);
    return nResult;
}
