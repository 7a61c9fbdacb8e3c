/*
 * Runs one form post as a background job and reduces its outcome to a single reply character or
 * the abort marker.
 */
#include "FormExchange.h"

#include "BackgroundJob.h"
#include "FormSession.h"
#include "Trace.h"

int PostFormForFirstByte(CFormSession* pSession, const SParsedUrl& url, const QByteArray& body)
{
    // '0' is the starting value, so no session, a failed post and an empty reply all read as the
    // service's failure byte.
    int chReply = '0';
    if (!pSession)
        return chReply;
    SHttpFormResult result;
    CBackgroundJob::RunAndWait([&] {
        if (pSession->PostForm(url, body, 1, result) && !result.reply.isEmpty())
            chReply = static_cast<unsigned char>(result.reply.at(0));
    });
    VvTrace(QStringLiteral("form exchange %1%2: %3 %4")
                .arg(url.strServer, url.strObject)
                .arg(result.nError)
                .arg(result.strError));
    // An abort outranks any byte already read.
    return result.bAborted ? FORM_EXCHANGE_ABORTED : chReply;
}
