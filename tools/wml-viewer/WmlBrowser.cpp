/*
 * Runs WML navigation without a window, keeping a history of (deck, URL without fragment, card)
 * entries whose last entry is the card shown, plus the variables, the pending timer and a count of
 * unattended steps. Open and DeckArrived check the deck's access control, pick a card by fragment
 * and hand it to Enter, which pushes it, starts its timer and runs its enter event through
 * RunEvent and RunTask. Go either enters a card of a deck already at hand or returns a Fetch
 * outcome; the window performs the fetch and answers with DeckArrived. User actions (Run, Back)
 * reset the step count, and events and timers raise it.
 */
#include "WmlBrowser.h"

#include "WmlInputFormat.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

SWmlOutcome MessageOutcome(const QString& strMessage)
{
    SWmlOutcome outcome;
    outcome.eKind = SWmlOutcome::Message;
    outcome.strMessage = strMessage;
    return outcome;
}

SWmlOutcome ShowOutcome()
{
    SWmlOutcome outcome;
    outcome.eKind = SWmlOutcome::ShowCard;
    return outcome;
}

// History URLs and m_startUrl are stored without a fragment, so comparisons against them match any
// card of the same deck.
QUrl WithoutFragment(QUrl url)
{
    url.setFragment(QString());
    return url;
}

} // namespace

const CWmlDeck* CWmlBrowser::Deck() const
{
    return m_history.isEmpty() ? nullptr : m_history.last().pDeck.get();
}

int CWmlBrowser::CardIndex() const
{
    return m_history.isEmpty() ? -1 : m_history.last().nCard;
}

// Checks nCard against the deck's cards as well, so an empty history or a stray index yields null
// rather than an out-of-range access.
const CWmlCard* CWmlBrowser::Card() const
{
    const CWmlDeck* pDeck = Deck();
    const int nCard = CardIndex();
    return pDeck && nCard >= 0 && nCard < pDeck->Cards().size() ? &pDeck->Cards().at(nCard) : nullptr;
}

QUrl CWmlBrowser::DeckUrl() const
{
    return m_history.isEmpty() ? QUrl() : m_history.last().url;
}

QString CWmlBrowser::Title() const
{
    const CWmlCard* pCard = Card();
    return pCard ? m_vars.Substitute(pCard->m_strTitle) : QString();
}

// Clearing the history first makes AccessRefused treat this deck as opened directly and skip its
// access control.
SWmlOutcome CWmlBrowser::Open(std::shared_ptr<const CWmlDeck> pDeck, const QUrl& url)
{
    m_history.clear();
    m_nAutoSteps = 0;
    m_startUrl = WithoutFragment(url);
    return DeckArrived(std::move(pDeck), url);
}

SWmlOutcome CWmlBrowser::DeckArrived(std::shared_ptr<const CWmlDeck> pDeck, const QUrl& url)
{
    if (!pDeck || pDeck->Cards().isEmpty())
        return MessageOutcome(QStringLiteral("The deck has no cards."));
    const QString strRefused = AccessRefused(*pDeck, url);
    if (!strRefused.isEmpty())
        return MessageOutcome(strRefused);
    // A fragment naming no card falls back to the first card here, whereas Go within a deck
    // refuses an unknown card with a message.
    int nCard = 0;
    if (url.hasFragment()) {
        nCard = pDeck->FindCard(url.fragment());
        if (nCard < 0)
            nCard = 0;
    }
    return Enter(std::move(pDeck), WithoutFragment(url), nCard, true);
}

// nCard must index pDeck's cards. A newcontext card empties the variables and the history before
// it is pushed, so it becomes the only entry and Back then has nothing to return to. Going
// backward pushes nothing, because GoBack already left the target as the last entry.
SWmlOutcome CWmlBrowser::Enter(std::shared_ptr<const CWmlDeck> pDeck, const QUrl& url, int nCard, bool bForward)
{
    const CWmlCard& card = pDeck->Cards().at(nCard);
    if (bForward) {
        if (card.m_bNewContext) {
            m_vars.Clear();
            m_history.clear();
        }
        m_history.append({std::move(pDeck), url, nCard});
    }
    StartTimer();
    return RunEvent(bForward ? &SWmlEvents::onEnterForward : &SWmlEvents::onEnterBackward);
}

