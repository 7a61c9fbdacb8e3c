#pragma once
// Fetches pages and images for the browser on worker threads, through the
// agent's HTTP layer: proxies from the environment, the operator's trusted
// authorities for https, a size and a time limit, and redirects followed only
// to http and https.
#include "WmlBrowser.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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
    // Largest deck (or other page, a picture opened as a page too) and
    // largest image of a deck taken.
    static constexpr qint64 MAX_PAGE_BYTES = 1024 * 1024;
    static constexpr qint64 MAX_IMAGE_BYTES = 64 * 1024;
    static constexpr int MAX_REDIRECTS = 5;

    explicit CWmlFetcher(QObject* pParent = nullptr);
    ~CWmlFetcher() override; // ends every fetch and waits for its thread

    // Starts a fetch; finished() carries the returned id.
    int Start(const SWmlFetch& fetch, qint64 nMaxBytes);

    // The fetch itself, blocking; for the worker threads and for tests.
    static SWmlFetchResult Fetch(const SWmlFetch& fetch, qint64 nMaxBytes, const std::atomic<bool>* pAbort);

signals:
    void finished(const SWmlFetchResult& result);

private:
    std::shared_ptr<std::atomic<bool>> m_pAbort = std::make_shared<std::atomic<bool>>(false);
    struct SWorker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> pDone;
    };
    std::vector<SWorker> m_workers;
    int m_nNextId = 1;
};
