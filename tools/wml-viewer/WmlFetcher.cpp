/*
 * Runs HTTP fetches for the browser, each on a CBackgroundJob held in m_jobs under a counting id,
 * and reports each ending through finished() with that id. FetchUntil does the work: it builds one
 * request per hop, follows up to MAX_REDIRECTS redirects to http or https only, caps the body at
 * the caller's byte limit and turns failures into sentences through ErrorText. Ended jobs are
 * dropped lazily, on the next Start or Abort, and the destructor stops every remaining job before
 * deleting them.
 */
#include "WmlFetcher.h"

#include "BackgroundJob.h"
#include "HttpFormPost.h"
#include "WmlContent.h"
#include "WmlMachineSettings.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Keeps only the media type: "Text/VND.WAP.WML; charset=utf-8" becomes "text/vnd.wap.wml"; a value
// without ';' is returned whole, trimmed and lowered, and an empty one stays empty.
QByteArray BareContentType(const QByteArray& contentType)
{
    return contentType.split(';').first().trimmed().toLower();
}

} // namespace

CWmlFetcher::CWmlFetcher(QObject* pParent) : QObject(pParent)
{
    // Registers the result type so finished() can carry it across queued signal connections.
    qRegisterMetaType<SWmlFetchResult>();
}

CWmlFetcher::~CWmlFetcher()
{
    // Every fetch is told to stop before any is waited for.
    for (const auto& [nId, pJob] : m_jobs)
        pJob->Abandon();
    for (const auto& [nId, pJob] : m_jobs)
        delete pJob;
}

void CWmlFetcher::DropEnded()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (!it->second->IsRunning()) {
            // Later: this may run inside the job's own call of its end.
            it->second->deleteLater();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

void CWmlFetcher::Abort(int nId)
{
    const auto it = m_jobs.find(nId);
    if (it != m_jobs.end())
        it->second->Abandon();
    // An abandoned job that is still running stays in m_jobs, and so counts in Running(), until a
    // later Start or Abort finds it ended.
    DropEnded();
}

int CWmlFetcher::Running() const
{
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(), [](const auto& job) { return job.second->IsRunning(); }));
}

int CWmlFetcher::Start(const SWmlFetch& fetch, qint64 nMaxBytes)
{
    DropEnded();
    // Ids count up from 1, so each fetch started by this fetcher gets its own id to match against
    // finished().
    const int nId = m_nNextId++;
    // Read on this thread, as the agent reads it, for every fetch.
    const QString strCaFile = CWmlMachineSettings::CaFile();
    auto* pJob = new CBackgroundJob(this);
    m_jobs.emplace(nId, pJob);
    pJob->Start(
        [fetch, nMaxBytes, strCaFile](const CBackgroundJob::CControl& control) {
            return FetchUntil(fetch, nMaxBytes, [&control] { return control.IsAborted(); }, strCaFile);
        },
        [this, nId, url = fetch.url](SWmlFetchResult result) {
            result.nId = nId;
            // A fetch that could not run at all says so like any other failure.
            if (!result.bOk && result.strError.isEmpty())
                result.strError = QStringLiteral("Cannot fetch %1.").arg(url.toDisplayString());
            emit finished(result);
        });
    return nId;
}

SWmlFetchResult CWmlFetcher::Fetch(const SWmlFetch& fetch, qint64 nMaxBytes, const std::atomic<bool>* pAbort,
                                   const QString& strCaFile)
{
    // A null pAbort means the fetch ends only by itself: success, failure or timeout.
    return FetchUntil(fetch, nMaxBytes, [pAbort] { return pAbort && pAbort->load(); }, strCaFile);
}

QString CWmlFetcher::ErrorText(const QUrl& url, long nHttpStatus, const QString& strStatusLine, quint32 nError)
{
    const QString strUrl = url.toDisplayString();
    // A reply that began well and then broke off failed in transport, not by its status.
    if (nHttpStatus >= 200 && nHttpStatus < 300)
        nHttpStatus = 0;
    // The status picks the sentence first; only when no status came, or it was 2xx, does the error
    // number decide. A 3xx that arrives here without a Location falls to the generic "did not give
    // out" sentence.
    if (nHttpStatus == 404 || nHttpStatus == 410)
        return QStringLiteral("There is no page at %1 (the server answered %2).").arg(strUrl, strStatusLine);
    if (nHttpStatus == 401 || nHttpStatus == 403)
        return QStringLiteral("The server refuses to give out %1 (it answered %2).").arg(strUrl, strStatusLine);
    if (nHttpStatus >= 500)
        return QStringLiteral("The server failed to answer for %1 (it answered %2).").arg(strUrl, strStatusLine);
    if (nHttpStatus > 0)
        return QStringLiteral("The server did not give out %1 (it answered %2).").arg(strUrl, strStatusLine);
    // Numbers without a named constant are matched by the meanings their comments give; any other
    // number is shown as it is.
    switch (nError) {
    case ERROR_INTERNET_TIMEOUT:
        return QStringLiteral("The server did not answer within %1 s: %2").arg(TIMEOUT_SECONDS).arg(strUrl);
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return QStringLiteral("The server's name is not known: %1").arg(strUrl);
    case ERROR_INTERNET_CANNOT_CONNECT:
        return QStringLiteral("The server cannot be reached: %1").arg(strUrl);
    case ERROR_INTERNET_CONNECTION_ABORTED:
        return QStringLiteral("The connection broke off while fetching %1").arg(strUrl);
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
        return QStringLiteral("The server's answer is not HTTP: %1").arg(strUrl);
    case ERROR_INTERNET_OPERATION_CANCELLED:
        return QStringLiteral("Stopped: %1").arg(strUrl);
    case 35:  // TLS handshake failed
    case 58:  // client certificate
    case 59:  // cipher
        return QStringLiteral("No secure connection could be made to %1").arg(strUrl);
    case 60:  // peer failed verification
        return QStringLiteral("The server's certificate is not trusted (see \"CA File\"): %1").arg(strUrl);
    case 77:  // the authorities' file
        return QStringLiteral("The trusted authorities' file (\"CA File\") cannot be read, so %1 is not fetched.")
            .arg(strUrl);
    default:
        return QStringLiteral("Cannot fetch %1 (error %2).").arg(strUrl).arg(nError);
    }
}

