#include "WmlFetcher.h"

#include "AmpServer.h"
#include "HttpFormPost.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

constexpr const char* ACCEPT_HEADER =
    "Accept: text/vnd.wap.wml, image/vnd.wap.wbmp, image/png, image/gif, image/jpeg, */*;q=0.1";

QByteArray BareContentType(const QByteArray& contentType)
{
    return contentType.split(';').first().trimmed().toLower();
}

} // namespace

CWmlFetcher::CWmlFetcher(QObject* pParent) : QObject(pParent)
{
    qRegisterMetaType<SWmlFetchResult>();
}

CWmlFetcher::~CWmlFetcher()
{
    m_pAbort->store(true);
    for (SWorker& worker : m_workers)
        worker.thread.join();
}

int CWmlFetcher::Start(const SWmlFetch& fetch, qint64 nMaxBytes)
{
    // Threads that have finished are joined here, not left to the end.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->pDone->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    const int nId = m_nNextId++;
    QPointer<CWmlFetcher> pThis(this);
    std::shared_ptr<std::atomic<bool>> pAbort = m_pAbort;
    auto pDone = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([pThis, pAbort, pDone, fetch, nMaxBytes, nId, pTarget = this] {
        SWmlFetchResult result = Fetch(fetch, nMaxBytes, pAbort.get());
        result.nId = nId;
        if (pAbort->load()) {
            pDone->store(true);
            return;
        }
        // Queued to the window's thread; dropped there if the fetcher has gone.
        QMetaObject::invokeMethod(
            pTarget,
            [pThis, result] {
                if (pThis)
                    emit pThis->finished(result);
            },
            Qt::QueuedConnection);
        pDone->store(true);
    });
    m_workers.push_back({std::move(thread), std::move(pDone)});
    return nId;
}

SWmlFetchResult CWmlFetcher::Fetch(const SWmlFetch& fetch, qint64 nMaxBytes, const std::atomic<bool>* pAbort)
{
    SWmlFetchResult result;
    QUrl url = fetch.url;
    bool bPost = fetch.bPost;
    QByteArray body = fetch.body;
    for (int nRedirect = 0;; ++nRedirect) {
        const QString strScheme = url.scheme().toLower();
        if (strScheme != QLatin1String("http") && strScheme != QLatin1String("https")) {
            result.strError = QStringLiteral("Only http and https pages are fetched, not %1").arg(url.toDisplayString());
            return result;
        }
        SHttpFormRequest request;
        request.strScheme = strScheme;
        request.strServer = url.host(QUrl::FullyEncoded);
        request.nPort = quint16(qMax(0, url.port(0)));
        request.strObject = url.path(QUrl::FullyEncoded);
        if (request.strObject.isEmpty())
            request.strObject = QStringLiteral("/");
        if (url.hasQuery())
            request.strObject += u'?' + url.query(QUrl::FullyEncoded);
        request.bGet = !bPost;
        request.headers = ACCEPT_HEADER;
        if (bPost)
            request.headers += QByteArray("\r\n") + FORM_CONTENT_TYPE_HEADER;
        request.body = body;
        request.strUserAgent = QStringLiteral("vedavadod-wmlview/%1").arg(QCoreApplication::applicationVersion());
        request.nMaxRead = nMaxBytes + 1;
        request.nTotalTimeoutMs = 60000;
        request.strCaFile = GetCaFile();
        if (pAbort)
            request.fnAborted = [pAbort] { return pAbort->load(); };
        const SHttpFormResult reply = HttpFormPost(request);
        result.url = url;
        if (reply.nHttpStatus >= 300 && reply.nHttpStatus < 400 && !reply.strLocation.isEmpty()) {
            if (nRedirect >= MAX_REDIRECTS) {
                result.strError = QStringLiteral("The server sent the page on more than %1 times.").arg(MAX_REDIRECTS);
                return result;
            }
            const QUrl next = url.resolved(QUrl(reply.strLocation));
            const QString strNext = next.scheme().toLower();
            if (strNext != QLatin1String("http") && strNext != QLatin1String("https")) {
                result.strError = QStringLiteral("The server sent the page on to %1, which is not an http or https "
                                                 "address; not followed.")
                                      .arg(reply.strLocation);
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
            result.strError = reply.nHttpStatus > 0 ? QStringLiteral("The server answered %1").arg(reply.strError)
                                                    : QStringLiteral("Cannot fetch %1: %2")
                                                          .arg(url.toDisplayString(), reply.strError);
            return result;
        }
        if (reply.reply.size() > nMaxBytes) {
            result.strError = QStringLiteral("The page is larger than %1 KiB; it is not shown.").arg(nMaxBytes / 1024);
            return result;
        }
        result.bOk = true;
        result.contentType = BareContentType(reply.contentType);
        result.body = reply.reply;
        return result;
    }
}