SWmlOutcome CWmlBrowser::RunEvent(SWmlTask SWmlEvents::*pEvent)
{
    // Deck() is non-null here because every caller reaches this through Enter, which leaves at
    // least one history entry.
    const SWmlTask task = Deck()->EventOf(CardIndex(), pEvent);
    // An event that does nothing, or only refreshes, shows the card.
    if (task.eType == EWmlTask::None || task.eType == EWmlTask::Noop)
        return ShowOutcome();
    // Two cards whose onenterforward events go to each other keep raising the count through Enter;
    // after 8 such steps since the user last acted, the chain stops with this message.
    if (m_nAutoSteps >= MAX_AUTO_STEPS)
        return MessageOutcome(QStringLiteral("The cards send each other on without end; stopped here."));
    ++m_nAutoSteps;
    SWmlOutcome outcome = RunTask(task);
    // The card was already entered, so a task that leads nowhere still has to show it: Nothing
    // becomes ShowCard, and a Message keeps its text for the status line.
    if (outcome.eKind == SWmlOutcome::Nothing || outcome.eKind == SWmlOutcome::Message) {
        // The card stays: show it, with the reason in the status line.
        outcome.eKind = outcome.strMessage.isEmpty() ? SWmlOutcome::ShowCard : SWmlOutcome::Message;
    }
    return outcome;
}

void CWmlBrowser::StartTimer()
{
    // Reset first so a card without a timer cancels whatever the previous card had armed.
    m_nTimerTenths = -1;
    const CWmlCard* pCard = Card();
    if (!pCard || !pCard->m_bTimer)
        return;
    QString strValue = m_vars.Substitute(pCard->m_strTimerValue);
    // A timer's variable, once set, holds its value across visits.
    if (!pCard->m_strTimerName.isEmpty()) {
        // A non-empty variable wins over the card's value; an empty one is set to the value, so a
        // later visit finds it.
        const QString strVar = m_vars.Get(pCard->m_strTimerName);
        if (!strVar.isEmpty())
            strValue = strVar;
        else
            m_vars.Set(pCard->m_strTimerName, strValue);
    }
    // Zero or garbage: no timer; more than a window's timer can wait
    // (digits beyond 64 bits too): the longest it can.
    static const QRegularExpression reDigits(QStringLiteral("^\\+?[0-9]+$"));
    // Worked cases: "50" gives 50 tenths; "30000000" is capped to 21474836; "0", "-3" and "abc"
    // leave -1. "99999999999999999999" fails toLongLong yet matches the digit pattern, so it too
    // gets MAX_TIMER_TENTHS.
    const QString strTenths = strValue.trimmed();
    bool bOk = false;
    const qlonglong nTenths = strTenths.toLongLong(&bOk);
    if (bOk && nTenths > 0)
        m_nTimerTenths = int(qMin<qlonglong>(nTenths, MAX_TIMER_TENTHS));
    else if (!bOk && reDigits.match(strTenths).hasMatch())
        m_nTimerTenths = int(MAX_TIMER_TENTHS);
}

void CWmlBrowser::ApplySetvars(const WmlNameValues& setvars)
{
    // Every value is worked out before any is set.
    QList<QPair<QString, QString>> values;
    // With setvars a=$(b) and b=$(a), both values are substituted from the old variables, so the
    // pair swaps instead of both ending as b's value.
    for (const auto& setvar : setvars)
        values.append({m_vars.Substitute(setvar.first), m_vars.Substitute(setvar.second)});
    for (const auto& value : values)
        m_vars.Set(value.first, value.second);
}

SWmlOutcome CWmlBrowser::FollowLink(int nLink)
{
    const CWmlCard* pCard = Card();
    // A link index outside the card's links yields a Nothing outcome. Valid links go through Run,
    // so they count as a user action.
    if (!pCard || nLink < 0 || nLink >= pCard->m_links.size())
        return SWmlOutcome();
    return Run(pCard->m_links.at(nLink).task);
}

