#pragma once
// The viewer's window: the current card's title, its text and its links.
// Links to a card of the same deck switch to it; others are only shown.
#include "WmlDeck.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QTextBrowser;
class QUrl;

class CWmlViewerWindow : public QWidget {
    Q_OBJECT
public:
    explicit CWmlViewerWindow(QWidget* pParent = nullptr);

    // Opens a deck file and shows its first card; an unreadable or malformed
    // file shows the error instead. FALSE on error.
    bool OpenFile(const QString& strPath);
    // Follows link nLink of the current card.
    void FollowLink(int nLink);

    int CurrentCard() const { return m_nCard; }
    const CWmlDeck& Deck() const { return m_deck; }
    QString HeadingText() const;
    QString BodyText() const;   // the text as the user sees it
    QString StatusText() const;
    QStringList LinkLabels() const;

private slots:
    void OnLinkItem(QListWidgetItem* pItem);
    void OnAnchor(const QUrl& url);

private:
    void ShowCard(int nCard);
    void ShowMessage(const QString& strHeading, const QString& strText);

    CWmlDeck m_deck;
    QString m_strPath;
    int m_nCard = -1;
    QList<int> m_history;
    QLabel* m_pHeading = nullptr;
    QTextBrowser* m_pText = nullptr;
    QLabel* m_pLinksCaption = nullptr;
    QListWidget* m_pLinks = nullptr;
    QLabel* m_pStatus = nullptr;
};
