#include "ProgressPage.h"

#include "AgentMainWnd.h"
#include "AnsiCodec.h"
#include "DataExchange.h"
#include "DialogTemplates.h"
#include "FormSession.h"
#include "MessageBox.h"
#include "PropertySheet.h"
#include "Resources.h"
#include "ServiceUrls.h"
#include "Settings.h"
#include "StringTable.h"
#include "TempFiles.h"
#include "Trace.h"

#include <QBitmap>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include <new>

namespace {

// The answers are taken in pieces of this size, as a reader of the network
// would receive them; each piece is a point to check for an abort and, for
// the lookup's answer, a step of both bars.
constexpr qsizetype kChunkSize = 4096;
constexpr int kStepBarIncrement = 10;
constexpr int kOverallBarIncrement = 5;
constexpr qsizetype kMaxPsnLength = 20;
constexpr qsizetype kMaxErrorText = 1023;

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

// The text of an answer: its bytes up to the first zero byte.
QByteArray AnswerText(const QByteArray& reply)
{
    const qsizetype nZero = reply.indexOf('\0');
    return nZero < 0 ? reply : reply.left(nZero);
}

// The registration form with the values of both password fields hidden.
QByteArray MaskPasswords(const QByteArray& form)
{
    QList<QByteArray> pairs = form.split('&');
    for (QByteArray& pair : pairs) {
        if (pair.startsWith("password=") || pair.startsWith("plain_password="))
            pair = pair.left(pair.indexOf('=') + 1) + "***";
    }
    return pairs.join('&');
}

// A debug file in the current directory, written in text mode (CR LF line
// ends) and owner-only; a file of that name is replaced. Its errno code, 0
// when written.
DWORD WriteDebugFile(const QString& strName, const QByteArray& text)
{
    QByteArray bytes = text;
    bytes.replace("\n", "\r\n");
    // A new file rather than a truncated one, so its mode is always 0600.
    QFile::remove(strName);
    return WriteNewPrivateFile(strName, bytes);
}

} // namespace

struct CProgressPage::SRunParams {
    SRegistrationData data;
    RegistrationClock fnClock;
    CFormSession* pSession = nullptr;
    SParsedUrl personalReg;
    SParsedUrl nic;
    SParsedUrl personalNic;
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
    if (QWidget* pHeader = GetDlgItem(IDC_PROGRESS_HEADER)) {
        QFont font = pHeader->font();
        font.setBold(true);
        pHeader->setFont(font);
    }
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
    // "Personal Reg" goes to the host of "Personal Nic": one personal server.
    params.personalReg = g_serviceUrls[URL_PERSONAL_NIC];
    params.personalReg.strObject = g_serviceUrls[URL_PERSONAL_REG].strObject;
    params.nic = g_serviceUrls[URL_NIC];
    params.personalNic = g_serviceUrls[URL_PERSONAL_NIC];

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

bool CProgressPage::CheckAbort()
{
    return m_bAbort.exchange(false);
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
    case REG_FAILURE:
        if (pSheet)
            pSheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        AfxMessageBox(LoadResString(IDS_PSN_RETRIEVAL_FAILED), MB_OK);
        break;
    default:
        break;
    }
}

void CProgressPage::WorkerMessageBox(const QString& strText)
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

void CProgressPage::PostStepIcon(int nStep, int nImage)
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

void CProgressPage::PostOverallPos(int nPos)
{
    QMetaObject::invokeMethod(
        this,
        [this, nPos] {
            if (auto* pBar = qobject_cast<QProgressBar*>(GetDlgItem(IDC_OVERALL_BAR)))
                pBar->setValue(nPos);
        },
        Qt::QueuedConnection);
}