SWmlOutcome CWmlBrowser::Run(const SWmlTask& task)
{
    // A task the user chose starts a fresh chain of unattended steps.
    m_nAutoSteps = 0;
    // A go that sends something sends only entries that may go.
    if (task.eType == EWmlTask::Go && (!task.postfields.isEmpty() || task.strHref.contains(u'$'))) {
        const QString strRefused = InputsRefused();
        if (!strRefused.isEmpty())
            return MessageOutcome(strRefused);
    }
    return RunTask(task);
}

SWmlOutcome CWmlBrowser::RunTask(const SWmlTask& task)
{
    // With no deck shown there is nothing to act on, so every task yields Nothing.
    if (m_history.isEmpty())
        return SWmlOutcome();
    switch (task.eType) {
    case EWmlTask::Go:
        return Go(task);
    case EWmlTask::Prev:
        // Prev sets its variables before leaving, so the previous card's enter event and timer
        // already see them.
        ApplySetvars(task.setvars);
        return GoBack();
    case EWmlTask::Refresh:
        ApplySetvars(task.setvars);
        // Refresh re-reads the timer, so a changed timer variable takes effect on the same card.
        StartTimer();
        return ShowOutcome();
    case EWmlTask::Noop:
    case EWmlTask::None:
        break;
    }
    return SWmlOutcome();
}

SWmlOutcome CWmlBrowser::Back()
{
    m_nAutoSteps = 0;
    return GoBack();
}

SWmlOutcome CWmlBrowser::GoBack()
{
    // At least two entries are needed: the shown card is removed, and the one before it becomes
    // the shown card.
    if (m_history.size() < 2)
        return MessageOutcome(QStringLiteral("There is no previous card."));
    m_history.removeLast();
    // Copied out before Enter, which takes the deck pointer by value and does not push in the
    // backward direction.
    const SEntry entry = m_history.last();
    return Enter(entry.pDeck, entry.url, entry.nCard, false);
}

SWmlOutcome CWmlBrowser::TimerExpired()
{
    // Cleared first so the expired timer is not armed again unless the task below restarts it.
    m_nTimerTenths = -1;
    if (m_history.isEmpty())
        return SWmlOutcome();
    const CWmlCard* pCard = Card();
    // The timer's variable goes back to nothing left.
    if (pCard && !pCard->m_strTimerName.isEmpty())
        m_vars.Set(pCard->m_strTimerName, QStringLiteral("0"));
    const SWmlTask task = Deck()->EventOf(CardIndex(), &SWmlEvents::onTimer);
    if (task.eType == EWmlTask::None)
        return SWmlOutcome();
    // Only go and prev count as unattended steps; refresh and noop move nowhere, so a timer that
    // only refreshes is not cut off.
    if (task.eType == EWmlTask::Go || task.eType == EWmlTask::Prev) {
        if (m_nAutoSteps >= MAX_AUTO_STEPS)
            return MessageOutcome(QStringLiteral("The cards send each other on without end; stopped here."));
        ++m_nAutoSteps;
    }
    return RunTask(task);
}

QString CWmlBrowser::AccessRefused(const CWmlDeck& deck, const QUrl& url) const
{
    if (!deck.HasAccessControl() || m_history.isEmpty())
        return QString(); // opened directly, not reached from another deck
    const QUrl from = DeckUrl();
    // The default domain is the locked deck's own host, the default path "/".
    const QString strDomain = (deck.AccessDomain().isEmpty() ? url.host() : deck.AccessDomain()).toLower();
    QString strPath = deck.AccessPath().isEmpty() ? QStringLiteral("/") : deck.AccessPath();
    if (!strPath.startsWith(u'/'))
        strPath = url.resolved(QUrl(strPath)).path(); // relative to the locked deck
    const QString strHost = from.host().toLower();
    // Whole labels and whole segments only: "ample.com" is no suffix of "example.com".
    const QString strBare = strDomain.startsWith(u'.') ? strDomain.mid(1) : strDomain;
    const bool bDomain = !strHost.isEmpty() && (strHost == strBare || strHost.endsWith(u'.' + strBare));
    const QString strFromPath = from.path().isEmpty() ? QStringLiteral("/") : from.path();
    const bool bPath = strPath == QLatin1String("/") || strFromPath == strPath
        || strFromPath.startsWith(strPath.endsWith(u'/') ? strPath : strPath + u'/');
    if (bDomain && bPath)
        return QString();
    return QStringLiteral("%1 may be reached only from pages of %2%3; it is not shown.")
        .arg(url.toDisplayString(), strDomain, strPath);
}

