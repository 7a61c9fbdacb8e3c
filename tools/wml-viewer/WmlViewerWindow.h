#pragma once
// The browser's window: the current card's title, its text, form controls
// and images, its links and soft keys, a Back button and a status line.
// What happens on a link, a key or a timer is decided by CWmlBrowser; the
// window shows, fetches and forwards.
#include "WmlBrowser.h"
#include "WmlFetcher.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QHBoxLayout;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

class CWmlViewerWindow : public QWidget {
    Q_OBJECT
public:
    // Images of one deck: at most this many, each of at most
    // CWmlFetcher::MAX_IMAGE_BYTES, so 1 MiB together.
    static constexpr int MAX_IMAGES_PER_DECK = 16;

    explicit CWmlViewerWindow(QWidget* pParent = nullptr);

    // Opens a deck file (the only local file the browser ever reads) and
    // shows its first card; an unreadable or malformed file shows the error
    // instead. FALSE on error.
    bool OpenFile(const QString& strPath);
    // Fetches an http(s) deck and shows it when it arrives.
    void OpenUrl(const QUrl& url);

    void FollowLink(int nLink);
    void RunSoftKey(int nKey);
    void Back();

    // Asked before a page the browser does not show goes to the desktop's
    // application for it; the default asks the user.
    void SetAskExternal(std::function<bool(const QString& strQuestion)> fnAsk) { m_fnAskExternal = std::move(fnAsk); }

    int CurrentCard() const { return m_browser.CardIndex(); }
    const CWmlBrowser& Browser() const { return m_browser; }
    bool IsLoading() const { return m_nPendingPage != 0; }
    int PendingImages() const { return int(m_imageFetches.size()); }
    QString HeadingText() const;
    QString BodyText() const;   // the text as the user sees it, a line per paragraph
    QString StatusText() const;
    QStringList LinkLabels() const;
    QStringList SoftKeyLabels() const;
    // The picture shown for an image of the card, by its src as written;
    // null while only its alt text shows.
    QPixmap ImageShown(const QString& strSrc) const;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;

private slots:
    void OnLinkItem(QListWidgetItem* pItem);
    void OnAnchor(const QUrl& url);
    void OnFetched(const SWmlFetchResult& result);
    void OnTimer();

private:
    void Apply(const SWmlOutcome& outcome);
    void Render();
    void ClearSoftKeys();
    void ShowMessage(const QString& strHeading, const QString& strText);
    void PageArrived(const SWmlFetchResult& result);
    void ImageArrived(const SWmlFetchResult& result);
    QWidget* MakePiece(const SWmlPiece& piece, const CWmlCard& card);
    QWidget* MakeInput(const SWmlInput& input);
    QWidget* MakeSelect(const SWmlSelect& select);
    QWidget* MakeImage(const SWmlImage& image);
    // The select's name and iname variables for the options picked (values
    // and 1-based positions, each joined with ';').
    void SetSelectVariables(const SWmlSelect& select, const QList<int>& picked);
    void PickOption(const SWmlSelect& select, const QList<int>& picked);
    void RunAccept();
    void OfferToDesktop(const SWmlFetchResult& result);
    void UpdateBackButton();

    CWmlBrowser m_browser;
    CWmlFetcher m_fetcher;
    int m_nPendingPage = 0;
    // Image fetches in flight: id -> absolute URL.
    QHash<int, QUrl> m_imageFetches;
    QHash<QUrl, QPixmap> m_images;
    QSet<QUrl> m_failedImages;
    QUrl m_imageBudgetDeck;
    int m_nImagesRequested = 0;
    std::function<bool(const QString&)> m_fnAskExternal;

    QToolButton* m_pBack = nullptr;
    QLabel* m_pHeading = nullptr;
    QScrollArea* m_pScroll = nullptr;
    QWidget* m_pPage = nullptr;
    QLabel* m_pLinksCaption = nullptr;
    QListWidget* m_pLinks = nullptr;
    QHBoxLayout* m_pKeys = nullptr;
    QLabel* m_pStatus = nullptr;
    QTimer* m_pTimer = nullptr;
    QString m_strMessage; // the text of a message page, when one is shown
};
