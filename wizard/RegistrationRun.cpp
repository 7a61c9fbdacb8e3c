#include "RegistrationRun.h"

#include "AnsiCodec.h"
#include "FormSession.h"
#include "TempFiles.h"
#include "Trace.h"

#include <QFile>
#include <new>

namespace {

// The answers are taken in pieces of this size, as a reader of the network
// would receive them; each piece is a point to check for an abort and, for
// the lookup's answer, a step of both bars.
constexpr qsizetype kChunkSize = 4096;
constexpr qsizetype kMaxErrorText = 1023;

// The text of an answer: its bytes up to the first zero byte.
QByteArray AnswerText(const QByteArray& reply)
{
    const qsizetype nZero = reply.indexOf('\0');
    return nZero < 0 ? reply : reply.left(nZero);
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

SRegistrationServices SRegistrationServices::FromServiceUrls()
{
    SRegistrationServices services;
    services.personalReg = g_serviceUrls[URL_PERSONAL_NIC];
    services.personalReg.strObject = g_serviceUrls[URL_PERSONAL_REG].strObject;
    services.nic = g_serviceUrls[URL_NIC];
    services.personalNic = g_serviceUrls[URL_PERSONAL_NIC];
    return services;
}

CRegistrationRun::CRegistrationRun(CFormSession* pSession, SRegistrationServices services,
                                   CRegistrationProgress& progress, const std::atomic<bool>& bAbort)
    : m_pSession(pSession)
    , m_services(std::move(services))
    , m_progress(progress)
    , m_bAbort(bAbort)
{
}

QByteArray CRegistrationRun::MaskPasswords(const QByteArray& form)
{
    QList<QByteArray> pairs = form.split('&');
    for (QByteArray& pair : pairs) {
        if (pair.startsWith("password=") || pair.startsWith("plain_password="))
            pair = pair.left(pair.indexOf('=') + 1) + "***";
    }
    return pairs.join('&');
}

bool CRegistrationRun::CheckAbort()
{
    if (!m_bAbort)
        return false;
    m_nResult = REG_ABORTED;
    return true;
}

bool CRegistrationRun::WriteDebug(const char* pszName, const QByteArray& text)
{
    if (!m_bDebug)
        return true;
    const DWORD nError = WriteDebugFile(QString::fromLatin1(pszName), text);
    if (nError != 0) {
        VvTrace(QStringLiteral("registration: cannot write \"%1\": error %2").arg(QLatin1String(pszName)).arg(nError));
        m_nResult = REG_FAILURE;
    }
    return nError == 0;
}

void CRegistrationRun::SetCurrentStep(int nStep)
{
    m_progress.OnStepImage(m_nCurrentStep, CRegistrationProgress::STEP_DONE);
    m_nCurrentStep = nStep;
    if (nStep)
        m_progress.OnStepImage(nStep, CRegistrationProgress::STEP_CURRENT);
}

bool CRegistrationRun::Exchange(const SParsedUrl& url, const QByteArray& body, bool bStepBars, QByteArray& answer)
{
    SHttpFormResult reply;
    // One byte past the limit tells an answer that is too long.
    m_pSession->PostForm(url, body, MAX_ANSWER_BYTES + 1, reply, &m_bAbort);
    VvTrace(QStringLiteral("registration exchange %1%2: %3 %4")
                .arg(url.strServer, url.strObject)
                .arg(reply.nError)
                .arg(reply.strError));
    if (reply.bAborted) {
        m_nResult = REG_ABORTED;
        return false;
    }
    if (!reply.bSuccess) {
        m_progress.ShowError(QStringLiteral("%1\nError: %2").arg(reply.strError.left(kMaxErrorText)).arg(reply.nError));
        m_nResult = REG_FAILURE;
        return false;
    }
    if (reply.reply.size() > MAX_ANSWER_BYTES) {
        VvTrace(QStringLiteral("registration exchange %1%2: answer longer than %3 bytes").arg(url.strServer, url.strObject).arg(MAX_ANSWER_BYTES));
        m_nResult = REG_FAILURE;
        return false;
    }
    answer = AnswerText(reply.reply);
    for (qsizetype nRead = 0; nRead < answer.size(); nRead += kChunkSize) {
        if (CheckAbort())
            return false;
        if (bStepBars)
            m_progress.OnAnswerChunk();
    }
    return true;
}

int CRegistrationRun::Run(const SRegistrationData& data, const RegistrationClock& fnClock, bool bDebug, QString& strPsn)
{
    m_bDebug = bDebug;
    m_nResult = REG_SUCCESS;
    m_nCurrentStep = 1;
    m_progress.OnStepImage(1, CRegistrationProgress::STEP_CURRENT);
    try {
        m_nResult = RunSteps(data, fnClock, strPsn);
    } catch (const std::bad_alloc&) {
        m_progress.ShowError(QStringLiteral("Out of memory."));
        m_nResult = REG_FAILURE;
    }
    if (m_nCurrentStep)
        m_progress.OnStepImage(m_nCurrentStep, CRegistrationProgress::STEP_FAILED);
    return m_nResult;
}

int CRegistrationRun::RunSteps(const SRegistrationData& data, const RegistrationClock& fnClock, QString& strPsn)
{
    if (!m_pSession)
        return REG_FAILURE;
    if (CheckAbort())
        return m_nResult;
    m_progress.OnOverallPos(5);
    if (CheckAbort())
        return m_nResult;
    const QByteArray form = BuildRegistrationForm(data, fnClock).toLatin1();
    m_progress.OnOverallPos(7);

    // Exchange 1: the form to the personal registration service.
    if (CheckAbort() || !WriteDebug("Request Personal.txt", MaskPasswords(form)))
        return m_nResult;
    QByteArray answer1;
    if (!Exchange(m_services.personalReg, form, false, answer1))
        return m_nResult;
    m_progress.OnOverallPos(15);
    if (!WriteDebug("Respond Personal.txt", answer1))
        return m_nResult;
    // One character is the service's way of saying no.
    if (answer1.size() == 1)
        return REG_FAILURE;

    // Exchange 2: its answer, as received, to the lookup service.
    if (CheckAbort())
        return m_nResult;
    const QByteArray query = "query=" + answer1;
    if (CheckAbort())
        return m_nResult;
    SetCurrentStep(2);
    m_progress.OnOverallPos(20);
    if (!WriteDebug("Request Nic.txt", query))
        return m_nResult;
    QByteArray answer2;
    m_progress.OnOverallPos(40);
    if (!Exchange(m_services.nic, query, true, answer2))
        return m_nResult;
    m_progress.OnOverallPos(60);
    if (!WriteDebug("Respond Nic.txt", answer2))
        return m_nResult;
    SetCurrentStep(3);
    m_progress.OnOverallPos(70);

    // Exchange 3: the lookup's answer, as received, back for the PSN.
    QByteArray answer3;
    if (!Exchange(m_services.personalNic, answer2, false, answer3))
        return m_nResult;
    if (!WriteDebug("Respond PSN.txt", answer3))
        return m_nResult;
    m_progress.OnOverallPos(90);
    // No PSN at all is as much a failure as one too long to be a PSN.
    if (answer3.isEmpty() || answer3.size() > MAX_PSN_LENGTH)
        return REG_FAILURE;
    strPsn = FromAnsi(answer3);
    SetCurrentStep(0);
    m_progress.OnOverallPos(100);
    return REG_SUCCESS;
}