void CProgressPage::PostStepChunk()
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
    CFormSession* pSession = params.pSession;
    int nResult = REG_SUCCESS;
    int nCurrentStep = 1;
    QString strPsn;
    PostStepIcon(1, STEP_CURRENT);
    if (pSession)
        pSession->SetStatusWindow(this, TRUE);

    auto setCurrentStep = [&](int nStep) {
        PostStepIcon(nCurrentStep, STEP_DONE);
        nCurrentStep = nStep;
        if (nStep)
            PostStepIcon(nStep, STEP_CURRENT);
    };
    auto writeDebug = [&](const char* pszName, const QByteArray& text) {
        if (!bDebug)
            return true;
        const DWORD nError = WriteDebugFile(QString::fromLatin1(pszName), text);
        if (nError != 0)
            VvTrace(QStringLiteral("registration: cannot write \"%1\": error %2").arg(QLatin1String(pszName)).arg(nError));
        return nError == 0;
    };
    // One exchange and the reading of its answer; false ends the run with nResult set.
    auto exchange = [&](const SParsedUrl& url, const QByteArray& body, bool bStepBars, QByteArray& answer) {
        SHttpFormResult reply;
        pSession->PostForm(url, body, -1, reply, &m_bAbort);
        VvTrace(QStringLiteral("registration exchange %1%2: %3 %4")
                    .arg(url.strServer, url.strObject)
                    .arg(reply.nError)
                    .arg(reply.strError));
        if (reply.bAborted) {
            m_bAbort = false;
            nResult = REG_ABORTED;
            return false;
        }
        if (!reply.bSuccess) {
            WorkerMessageBox(QStringLiteral("%1\nError: %2").arg(reply.strError.left(kMaxErrorText)).arg(reply.nError));
            nResult = REG_FAILURE;
            return false;
        }
        answer = AnswerText(reply.reply);
        for (qsizetype nRead = 0; nRead < answer.size(); nRead += kChunkSize) {
            if (CheckAbort()) {
                nResult = REG_ABORTED;
                return false;
            }
            if (bStepBars)
                PostStepChunk();
        }
        return true;
    };

    [&] {
        try {
            if (!pSession) {
                nResult = REG_FAILURE;
                return;
            }
            auto aborted = [&] {
                if (!CheckAbort())
                    return false;
                nResult = REG_ABORTED;
                return true;
            };
            if (aborted())
                return;
            PostOverallPos(5);
            if (aborted())
                return;
            const QByteArray form = BuildRegistrationForm(params.data, params.fnClock).toLatin1();
            PostOverallPos(7);

            // Exchange 1: the form to the personal registration service.
            if (aborted())
                return;
            if (!writeDebug("Request Personal.txt", MaskPasswords(form))) {
                nResult = REG_FAILURE;
                return;
            }
            QByteArray answer1;
            if (!exchange(params.personalReg, form, false, answer1))
                return;
            PostOverallPos(15);
            if (!writeDebug("Respond Personal.txt", answer1)) {
                nResult = REG_FAILURE;
                return;
            }
            if (answer1.size() == 1) {
                nResult = REG_FAILURE;
                return;
            }
            if (aborted())
                return;

            // Exchange 2: its answer, as received, to the lookup service.
            const QByteArray query = "query=" + answer1;
            if (aborted())
                return;
            setCurrentStep(2);
            PostOverallPos(20);
            if (!writeDebug("Request Nic.txt", query)) {
                nResult = REG_FAILURE;
                return;
            }
            QByteArray answer2;
            PostOverallPos(40);
            if (!exchange(params.nic, query, true, answer2))
                return;
            PostOverallPos(60);
            if (!writeDebug("Respond Nic.txt", answer2)) {
                nResult = REG_FAILURE;
                return;
            }
            setCurrentStep(3);
            PostOverallPos(70);

            // Exchange 3: the lookup's answer, as received, back for the PSN.
            QByteArray answer3;
            if (!exchange(params.personalNic, answer2, false, answer3))
                return;
            if (!writeDebug("Respond PSN.txt", answer3)) {
                nResult = REG_FAILURE;
                return;
            }
            PostOverallPos(90);
            if (answer3.size() > kMaxPsnLength) {
                nResult = REG_FAILURE;
                return;
            }
            strPsn = FromAnsi(answer3);
            setCurrentStep(0);
            PostOverallPos(100);
            nResult = REG_SUCCESS;
        } catch (const std::bad_alloc&) {
            WorkerMessageBox(QStringLiteral("Out of memory."));
            nResult = REG_FAILURE;
        }
    }();

    if (pSession)
        pSession->SetStatusWindow(this, FALSE);
    if (nCurrentStep)
        PostStepIcon(nCurrentStep, STEP_FAILED);
    QMetaObject::invokeMethod(
        this, [this, nResult, strPsn] { OnRegistrationDone(nResult, strPsn); }, Qt::QueuedConnection);
    return nResult;
}
