#pragma once
// The browser's window: the current card's title, its text, form controls
// and images, its links and soft keys, a Back button and a status line.
// What happens on a link, a key or a timer is decided by CWmlBrowser; the
// window shows, fetches and forwards.
#include "WmlBrowser.h"
#include "WmlFetcher.h"
#include "WmlPictures.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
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
    explicit CWmlViewerWindow(QWidget* pParent = nullptr);

    // Opens a deck file (the only local file the browser ever reads) and
    // shows its first card; an unreadable or malformed file shows the error
    // instead. FALSE on error.
    bool OpenFile(const QString& strPath);
    // Fetches an http(s) deck and shows it when it arrives.
    void OpenUrl(const QUrl& url);
    // What the user typed into the address field: an http(s) address, or a
    // host and path to which "http://" is added.
    void OpenAddress(const QString& strAddress);
    // The start card: the address field and the addresses opened recently
    // in this window.
    void ShowStart();
    // Gives up the page being fetched, and the pictures of the card.
    void Stop();

    void FollowLink(int nLink);
    void RunSoftKey(int nKey);
    void Back();

    // Asked before a page the browser does not show goes to the desktop's
    // application for it; the default asks the user.
    void SetAskExternal(std::function<bool(const QString& strQuestion)> fnAsk) { m_fnAskExternal = std::move(fnAsk); }
    // Opens a file handed over with the desktop's application; the default
    // asks the desktop.
    void SetOpenExternal(std::function<bool(const QString& strPath)> fnOpen) { m_fnOpenExternal = std::move(fnOpen); }

    int CurrentCard() const { return m_browser.CardIndex(); }
    const CWmlBrowser& Browser() const { return m_browser; }
    bool IsLoading() const { return m_nPendingPage != 0; }
    int PendingImages() const { return int(m_imageFetches.size()); }
    // Fetch threads still running, given up ones included.
    int RunningFetches() const { return m_fetcher.Running(); }
    const CWmlPictures& Pictures() const { return m_pictures; }
    QString AddressText() const;
    QString HeadingText() const;
    QString BodyText() const;   // the text as the user sees it, a line per paragraph
    QString StatusText() const;
    QStringList LinkLabels() const;
    QStringList SoftKeyLabels() const; // as shown
    // The picture shown for an image of the card, by its src as written;
    // null while only its alt text shows.
    QPixmap ImageShown(const QString& strSrc) const;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void OnLinkItem(QListWidgetItem* pItem);
    void OnAnchor(const QUrl& url);
    void OnFetched(const SWmlFetchResult& result);
    void OnTimer();

private:
    // Runs fn once the widget signal being handled has returned, unless the
    // card has been shown anew since: a card is never rebuilt inside the
    // signal of one of its own widgets.
    void Later(std::function<void()> fn);
    void Apply(const SWmlOutcome& outcome);
    // Apply() for what the user did (a link, a soft key, Back).
    void ApplyMove(const SWmlOutcome& outcome);
    void StartPage(const SWmlFetch& fetch);
    void AbortImages();
    void Render();
    void ClearSoftKeys();
    void ShowMessage(const QString& strHeading, const QString& strText);
    void PageArrived(const SWmlFetchResult& result);
    void ImageArrived(const SWmlFetchResult& result);
    QWidget* MakePiece(const SWmlPiece& piece, const CWmlCard& card);
    QWidget* MakeInput(const SWmlInput& input);
    QWidget* MakeSelect(const SWmlSelect& select);
    QWidget* MakeImage(const SWmlImage& image);
    void RunAccept();
    void OfferToDesktop(const SWmlFetchResult& result);
    void UpdateBackButton();

    CWmlBrowser m_browser;
    CWmlFetcher m_fetcher;
    int m_nPendingPage = 0;
    // Image fetches in flight: id -> absolute URL.
    QHash<int, QUrl> m_imageFetches;
    CWmlPictures m_pictures;
    std::function<bool(const QString&)> m_fnAskExternal;
    std::function<bool(const QString&)> m_fnOpenExternal;
    int m_nGeneration = 0; // counts the cards and messages shown
    QStringList m_recent;  // addresses opened, newest first
    bool m_bStart = false; // the start card is shown

    QLineEdit* m_pAddress = nullptr;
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