QString CWmlBrowser::InputsRefused() const
{
    const CWmlCard* pCard = Card();
    if (!pCard)
        return QString();
    // Inputs are checked in card order, and the first one that fails gives the message. The format
    // is tested only when the value is non-empty and the format string is valid.
    for (const SWmlInput& input : pCard->m_inputs) {
        const QString strValue = m_vars.Get(input.strName);
        const QString strTitle = m_vars.Substitute(input.strTitle).trimmed();
        const QString strField = strTitle.isEmpty() ? input.strName : strTitle;
        if (strValue.isEmpty() && input.bEmptyRefused)
            return QStringLiteral("\"%1\" must not be empty.").arg(strField);
        if (!strValue.isEmpty() && WmlFormatIsValid(input.strFormat)
            && !WmlFormatAccepts(input.strFormat, strValue, input.bEmptyOk))
            return QStringLiteral("\"%1\" does not fit its format (%2).").arg(strField, input.strFormat);
    }
    return QString();
}

QList<int> CWmlBrowser::EnterSelect(const SWmlSelect& select)
{
    const qsizetype nOptions = select.options.size();
    const auto indexes = [&](const QString& strList) {
        QList<int> list;
        // Positions are 1-based: "2;5" with 3 options gives {1}, and 5 and anything unparsable are
        // dropped.
        for (const QString& str : strList.split(u';', Qt::SkipEmptyParts)) {
            const int n = str.trimmed().toInt();
            if (n >= 1 && n <= nOptions)
                list.append(n - 1);
        }
        return list;
    };
    const auto byValues = [&](const QString& strList) {
        QList<int> list;
        const QStringList values = strList.split(u';', Qt::SkipEmptyParts);
        // Indexes come out in option order, not in the order of the list, and each option's value
        // is substituted before comparing.
        for (int i = 0; i < nOptions; ++i)
            if (values.contains(m_vars.Substitute(select.options[i].strValue)))
                list.append(i);
        return list;
    };
    // iname's index, else name's value(s), else ivalue, else value, else the
    // first option of a single choice.
    QList<int> chosen;
    if (!select.strIName.isEmpty())
        chosen = indexes(m_vars.Get(select.strIName));
    if (chosen.isEmpty() && !select.strName.isEmpty())
        chosen = byValues(m_vars.Get(select.strName));
    if (chosen.isEmpty())
        chosen = indexes(m_vars.Substitute(select.strIValue));
    if (chosen.isEmpty())
        chosen = byValues(m_vars.Substitute(select.strValue));
    // A multiple select may end up with nothing chosen; a single choice keeps only its first pick.
    if (chosen.isEmpty() && !select.bMultiple && nOptions > 0)
        chosen = {0};
    if (!select.bMultiple && chosen.size() > 1)
        chosen = {chosen.first()};
    // Writing the variables back turns whatever form they were found in into the canonical one.
    SetSelectVariables(select, chosen);
    return chosen;
}

void CWmlBrowser::SetSelectVariables(const SWmlSelect& select, const QList<int>& picked)
{
    QStringList values;
    QStringList positions;
    // Indexes outside the options are skipped. Picks {0, 2} set the iname variable to "1;3" and
    // the name variable to the two options' values joined by ';'.
    for (int n : picked) {
        if (n < 0 || n >= select.options.size())
            continue;
        values << m_vars.Substitute(select.options.at(n).strValue);
        positions << QString::number(n + 1);
    }
    if (!select.strName.isEmpty())
        m_vars.Set(select.strName, values.join(u';'));
    if (!select.strIName.isEmpty())
        m_vars.Set(select.strIName, positions.join(u';'));
}