SWmlFetchResult CWmlFetcher::FetchUntil(const SWmlFetch& fetch, qint64 nMaxBytes, const std::function<bool()>& fnAborted,
                                        const QString& strCaFile)
{
    SWmlFetchResult result;
    QUrl url = fetch.url;
    bool bPost = fetch.bPost;
    QByteArray body = fetch.body;
    // nRedirect counts hops already followed: the first request is hop 0, so a sixth 3xx answer in
    // a row, at hop 5, is refused and at most MAX_REDIRECTS redirects are followed.
    for (int nRedirect = 0;; ++nRedirect) {
        const QString strScheme = url.scheme().toLower();
        // Checked on every hop; for the first URL this is the only scheme check, since redirect
        // targets are also checked before being followed.
        if (strScheme != QLatin1String("http") && strScheme != QLatin1String("https")) {
            result.strError = QStringLiteral("Only http and https pages are fetched, not %1").arg(url.toDisplayString());
            return result;
        }
        SHttpFormRequest request;
        request.strScheme = strScheme;
        request.strServer = url.host(QUrl::FullyEncoded);
        // url.port(0) gives 0 when the URL names no port.
        request.nPort = quint16(qMax(0, url.port(0)));
        request.strObject = url.path(QUrl::FullyEncoded);
        if (request.strObject.isEmpty())
            request.strObject = QStringLiteral("/");
        if (url.hasQuery())
            request.strObject += u'?' + url.query(QUrl::FullyEncoded);
        request.bGet = !bPost;
        request.headers = QByteArray("Accept: ") + CWmlContent::ACCEPT;
        // The Content-Type header follows bPost, so once a redirect turns the request into a GET
        // it is no longer sent.
        if (bPost)
            request.headers += "\r\nContent-Type: "
                + (fetch.contentType.isEmpty() ? QByteArray("application/x-www-form-urlencoded") : fetch.contentType);
        if (fetch.referer.isValid())
            request.headers += "\r\nReferer: " + fetch.referer.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
        request.body = body;
        request.strUserAgent = QStringLiteral("vedavadod-wmlview/%1").arg(QCoreApplication::applicationVersion());
        // One byte more than the limit is read so an oversized body can be told apart from one of
        // exactly nMaxBytes: with the 1 MiB page limit at most 1048577 bytes are read, and a body
        // of that size is refused below.
        request.nMaxRead = nMaxBytes + 1;
        request.nTotalTimeoutMs = TIMEOUT_SECONDS * 1000;
        request.strCaFile = strCaFile;
        request.fnAborted = fnAborted;
        const SHttpFormResult reply = HttpFormPost(request);
        // Set before any outcome is judged, so even a failure reports the last hop that was tried.
        result.url = url;
        // A 3xx without a Location is not treated as a redirect; it goes on to the failure
        // handling below.
        if (reply.nHttpStatus >= 300 && reply.nHttpStatus < 400 && !reply.strLocation.isEmpty()) {
            if (nRedirect >= MAX_REDIRECTS) {
                result.strError = QStringLiteral("The server sent %1 on more than %2 times; not followed.")
                                      .arg(fetch.url.toDisplayString())
                                      .arg(MAX_REDIRECTS);
                return result;
            }
            // A relative Location is resolved against the current hop's URL, not the first one.
            const QUrl next = url.resolved(QUrl(reply.strLocation));
            const QString strNext = next.scheme().toLower();
            if (strNext != QLatin1String("http") && strNext != QLatin1String("https")) {
                result.strError = QStringLiteral("The server sent %1 on to %2, which is not an http or https "
                                                 "address; not followed.")
                                      .arg(url.toDisplayString(), reply.strLocation);
                return result;
            }
            // As browsers do: only 307 and 308 repeat a post.
            if (reply.nHttpStatus != 307 && reply.nHttpStatus != 308) {
                bPost = false;
                body.clear();
            }
            url = next;
            continue;
        }
        if (!reply.bSuccess) {
            result.strError = ErrorText(url, reply.nHttpStatus, reply.strError, reply.nError);
            return result;
        }
        if (reply.reply.size() > nMaxBytes) {
            result.strError = QStringLiteral("%1 is larger than %2 KiB; it is not shown.")
                                  .arg(url.toDisplayString())
                                  .arg(nMaxBytes / 1024);
            return result;
        }
        result.bOk = true;
        // Only the media type is kept; any charset parameter is dropped here.
        result.contentType = BareContentType(reply.contentType);
        result.body = reply.reply;
        return result;
    }
}
