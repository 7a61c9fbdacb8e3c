#pragma once
// Fetches pages and images for the browser as background jobs, through the
// agent's HTTP layer: proxies from the environment, the operator's trusted
// authorities for https, a size and a time limit, and redirects followed only
// to http and https.
#include "WmlBrowser.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <map>

class CBackgroundJob;

struct SWmlFetchResult {
    int nId = 0;
    bool bOk = false;
    QUrl url;                // where the answer came from, after redirects
    QByteArray contentType;  // lower case, without parameters
    QByteArray body;
    QString strError;        // when not bOk
};

class CWmlFetcher : public QObject {
    Q_OBJECT
public:
    // Largest deck (or other page, a picture opened as a page too) taken.
    static constexpr qint64 MAX_PAGE_BYTES = 1024 * 1024;
    static constexpr int MAX_REDIRECTS = 5;
    static constexpr int TIMEOUT_SECONDS = 60;

    explicit CWmlFetcher(QObject* pParent = nullptr);
    ~CWmlFetcher() override; // ends every fetch and waits for it

    // Starts a fetch; finished() carries the returned id.
    int Start(const SWmlFetch& fetch, qint64 nMaxBytes);
    // Gives a fetch up: its exchange ends within a tenth of a second and
    // finished() is never emitted for it.
    void Abort(int nId);
    // Fetches still under way, given up ones until they have ended.
    int Running() const;

    // The fetch itself, blocking; for the jobs and for tests.
    // strCaFile: the authorities trusted for https instead of the system's.
    static SWmlFetchResult Fetch(const SWmlFetch& fetch, qint64 nMaxBytes, const std::atomic<bool>* pAbort,
                                 const QString& strCaFile = QString());

    // One sentence naming url and what went wrong, from the exchange's
    // status (0 when no reply came) and error number.
    static QString ErrorText(const QUrl& url, long nHttpStatus, const QString& strStatusLine, quint32 nError);

signals:
    void finished(const SWmlFetchResult& result);

private:
    static SWmlFetchResult FetchUntil(const SWmlFetch& fetch, qint64 nMaxBytes, const std::function<bool()>& fnAborted,
                                      const QString& strCaFile);

    // Lets go of the jobs that have ended.
    void DropEnded();
    std::map<int, CBackgroundJob*> m_jobs; // children of this object
    int m_nNextId = 1;
};