SWmlOutcome CWmlBrowser::Pick(const SWmlSelect& select, const QList<int>& picked, int nPicked)
{
    // The variables follow the picks even when nPicked is -1, an untick that runs no task.
    SetSelectVariables(select, picked);
    if (nPicked < 0 || nPicked >= select.options.size())
        return SWmlOutcome();
    const SWmlTask& task = select.options.at(nPicked).onPick;
    if (task.eType == EWmlTask::None)
        return SWmlOutcome();
    // Through Run, an onpick counts as a user action and is subject to the input check.
    return Run(task);
}

QString CWmlBrowser::EnterInput(const SWmlInput& input)
{
    QString strValue = m_vars.Get(input.strName);
    // An existing value is kept even when it no longer fits the format.
    if (strValue.isEmpty()) {
        strValue = m_vars.Substitute(input.strValue);
        // The default is cut to maxlength before the format test, and it is returned even when it
        // fails the test and the variable stays unset.
        if (input.nMaxLength > 0)
            strValue.truncate(input.nMaxLength);
        if (WmlFormatAccepts(input.strFormat, strValue, true))
            m_vars.Set(input.strName, strValue);
    }
    return strValue;
}

bool CWmlBrowser::EditInput(const SWmlInput& input, const QString& strText)
{
    // An invalid format string is treated as no format, and with no format an empty text is
    // allowed unless emptyok is refused.
    const QString strFormat = WmlFormatIsValid(input.strFormat) ? input.strFormat : QString();
    const bool bFits = WmlFormatAccepts(strFormat, strText, input.bEmptyOk || strFormat.isEmpty())
        && !(strText.isEmpty() && input.bEmptyRefused);
    // A value that does not fit never reaches the variable; an empty one
    // unsets it, so the card's check refuses it.
    if (bFits)
        m_vars.Set(input.strName, strText);
    else if (strText.isEmpty())
        m_vars.Set(input.strName, QString());
    // Non-empty text that does not fit leaves the variable at its previous value.
    return bFits;
}

QUrl CWmlBrowser::Resolve(const QString& strHref, QString* pstrWhyNot) const
{
    const auto fail = [pstrWhyNot](const QString& strWhy) {
        if (pstrWhyNot)
            *pstrWhyNot = strWhy;
        return QUrl();
    };
    const QString strTrimmed = strHref.trimmed();
    if (strTrimmed.isEmpty())
        return fail(QStringLiteral("The link leads nowhere."));
    const QUrl reference(strTrimmed);
    if (!reference.isValid())
        return fail(QStringLiteral("The link \"%1\" is not a valid address.").arg(strTrimmed));
    const QUrl base = DeckUrl();
    if (reference.isRelative()) {
        // A fragment of this deck resolves against anything.
        if (strTrimmed.startsWith(u'#'))
            return base.resolved(reference);
        if (base.isLocalFile() || base.isEmpty())
            return fail(QStringLiteral("This page was opened from a file, so the link \"%1\" names no server to fetch "
                                       "it from.")
                            .arg(strTrimmed));
    }
    const QUrl url = base.resolved(reference);
    const QString strScheme = url.scheme().toLower();
    if (strScheme == QLatin1String("file")) {
        // Any other file: URL, including another card's address in a different local file, is
        // refused.
        if (WithoutFragment(url) != m_startUrl)
            return fail(QStringLiteral("This browser opens no local files but the page it was started with: %1")
                            .arg(url.toDisplayString()));
    } else if (strScheme != QLatin1String("http") && strScheme != QLatin1String("https")) {
        return fail(QStringLiteral("This browser does not open \"%1:\" links: %2").arg(strScheme, strTrimmed));
    }
    // Checked on the resolved path, so a query after ".wmls" does not hide it.
    if (url.path().endsWith(QLatin1String(".wmls"), Qt::CaseInsensitive))
        return fail(QStringLiteral("WMLScript is not supported: %1").arg(strTrimmed));
    return url;
}

