#pragma once
// What the browser does, without a window: the history of cards and decks,
// the variables, the pending timer, and what each task, link, event or Back
// leads to. The window shows the current card, fetches what this class asks
// for and hands the answers back.
#include "WmlDeck.h"
#include "WmlVariables.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <memory>

// A page to fetch: always http or https.
struct SWmlFetch {
    QUrl url;
    bool bPost = false;
    QByteArray body;        // post: the form, application/x-www-form-urlencoded
};

struct SWmlOutcome {
    enum EKind {
        Nothing,  // the task did nothing (noop, an event without a task)
        ShowCard, // show the current card (another one, or the same refreshed)
        Fetch,    // fetch m_fetch, then DeckArrived() or FetchFailed()
        Message,  // nothing happened; m_strMessage says why
    } eKind = Nothing;
    SWmlFetch fetch;
    QString strMessage;
};

class CWmlBrowser {
public:
    // The first document: a deck read from a local file (its URL a file: URL,
    // against which nothing resolves) or fetched from an http(s) URL.
    SWmlOutcome Open(std::shared_ptr<const CWmlDeck> pDeck, const QUrl& url);
    // The deck of the last Fetch outcome arrived from url (after redirects):
    // its card named by the URL's fragment, else its first, is entered.
    SWmlOutcome DeckArrived(std::shared_ptr<const CWmlDeck> pDeck, const QUrl& url);

    SWmlOutcome Run(const SWmlTask& task);
    // Follows link nLink of the current card.
    SWmlOutcome FollowLink(int nLink);
    SWmlOutcome Back();
    // The card's timer ran out.
    SWmlOutcome TimerExpired();

    const CWmlDeck* Deck() const;
    int CardIndex() const;
    const CWmlCard* Card() const;
    QUrl DeckUrl() const;
    int HistorySize() const { return int(m_history.size()); }
    // The card's title with its variables substituted.
    QString Title() const;

    CWmlVariables& Variables() { return m_vars; }
    const CWmlVariables& Variables() const { return m_vars; }

    // The timer of the card shown, in tenths of a second; -1 when it has none.
    int TimerTenths() const { return m_nTimerTenths; }

    // A URL of the current deck (an href or an image's src) made absolute,
    // or an invalid URL with the reason.
    QUrl Resolve(const QString& strHref, QString* pstrWhyNot) const;

    // The form as application/x-www-form-urlencoded: letters, digits and
    // "*-._" as they are, a space as '+', every other byte of the UTF-8 as %XX.
    static QByteArray FormEncode(const WmlNameValues& fields);

private:
    struct SEntry {
        std::shared_ptr<const CWmlDeck> pDeck;
        QUrl url; // without a fragment
        int nCard = 0;
    };

    SWmlOutcome Enter(std::shared_ptr<const CWmlDeck> pDeck, const QUrl& url, int nCard, bool bForward);
    SWmlOutcome RunEvent(SWmlTask SWmlEvents::*pEvent);
    void ApplySetvars(const WmlNameValues& setvars);
    void StartTimer();
    SWmlOutcome Go(const SWmlTask& task);

    QList<SEntry> m_history; // the last one is shown
    CWmlVariables m_vars;
    QUrl m_startUrl;
    int m_nTimerTenths = -1;
    int m_nEventDepth = 0;
};
