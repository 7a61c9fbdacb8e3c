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

#include <QBitmap>
#include <QLabel>
#include <QProgressBar>

namespace {

constexpr int kStepBarIncrement = 10;
constexpr int kOverallBarIncrement = 5;

const int kStepIconIds[3] = {IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP3_ICON};

// A transfer notices an abort within a tenth of a second; this only bounds
// how long Cancel or closing holds the sheet for one that does not. The run
// then ends later as it would have.
constexpr int kStopWaitMs = 10000;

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
    connect(&m_run, &CRegistrationJob::stepImage, this, &CProgressPage::ShowStepImage);
    connect(&m_run, &CRegistrationJob::overallPos, this, [this](int nPos) {
        if (auto* pBar = qobject_cast<QProgressBar*>(GetDlgItem(IDC_OVERALL_BAR)))
            pBar->setValue(nPos);
    });
    connect(&m_run, &CRegistrationJob::answerChunk, this, [this] {
        StepBar(qobject_cast<QProgressBar*>(GetDlgItem(IDC_STEP_BAR)), kStepBarIncrement);
        StepBar(qobject_cast<QProgressBar*>(GetDlgItem(IDC_OVERALL_BAR)), kOverallBarIncrement);
    });
    connect(&m_run, &CRegistrationJob::boxNeeded, this, [](const QString& strText) { AfxMessageBox(strText, MB_OK); });
    connect(&m_run, &CRegistrationJob::done, this, &CProgressPage::OnRegistrationDone);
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
        pSheet->SetWizardButtons(IsRunning() ? 0 : PSWIZB_BACK | PSWIZB_NEXT);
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
    if (m_run.IsRunning())
        return -1;
    ResetSteps();
    // Queued like every other button change, so it cannot overtake one made earlier.
    if (CPropertySheet* pSheet = GetSheet())
        pSheet->SetWizardButtons(0);

    CRegistrationJob::SParams params;
    params.data = m_fnCollect ? m_fnCollect() : SRegistrationData();
    params.fnClock = m_fnClock;
    params.pSession = m_pMainWnd ? m_pMainWnd->GetFormSession() : nullptr;
    params.services = SRegistrationServices::FromServiceUrls();
    params.bDebug = GetSettingDword(QStringLiteral("Debug"), 0, TRUE) != 0;
    // The stages of each exchange show in the status line.
    params.pStatusWnd = this;
    m_run.Start(std::move(params));
    return -1;
}

void CProgressPage::AbortRun()
{
    m_run.Abort();
    m_run.Wait(kStopWaitMs);
}

void CProgressPage::AbandonRun()
{
    m_run.Abandon();
    m_run.Wait(kStopWaitMs);
    if (CPropertySheet* pSheet = GetSheet())
        pSheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
}

void CProgressPage::OnRegistrationDone(int nResult, const QString& strPsn)
{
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

void CProgressPage::ShowStepImage(int nStep, int nImage)
{
    auto* pIcon = nStep >= 1 && nStep <= 3 ? qobject_cast<QLabel*>(GetDlgItem(kStepIconIds[nStep - 1])) : nullptr;
    if (!pIcon)
        return;
    if (nImage == STEP_NONE)
        pIcon->clear();
    else
        pIcon->setPixmap(StepImage(nImage));
}