SWmlOutcome CWmlBrowser::Go(const SWmlTask& task)
{
    // The address and the form take the variables as they are before the
    // task's own setvars change them. In an address a value is URL-escaped
    // unless its reference says otherwise.
    const QString strHref = m_vars.Substitute(task.strHref, EWmlEscape::Escape);
    WmlNameValues fields;
    for (const auto& field : task.postfields)
        fields.append({m_vars.Substitute(field.first), m_vars.Substitute(field.second)});
    QString strWhyNot;
    QUrl url = Resolve(strHref, &strWhyNot);
    if (!url.isValid())
        return MessageOutcome(strWhyNot);
    // Setvars run only after the address resolved; a refused link changes no variable.
    ApplySetvars(task.setvars);

    // A card of the deck shown (or of the start document, which is not fetched again).
    if (WithoutFragment(url) == DeckUrl() && fields.isEmpty()) {
        // Postfields always force a fetch, even to the deck shown, since only the server can
        // answer them.
        const int nCard = url.hasFragment() ? Deck()->FindCard(url.fragment()) : 0;
        if (nCard < 0)
            return MessageOutcome(QStringLiteral("This deck has no card \"%1\".").arg(url.fragment()));
        return Enter(m_history.last().pDeck, DeckUrl(), nCard, true);
    }
    if (url.isLocalFile()) {
        // A newcontext card may have cleared the start deck from the history; then it cannot be
        // re-entered without a fetch and the message below is returned.
        for (const SEntry& entry : m_history) {
            if (entry.url == m_startUrl) {
                const int nCard = url.hasFragment() ? qMax(0, entry.pDeck->FindCard(url.fragment())) : 0;
                return Enter(entry.pDeck, entry.url, nCard, true);
            }
        }
        return MessageOutcome(QStringLiteral("The page the browser was started with is no longer at hand."));
    }

    SWmlOutcome outcome;
    outcome.eKind = SWmlOutcome::Fetch;
    outcome.fetch.bPost = task.bPost;
    // A pushed file's own path is nobody's business.
    if (task.bSendReferer && !DeckUrl().isLocalFile())
        outcome.fetch.referer = DeckUrl();
    if (task.bPost && task.strEnctype.trimmed().compare(QLatin1String("multipart/form-data"), Qt::CaseInsensitive) == 0) {
        // A boundary no value is likely to hold; the parts say where they end anyway.
        const QByteArray boundary = "vedavadod-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        outcome.fetch.contentType = "multipart/form-data; boundary=" + boundary;
        outcome.fetch.body = MultipartEncode(fields, boundary);
    } else if (task.bPost) {
        outcome.fetch.contentType = "application/x-www-form-urlencoded";
        outcome.fetch.body = FormEncode(fields);
    } else if (!fields.isEmpty()) {
        // The existing query is taken fully encoded so appending the already-encoded form keeps a
        // single level of escaping; "q=1" and fields x=a b give "q=1&x=a+b".
        QString strQuery = url.query(QUrl::FullyEncoded);
        const QString strForm = QString::fromLatin1(FormEncode(fields));
        url.setQuery(strQuery.isEmpty() ? strForm : strQuery + u'&' + strForm, QUrl::StrictMode);
    }
    outcome.fetch.url = url;
    return outcome;
}

QByteArray CWmlBrowser::FormEncode(const WmlNameValues& fields)
{
    // The form encoding: letters, digits and "*-._" as they are, a blank as
    // '+', every other byte of the UTF-8 percent-encoded ('~' included).
    const auto encode = [](const QString& str) {
        // Space and '*' are kept out of the encoding and '~' is forced into it, then each space
        // becomes '+': "a b~" gives "a+b%7E".
        return QUrl::toPercentEncoding(str, " *", "~").replace(' ', '+');
    };
    QByteArray body;
    for (const auto& field : fields) {
        // Fields keep their order and duplicates; no fields give an empty body.
        if (!body.isEmpty())
            body += '&';
        body += encode(field.first) + '=' + encode(field.second);
    }
    return body;
}

QByteArray CWmlBrowser::MultipartEncode(const WmlNameValues& fields, const QByteArray& boundary)
{
    QByteArray body;
    for (const auto& field : fields) {
        QByteArray name = field.first.toUtf8();
        // Escaping keeps the quoted name from ending the header early. The value is written raw,
        // so only the boundary marks its end.
        name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n"
            + field.second.toUtf8() + "\r\n";
    }
    // The closing delimiter is written even with no fields, which gives a body of that line alone.
    body += "--" + boundary + "--\r\n";
    return body;
}
