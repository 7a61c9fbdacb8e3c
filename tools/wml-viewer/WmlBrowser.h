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
    QByteArray contentType; // post: the body's type, e.g. application/x-www-form-urlencoded
    QByteArray body;        // post: the form
    QUrl referer;           // sent as Referer when valid
};

struct SWmlOutcome {
    enum EKind {
        Nothing,  // the task did nothing (noop, an event without a task)
        ShowCard, // show the current card (another one, or the same refreshed)
        Fetch,    // fetch `fetch`, then DeckArrived() or FetchFailed()
        Message,  // nothing happened; strMessage says why
    } eKind = Nothing;
    SWmlFetch fetch;
    QString strMessage;
};

class CWmlBrowser {
public:
    // Longest timer: tenths of a second whose milliseconds still fit in 32 bits.
    static constexpr qint64 MAX_TIMER_TENTHS = 21474836;
    // Navigations that events and timers make one after the other without
    // the user (across decks too) stop here: pages that send each other on
    // must not fetch without end.
    static constexpr int MAX_AUTO_STEPS = 8;

    // The first document: a deck read from a local file (its URL a file: URL,
    // against which nothing resolves) or fetched from an http(s) URL.
    SWmlOutcome Open(std::shared_ptr<const CWmlDeck> pDeck, const QUrl& url);
    // The deck of the last Fetch outcome arrived from url (after redirects):
    // its card named by the URL's fragment, else its first, is entered.
    SWmlOutcome DeckArrived(std::shared_ptr<const CWmlDeck> pDeck, const QUrl& url);

    // A task the user chose (a soft key).
    SWmlOutcome Run(const SWmlTask& task);
    // Follows link nLink of the current card.
    SWmlOutcome FollowLink(int nLink);
    SWmlOutcome Back();

    // A select of the card shown: the options preselected (from its
    // variables, else ivalue/value, else the first of a single choice), its
    // variables set to them.
    QList<int> EnterSelect(const SWmlSelect& select);
    // The user's picks of a select; nPicked is the option just picked
    // (ticked in a multiple select), -1 when one was unticked. Its onpick
    // task runs.
    SWmlOutcome Pick(const SWmlSelect& select, const QList<int>& picked, int nPicked);
    // An input of the card shown: the text it starts with (its variable,
    // else its default, which sets the variable when it fits the format).
    QString EnterInput(const SWmlInput& input);
    // The user changed an input's text: true when it fits the format, and
    // only then it reaches the variable.
    bool EditInput(const SWmlInput& input, const QString& strText);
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
    // The form as multipart/form-data between boundaries strBoundary: each
    // field a part with its name (quote, CR and LF as %22, %0D, %0A) and its
    // value as UTF-8.
    static QByteArray MultipartEncode(const WmlNameValues& fields, const QByteArray& boundary);

private:
    struct SEntry {
        std::shared_ptr<const CWmlDeck> pDeck;
        QUrl url; // without a fragment
        int nCard = 0;
    };

    SWmlOutcome Enter(std::shared_ptr<const CWmlDeck> pDeck, const QUrl& url, int nCard, bool bForward);
    SWmlOutcome RunEvent(SWmlTask SWmlEvents::*pEvent);
    SWmlOutcome RunTask(const SWmlTask& task);
    SWmlOutcome GoBack();
    // Why the deck at url may not be reached from the deck shown; empty when it may.
    QString AccessRefused(const CWmlDeck& deck, const QUrl& url) const;
    // Why the card's inputs do not let a task go on; empty when they do.
    QString InputsRefused() const;
    void ApplySetvars(const WmlNameValues& setvars);
    void SetSelectVariables(const SWmlSelect& select, const QList<int>& picked);
    void StartTimer();
    SWmlOutcome Go(const SWmlTask& task);

    QList<SEntry> m_history; // the last one is shown
    CWmlVariables m_vars;
    QUrl m_startUrl;
    int m_nTimerTenths = -1;
    int m_nAutoSteps = 0; // navigations by events and timers since the user last acted
};
