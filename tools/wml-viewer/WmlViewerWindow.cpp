/*
 * Builds the browser window: an address field, the rendered card, a list of links, soft-key
 * buttons and a status line, all driven by the browser object m_browser. User actions are queued
 * through Later, which drops them when the page has been rebuilt since, and the SWmlOutcome each
 * m_browser call returns is turned by Apply into a render, a page fetch or a status text.
 * m_fetcher does every fetch; OnFetched routes each result by id to the one pending page or to a
 * picture in m_imageFetches. Content it cannot show may be written to a private cache folder and
 * handed to the desktop once the user agrees.
 */
#include "WmlViewerWindow.h"

#include "TempFiles.h"
#include "WmlContent.h"
#include "WmlDocument.h"
#include "XdgDirs.h"

#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Used in the window title and as the title of the question dialog.
const char kAppName[] = "WML Viewer";

// The one place the browser writes: $XDG_CACHE_HOME/vedavadod.
QString CachePath()
{
    // The path is built without touching the disk; CacheFolder and OfferToDesktop are what create
    // and fill it.
    return XdgCacheHome() + QStringLiteral("/vedavadod");
}

// The cache folder, made owner-only when missing; empty when unsafe or
// impossible.
QString CacheFolder()
{
    // The parent is made with default rights; only the browser's own folder goes through
    // EnsurePrivateDirectory, and a zero result is taken as usable.
    QDir().mkpath(XdgCacheHome());
    const QString strDir = CachePath();
    return EnsurePrivateDirectory(strDir) == 0 ? strDir : QString();
}

// The cache stays small: the oldest files go until at most 32 files and
// 64 MiB remain besides the one about to be written.
void TrimCache(const QString& strDir, qint64 nIncoming)
{
    constexpr int MAX_FILES = 32;
    constexpr qint64 MAX_BYTES = 64 * 1024 * 1024;
    // QDir::Time sorts the newest first, so the loop keeps the newest files and removes the older
    // ones; symbolic links are never listed and so never removed. nKept starts at 1 to count the
    // incoming file.
    QFileInfoList files = QDir(strDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time);
    qint64 nTotal = nIncoming;
    int nKept = 1;
    for (const QFileInfo& file : files) {
        // With 10 MiB incoming and files of 30, 30 and 5 MiB, newest first, the first file is kept
        // (40), the second is removed (it would make 70) and the third is kept (45). A large file
        // removed does not stop smaller older ones being kept.
        if (nKept < MAX_FILES && nTotal + file.size() <= MAX_BYTES) {
            ++nKept;
            nTotal += file.size();
        } else {
            QFile::remove(file.filePath());
        }
    }
}

} // namespace

CWmlViewerWindow::CWmlViewerWindow(QWidget* pParent) : QWidget(pParent)
{
    m_pBack = new QToolButton(this);
    m_pBack->setText(tr("Back"));
    m_pBack->setToolTip(tr("Back (Alt+Left, Backspace)"));
    m_pBack->setFocusPolicy(Qt::NoFocus);
    m_pBack->setArrowType(Qt::LeftArrow);
    m_pBack->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_pBack, &QToolButton::clicked, this, &CWmlViewerWindow::Back);
    // The platform's Back sequence and Backspace both call Back, which does nothing while no card
    // is shown.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Backspace)}) {
        // A line edit keeps its own Backspace: the shortcut fires only elsewhere.
        auto* pShortcut = new QShortcut(keys, this);
        connect(pShortcut, &QShortcut::activated, this, &CWmlViewerWindow::Back);
    }

    m_pAddress = new QLineEdit(this);
    m_pAddress->setObjectName(QStringLiteral("address"));
    m_pAddress->setPlaceholderText(tr("Address (Ctrl+L)"));
    m_pAddress->setClearButtonEnabled(true);
    // The text is taken when Enter is pressed, and the opening is queued so it runs after the line
    // edit's own signal has returned.
    connect(m_pAddress, &QLineEdit::returnPressed, this, [this] {
        const QString strAddress = m_pAddress->text();
        Later([this, strAddress] { OpenAddress(strAddress); });
    });
    auto* pFocusAddress = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(pFocusAddress, &QShortcut::activated, this, [this] {
        m_pAddress->setFocus(Qt::ShortcutFocusReason);
        m_pAddress->selectAll();
    });
    auto* pStop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(pStop, &QShortcut::activated, this, &CWmlViewerWindow::Stop);

    m_pHeading = new QLabel(this);
    QFont font = m_pHeading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    m_pHeading->setFont(font);
    m_pHeading->setWordWrap(true);
    m_pHeading->setTextFormat(Qt::PlainText);

    m_pScroll = new QScrollArea(this);
    m_pScroll->setWidgetResizable(true);
    m_pScroll->setFrameShape(QFrame::StyledPanel);

    m_pLinksCaption = new QLabel(tr("Links:"), this);
    m_pLinks = new QListWidget(this);
    // The list is capped at 100 pixels high so the card keeps most of the window.
    m_pLinks->setMaximumHeight(100);
    // A double click may bring both; the second finds the card shown anew and is dropped.
    connect(m_pLinks, &QListWidget::itemActivated, this, &CWmlViewerWindow::OnLinkItem);
    connect(m_pLinks, &QListWidget::itemClicked, this, &CWmlViewerWindow::OnLinkItem);

    m_pKeys = new QHBoxLayout;
    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);
    m_pStatus->setTextFormat(Qt::PlainText);

    // Single shot: a card's timer fires once, and each Render stops it and starts it again only
    // when the new card asks for one.
    m_pTimer = new QTimer(this);
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, &CWmlViewerWindow::OnTimer);
    // Every fetch result, page or picture, arrives through this one slot.
    connect(&m_fetcher, &CWmlFetcher::finished, this, &CWmlViewerWindow::OnFetched);

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(m_pBack);
    pTop->addWidget(m_pAddress, 1);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(m_pHeading);
    pLayout->addWidget(m_pScroll, 1);
    pLayout->addWidget(m_pLinksCaption);
    pLayout->addWidget(m_pLinks);
    pLayout->addLayout(m_pKeys);
    pLayout->addWidget(m_pStatus);
    resize(380, 480);

    // Kept in members that OfferToDesktop checks for being set before calling them.
    m_fnAskExternal = [this](const QString& strQuestion) {
        // Opening something else is the exception: No is the default.
        return QMessageBox::question(this, QLatin1String(kAppName), strQuestion, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No)
            == QMessageBox::Yes;
    };
    m_fnOpenExternal = [](const QString& strPath) { return QDesktopServices::openUrl(QUrl::fromLocalFile(strPath)); };

    // Leftovers of earlier runs go after a day; the folder itself is made
    // only when something is handed to the desktop.
    if (QFileInfo(CachePath()).isDir())
        RemoveFilesOlderThan(CachePath(), 24 * 60 * 60);

    ShowMessage(QString(), tr("No page is open."));
    setWindowTitle(QLatin1String(kAppName));
}

bool CWmlViewerWindow::OpenFile(const QString& strPath)
{
    const QString strName = QFileInfo(strPath).fileName();
    const CWmlDocument::SResult document = CWmlDocument::ReadFile(strPath);
    // A null deck means the file could not be read; the line and column are shown only when the
    // reader gave a positive line.
    if (!document.pDeck) {
        const QString strWhere = document.nLine > 0
                                     ? tr("Line %1, column %2: ").arg(document.nLine).arg(document.nColumn)
                                     : QString();
        ShowMessage(tr("Cannot show this page"), strPath + QLatin1Char('\n') + strWhere + document.strError);
        setWindowTitle(strName + QLatin1String(" - ") + QLatin1String(kAppName));
        return false;
    }
    // A deck without cards still counts as opened, so true is returned with only a message shown.
    if (document.pDeck->Cards().isEmpty()) {
        ShowMessage(strName, tr("The deck has no cards."));
        setWindowTitle(strName + QLatin1String(" - ") + QLatin1String(kAppName));
        return true;
    }
    // The deck gets its absolute file URL; Render shows an empty address for a local file and
    // keeps it out of the recent list.
    Apply(m_browser.Open(document.pDeck, QUrl::fromLocalFile(QFileInfo(strPath).absoluteFilePath())));
    return true;
}

void CWmlViewerWindow::OpenUrl(const QUrl& url)
{
    SWmlFetch fetch;
    fetch.url = url;
    StartPage(fetch);
}

void CWmlViewerWindow::OpenAddress(const QString& strAddress)
{
    const QString strTrimmed = strAddress.trimmed();
    if (strTrimmed.isEmpty())
        return;
    QUrl url = QUrl::fromUserInput(strTrimmed);
    const QString strScheme = url.scheme().toLower();
    if (!url.isValid() || (strScheme != QLatin1String("http") && strScheme != QLatin1String("https"))) {
        m_pStatus->setText(tr("This browser opens only http and https addresses, not %1").arg(strTrimmed));
        return;
    }
    // Clearing the modified flag lets Render replace the field with the deck's address even while
    // the field has focus.
    m_pAddress->setModified(false);
    OpenUrl(url);
}

void CWmlViewerWindow::ShowStart()
{
    ShowMessage(tr("Start"), tr("Type an address into the field above (Ctrl+L) and press Enter."));
    // The flag is set after ShowMessage, which clears it; OnLinkItem reads it to treat list
    // entries as addresses instead of link numbers.
    m_bStart = true;
    // ShowMessage has just emptied and hidden the list, so it is filled here with the recent
    // addresses, newest first.
    if (!m_recent.isEmpty()) {
        m_pLinksCaption->setText(tr("Recently opened:"));
        m_pLinks->addItems(m_recent);
        m_pLinks->show();
        m_pLinksCaption->show();
    }
    m_pAddress->setFocus(Qt::OtherFocusReason);
}

void CWmlViewerWindow::StartPage(const SWmlFetch& fetch)
{
    // A page asked for replaces the one still coming, whose fetch ends now.
    if (m_nPendingPage != 0)
        m_fetcher.Abort(m_nPendingPage);
    m_nPendingPage = m_fetcher.Start(fetch, CWmlFetcher::MAX_PAGE_BYTES);
    m_pStatus->setText(tr("Loading %1 ... (Escape stops)").arg(fetch.url.toDisplayString()));
}

void CWmlViewerWindow::Stop()
{
    // With nothing loading, Escape leaves the status line as it is.
    if (m_nPendingPage == 0 && m_imageFetches.isEmpty())
        return;
    if (m_nPendingPage != 0) {
        m_fetcher.Abort(m_nPendingPage);
        m_nPendingPage = 0;
    }
    AbortImages();
    m_pStatus->setText(tr("Stopped."));
}

void CWmlViewerWindow::AbortImages()
{
    // Once the map is cleared, any result for these ids that still reaches OnFetched matches
    // neither a page nor a picture and is ignored.
    for (auto it = m_imageFetches.cbegin(); it != m_imageFetches.cend(); ++it)
        m_fetcher.Abort(it.key());
    m_imageFetches.clear();
}

void CWmlViewerWindow::Later(std::function<void()> fn)
{
    // The queued call runs after the current signal handler has returned, which matters when fn
    // replaces the widget that sent the signal. The generation is captured now; if Render or
    // ShowMessage ran in between, fn is dropped, as with the second activation of a double click.
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn), nGeneration = m_nGeneration] {
            if (nGeneration == m_nGeneration)
                fn();
        },
        Qt::QueuedConnection);
}

void CWmlViewerWindow::Apply(const SWmlOutcome& outcome)
{
    switch (outcome.eKind) {
    case SWmlOutcome::Nothing:
        return;
    case SWmlOutcome::ShowCard:
        Render();
        return;
    case SWmlOutcome::Fetch:
        StartPage(outcome.fetch);
        return;
    case SWmlOutcome::Message:
        // The browser may have moved (an event that failed after entering a card).
        Render();
        m_pStatus->setText(outcome.strMessage);
        return;
    }
}

void CWmlViewerWindow::ApplyMove(const SWmlOutcome& outcome)
{
    // The user went to another card: the page still coming would take them away from it.
    if (outcome.eKind == SWmlOutcome::ShowCard && m_nPendingPage != 0) {
        m_fetcher.Abort(m_nPendingPage);
        m_nPendingPage = 0;
        m_pStatus->clear();
    }
    Apply(outcome);
}

void CWmlViewerWindow::ShowMessage(const QString& strHeading, const QString& strText)
{
    // Raising the generation drops every Later call queued by the page being replaced.
    ++m_nGeneration;
    m_bStart = false;
    m_pTimer->stop();
    m_pHeading->setText(strHeading);
    m_pHeading->setVisible(!strHeading.isEmpty());
    m_strMessage = strText;
    auto* pLabel = new QLabel(strText);
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setWordWrap(true);
    pLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    pLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // QScrollArea deletes the widget it held before, so the old page goes together with the
    // access-key shortcuts parented to it.
    m_pScroll->setWidget(pLabel);
    m_pPage = pLabel;
    m_pLinks->clear();
    m_pLinks->hide();
    m_pLinksCaption->hide();
    m_pLinksCaption->setText(tr("Links:"));
    ClearSoftKeys();
    m_pStatus->clear();
    // Back stays disabled while a message is shown, since m_strMessage now holds the text.
    UpdateBackButton();
}

void CWmlViewerWindow::ClearSoftKeys()
{
    // takeAt returns null once the layout is empty; deleting the widget removes the button, and
    // deleting the item frees the layout entry.
    while (QLayoutItem* pItem = m_pKeys->takeAt(0)) {
        delete pItem->widget();
        delete pItem;
    }
}

void CWmlViewerWindow::Render()
{
    const CWmlCard* pCard = m_browser.Card();
    // Without a card nothing changes, not even the generation, so queued calls still run.
    if (!pCard)
        return;
    ++m_nGeneration;
    m_bStart = false;
    m_strMessage.clear();
    m_pLinksCaption->setText(tr("Links:"));
    const CWmlVariables& vars = m_browser.Variables();
    const QString strTitle = m_browser.Title();
    QString strWindowTitle = strTitle;
    // An untitled card is named by its file name for a local deck, otherwise by its full address.
    if (strWindowTitle.isEmpty()) {
        const QUrl url = m_browser.DeckUrl();
        strWindowTitle = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString();
    }
    setWindowTitle(strWindowTitle);
    m_pHeading->setText(strTitle);
    m_pHeading->setVisible(!strTitle.isEmpty());
    const QUrl deckUrl = m_browser.DeckUrl();
    // What the user is typing stays.
    if (!m_pAddress->hasFocus() || !m_pAddress->isModified())
        m_pAddress->setText(deckUrl.isLocalFile() ? QString() : deckUrl.toDisplayString());
    // The recent list holds each address once, most recent first, and keeps at most 10.
    if (!deckUrl.isLocalFile()) {
        const QString strAddress = deckUrl.toDisplayString();
        m_recent.removeAll(strAddress);
        m_recent.prepend(strAddress);
        while (m_recent.size() > 10)
            m_recent.removeLast();
    }

    // Another deck: the pictures of the one left are released, their fetches end.
    if (m_pictures.EnterDeck(deckUrl))
        AbortImages();

    auto* pPage = new QWidget;
    auto* pLayout = new QVBoxLayout(pPage);
    for (const SWmlParagraph& paragraph : pCard->m_paragraphs) {
        // Center and Right map to Qt alignments; anything else is left aligned.
        const Qt::Alignment align = paragraph.eAlign == SWmlParagraph::Center ? Qt::AlignHCenter
            : paragraph.eAlign == SWmlParagraph::Right                       ? Qt::AlignRight
                                                                             : Qt::AlignLeft;
        for (const SWmlPiece& piece : paragraph.pieces) {
            QWidget* pWidget = MakePiece(piece, *pCard);
            if (!pWidget)
                continue;
            if (auto* pLabel = qobject_cast<QLabel*>(pWidget)) {
                pLabel->setAlignment(align | Qt::AlignTop);
                if (piece.eKind == SWmlPiece::Text) {
                    // A preformatted paragraph never wraps and uses the fixed-pitch system font.
                    pLabel->setWordWrap(paragraph.bWrap && !paragraph.bPre);
                    if (paragraph.bPre)
                        pLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
                }
            }
            // Text labels take the full width and align inside themselves; inputs, selects and
            // pictures are placed by the layout with the paragraph's alignment.
            pLayout->addWidget(pWidget, 0, piece.eKind == SWmlPiece::Text ? Qt::Alignment() : align);
        }
        pLayout->addSpacing(6);
    }
    pLayout->addStretch(1);
    m_pScroll->setWidget(pPage);
    m_pPage = pPage;

    m_pLinks->clear();
    // Row i of the list is entry i of m_links, so OnLinkItem can pass the row straight to
    // FollowLink.
    for (int i = 0; i < pCard->m_links.size(); ++i) {
        const SWmlLink& link = pCard->m_links.at(i);
        QString strEntry = vars.Substitute(link.strLabel);
        if (!link.strAccessKey.isEmpty()) {
            // The page owns the key: it goes with the card.
            auto* pKey = new QShortcut(QKeySequence(link.strAccessKey), pPage);
            connect(pKey, &QShortcut::activated, this, [this, i] { Later([this, i] { FollowLink(i); }); });
            strEntry = QStringLiteral("[%1] ").arg(link.strAccessKey) + strEntry;
        }
        // The address is substituted with escaping by default and shown only for go tasks that
        // differ from the label, so a label "Home" with href "/index.wml" reads "Home
        // (/index.wml)".
        const QString strHref = vars.Substitute(link.task.strHref, EWmlEscape::Escape);
        if (link.task.eType == EWmlTask::Go && !strHref.isEmpty() && strHref != strEntry)
            strEntry += QLatin1String("  (") + strHref + QLatin1Char(')');
        m_pLinks->addItem(strEntry);
    }
    m_pLinks->setVisible(!pCard->m_links.isEmpty());
    m_pLinksCaption->setVisible(!pCard->m_links.isEmpty());

    ClearSoftKeys();
    // Button i stands for entry i of this list; RunSoftKey and RunAccept read the list again when
    // they run.
    const QList<SWmlDo> keys = m_browser.Deck()->DosOf(m_browser.CardIndex());
    for (int i = 0; i < keys.size(); ++i) {
        // A label's '&' is text, not a mnemonic.
        QString strLabel = vars.Substitute(keys[i].strLabel);
        // Doubling '&' keeps it as text, so "Save & quit" shows as written; SoftKeyLabels undoes
        // the doubling.
        strLabel.replace(u'&', QLatin1String("&&"));
        auto* pButton = new QPushButton(strLabel, this);
        // Without auto-default a focused button does not take Enter, which keyPressEvent turns
        // into the card's accept.
        pButton->setAutoDefault(false);
        connect(pButton, &QPushButton::clicked, this, [this, i] { Later([this, i] { RunSoftKey(i); }); });
        m_pKeys->addWidget(pButton);
    }
    m_pStatus->clear();
    UpdateBackButton();

    m_pTimer->stop();
    // The card's timer is in tenths of a second, so 25 becomes 2500 ms; zero or less starts no
    // timer.
    if (m_browser.TimerTenths() > 0)
        m_pTimer->start(std::chrono::milliseconds(qint64(m_browser.TimerTenths()) * 100));
}

QWidget* CWmlViewerWindow::MakePiece(const SWmlPiece& piece, const CWmlCard& card)
{
    switch (piece.eKind) {
    case SWmlPiece::Text: {
        // Variable values enter the rich text HTML-escaped by SubstituteHtml.
        const QString strShown = m_browser.Variables().SubstituteHtml(piece.strHtml);
        auto* pLabel = new QLabel;
        pLabel->setTextFormat(Qt::RichText);
        pLabel->setWordWrap(true);
        pLabel->setText(strShown);
        pLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // Links are not opened by the label; OnAnchor receives them queued and follows only vvlink
        // addresses.
        pLabel->setOpenExternalLinks(false);
        connect(pLabel, &QLabel::linkActivated, this, [this](const QString& strLink) {
            Later([this, strLink] { OnAnchor(QUrl(strLink)); });
        });
        pLabel->setProperty("vvText", true);
        return pLabel;
    }
    case SWmlPiece::Input:
        // nControl indexes the card's inputs here and its selects below.
        return MakeInput(card.m_inputs.at(piece.nControl));
    case SWmlPiece::Select:
        return MakeSelect(card.m_selects.at(piece.nControl));
    case SWmlPiece::Image:
        return MakeImage(piece.image);
    }
    return nullptr;
}

QWidget* CWmlViewerWindow::MakeInput(const SWmlInput& input)
{
    // The field starts with the value EnterInput returns for this input.
    const QString strValue = m_browser.EnterInput(input);
    auto* pEdit = new QLineEdit;
    pEdit->setObjectName(QStringLiteral("input:") + input.strName);
    if (input.nMaxLength > 0)
        pEdit->setMaxLength(input.nMaxLength);
    if (input.bPassword)
        pEdit->setEchoMode(QLineEdit::Password);
    pEdit->setText(strValue);
    pEdit->setPlaceholderText(m_browser.Variables().Substitute(input.strTitle));
    connect(pEdit, &QLineEdit::textChanged, this, [this, pEdit, input](const QString& strText) {
        const bool bFits = m_browser.EditInput(input, strText);
        QPalette palette = pEdit->palette();
        // When EditInput reports the entry does not fit, the text turns dark red and the status
        // explains why; an empty entry gets its own message.
        palette.setColor(QPalette::Text, bFits ? QWidget::palette().color(QPalette::Text) : QColor(0xB0, 0, 0));
        pEdit->setPalette(palette);
        m_pStatus->setText(bFits ? QString()
                           : strText.isEmpty() ? tr("This entry must not be empty.")
                                               : tr("The entry does not fit its format (%1).").arg(input.strFormat));
    });
    // Enter in the field reaches the window's keyPressEvent, which runs accept.
    return pEdit;
}

QWidget* CWmlViewerWindow::MakeSelect(const SWmlSelect& select)
{
    const CWmlVariables& vars = m_browser.Variables();
    const QList<int> chosen = m_browser.EnterSelect(select);
    const qsizetype nOptions = select.options.size();
    // A select is named by its name, or by its index name when it has none.
    const QString strObjectName = QStringLiteral("select:") + (select.strName.isEmpty() ? select.strIName : select.strName);
    if (!select.bMultiple) {
        auto* pCombo = new QComboBox;
        pCombo->setObjectName(strObjectName);
        for (const SWmlOption& option : select.options)
            pCombo->addItem(vars.Substitute(option.strLabel));
        if (!chosen.isEmpty())
            pCombo->setCurrentIndex(chosen.first());
        // The variables change at once; what the pick leads to runs once the
        // box's own signal has returned (it may replace the card and the box).
        connect(pCombo, &QComboBox::activated, this, [this, select](int nIndex) {
            // The immediate Pick passes -1 as its last argument and its outcome is ignored; the
            // queued call passes the option's index and applies what it returns.
            m_browser.Pick(select, {nIndex}, -1);
            Later([this, select, nIndex] { Apply(m_browser.Pick(select, {nIndex}, nIndex)); });
        });
        return pCombo;
    }
    auto* pList = new QListWidget;
    pList->setObjectName(strObjectName);
    for (int i = 0; i < nOptions; ++i) {
        auto* pItem = new QListWidgetItem(vars.Substitute(select.options[i].strLabel), pList);
        pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        pItem->setCheckState(chosen.contains(i) ? Qt::Checked : Qt::Unchecked);
    }
    // 22 pixels per option plus 6, at most 160, so five options give 116.
    pList->setMaximumHeight(qMin(160, int(nOptions) * 22 + 6));
    connect(pList, &QListWidget::itemChanged, this, [this, select, pList](QListWidgetItem* pChanged) {
        QList<int> picked;
        for (int i = 0; i < pList->count(); ++i)
            if (pList->item(i)->checkState() == Qt::Checked)
                picked.append(i);
        m_browser.Pick(select, picked, -1);
        // An option just ticked leads on, whatever else is ticked.
        const int nTicked = pChanged->checkState() == Qt::Checked ? pList->row(pChanged) : -1;
        if (nTicked >= 0)
            Later([this, select, picked, nTicked] { Apply(m_browser.Pick(select, picked, nTicked)); });
    });
    return pList;
}

namespace {

// The picture at the size the deck asks for: both given, exactly; one
// given, the other in proportion; none, as it is.
QPixmap SizedPixmap(const QImage& image, const SWmlImage& wanted)
{
    // A null image, or no size asked for, is shown as it is.
    if (image.isNull() || (wanted.nWidth <= 0 && wanted.nHeight <= 0))
        return QPixmap::fromImage(image);
    // A picture is never blown up beyond the largest a deck may hold.
    const int nWidth = qMin(wanted.nWidth, 2048);
    const int nHeight = qMin(wanted.nHeight, 2048);
    // Both sizes given stretch the picture exactly, ignoring its proportions; one size scales the
    // other in proportion.
    if (nWidth > 0 && nHeight > 0)
        return QPixmap::fromImage(image.scaled(nWidth, nHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (nWidth > 0)
        return QPixmap::fromImage(image.scaledToWidth(nWidth, Qt::SmoothTransformation));
    return QPixmap::fromImage(image.scaledToHeight(nHeight, Qt::SmoothTransformation));
}

} // namespace

QWidget* CWmlViewerWindow::MakeImage(const SWmlImage& image)
{
    const CWmlVariables& vars = m_browser.Variables();
    auto* pLabel = new QLabel;
    const QString strSrc = vars.Substitute(image.strSrc, EWmlEscape::Escape);
    const QString strAlt = vars.Substitute(image.strAlt);
    // vvSrc keeps the src as written in the deck, which ImageShown matches; vvWidth and vvHeight
    // let ImageArrived size a picture that arrives later.
    pLabel->setProperty("vvSrc", image.strSrc);
    pLabel->setProperty("vvAlt", strAlt);
    pLabel->setProperty("vvWidth", image.nWidth);
    pLabel->setProperty("vvHeight", image.nHeight);
    pLabel->setText(strAlt);
    // A picture inside a link gets the link's index and the window's event filter, so a click on
    // it follows the link.
    if (image.nLink >= 0) {
        // A picture inside a link leads where the link does.
        pLabel->setProperty("vvLink", image.nLink);
        pLabel->setCursor(Qt::PointingHandCursor);
        pLabel->installEventFilter(this);
        if (strAlt.isEmpty())
            pLabel->setText(tr("[picture]"));
    }
    QString strWhyNot;
    // Only a valid URL that is not a local file is looked up or fetched; otherwise the label keeps
    // its alt text.
    const QUrl url = m_browser.Resolve(strSrc, &strWhyNot);
    // Pictures come from any http(s) server, a pushed deck's too, within the deck's budget.
    if (!url.isValid() || url.isLocalFile())
        return pLabel;
    pLabel->setProperty("vvUrl", url);
    // A picture already held is shown at once, without a new fetch.
    const QImage picture = m_pictures.Image(url);
    if (!picture.isNull()) {
        pLabel->setPixmap(SizedPixmap(picture, image));
        pLabel->setToolTip(strAlt);
        return pLabel;
    }
    if (!m_pictures.Request(url))
        return pLabel; // failed, coming, or over the deck's budget: the alt text stays
    SWmlFetch fetch;
    fetch.url = url;
    // The fetch id maps to the URL so ImageArrived can find its labels; each picture fetch is
    // limited to MAX_BYTES.
    m_imageFetches.insert(m_fetcher.Start(fetch, CWmlPictures::MAX_BYTES), url);
    return pLabel;
}

bool CWmlViewerWindow::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // A release over a linked picture follows its link queued and consumes the event; all other
    // events go on as usual.
    if (pEvent->type() == QEvent::MouseButtonRelease && pWatched->property("vvLink").isValid()) {
        const int nLink = pWatched->property("vvLink").toInt();
        Later([this, nLink] { FollowLink(nLink); });
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CWmlViewerWindow::RunAccept()
{
    if (!m_browser.Card())
        return;
    const QList<SWmlDo> keys = m_browser.Deck()->DosOf(m_browser.CardIndex());
    for (int i = 0; i < keys.size(); ++i) {
        // Only the first accept soft key of the card runs; a card without one ignores Enter.
        if (keys[i].strType == QLatin1String("accept")) {
            RunSoftKey(i);
            return;
        }
    }
}

void CWmlViewerWindow::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter in the address field opens the address, not the card's accept.
    if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) && !m_pAddress->hasFocus()) {
        // The key came through a field of the card, which accept may replace.
        Later([this] { RunAccept(); });
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

void CWmlViewerWindow::FollowLink(int nLink)
{
    ApplyMove(m_browser.FollowLink(nLink));
}

void CWmlViewerWindow::RunSoftKey(int nKey)
{
    if (!m_browser.Card())
        return;
    const QList<SWmlDo> keys = m_browser.Deck()->DosOf(m_browser.CardIndex());
    // The index is checked because the card's list of soft keys is read anew when the queued call
    // runs.
    if (nKey >= 0 && nKey < keys.size())
        ApplyMove(m_browser.Run(keys[nKey].task));
}

void CWmlViewerWindow::Back()
{
    if (!m_browser.Card())
        return;
    ApplyMove(m_browser.Back());
}

void CWmlViewerWindow::OnTimer()
{
    // The timer's outcome goes through Apply, not ApplyMove, so a page already coming is not
    // aborted.
    Later([this] { Apply(m_browser.TimerExpired()); });
}

void CWmlViewerWindow::UpdateBackButton()
{
    // Back needs a card shown and more than one history entry.
    m_pBack->setEnabled(m_browser.HistorySize() > 1 && m_strMessage.isEmpty());
}

void CWmlViewerWindow::OnLinkItem(QListWidgetItem* pItem)
{
    const int nRow = m_pLinks->row(pItem);
    // On the start page the list holds addresses, which are opened like typed text.
    if (m_bStart) {
        const QString strAddress = pItem->text();
        Later([this, strAddress] { OpenAddress(strAddress); });
        return;
    }
    // The list is rebuilt by what the link leads to.
    Later([this, nRow] { FollowLink(nRow); });
}

void CWmlViewerWindow::OnAnchor(const QUrl& url)
{
    // Only vvlink anchors act, with the path as the link index, so "vvlink:3" follows link 3.
    if (url.scheme() == QLatin1String("vvlink"))
        FollowLink(url.path().toInt());
}

void CWmlViewerWindow::OnFetched(const SWmlFetchResult& result)
{
    // The pending id is cleared before PageArrived, so a page it starts in turn can be tracked.
    if (result.nId == m_nPendingPage) {
        m_nPendingPage = 0;
        PageArrived(result);
    } else if (m_imageFetches.contains(result.nId)) {
        ImageArrived(result);
    }
    // Anything else was a page given up for a newer one.
}

void CWmlViewerWindow::PageArrived(const SWmlFetchResult& result)
{
    // A failed fetch only sets the status, and the card shown stays.
    if (!result.bOk) {
        // The card shown stays usable.
        m_pStatus->setText(result.strError);
        return;
    }
    // The kind is decided from the content type and the body together.
    const CWmlContent::EKind eKind = CWmlContent::Sniff(result.contentType, result.body);
    switch (eKind) {
    case CWmlContent::Deck:
    case CWmlContent::BinaryDeck:
    case CWmlContent::Indication:
    case CWmlContent::BinaryIndication:
    case CWmlContent::Loading:
    case CWmlContent::BinaryLoading:
    case CWmlContent::Binary: {
        const CWmlDocument::SResult document = CWmlDocument::Read(eKind, result.body);
        if (!document.pDeck) {
            const QString strWhere =
                document.nLine > 0 ? tr("line %1, column %2: ").arg(document.nLine).arg(document.nColumn) : QString();
            m_pStatus->setText(tr("%1 cannot be shown: %2%3")
                                   .arg(result.url.toDisplayString(), strWhere, document.strError));
            // With no card shown, the error becomes the page itself instead of only a status text.
            if (!m_browser.Card())
                ShowMessage(tr("Cannot show this page"), m_pStatus->text());
            return;
        }
        Apply(m_browser.DeckArrived(document.pDeck, result.url));
        return;
    }
    case CWmlContent::Script:
        m_pStatus->setText(tr("WMLScript is not supported: %1").arg(result.url.toDisplayString()));
        return;
    case CWmlContent::Picture: {
        QString strWhy;
        // A picture opened as a page is checked only against the single-picture limit.
        const QImage image = CWmlPictures::Decode(result.body, CWmlPictures::MAX_PIXELS, &strWhy);
        if (image.isNull()) {
            m_pStatus->setText(tr("The picture at %1 cannot be shown: %2.").arg(result.url.toDisplayString(), strWhy));
            return;
        }
        // A page of its own holding the picture, already at hand.
        QUrl deckUrl = result.url;
        // The picture is held under its full URL for a deck keyed by the URL without fragment.
        // When Render's deck URL is the same, EnterDeck returns false, and MakeImage finds the
        // picture without fetching.
        deckUrl.setFragment(QString());
        if (m_pictures.EnterDeck(deckUrl))
            AbortImages();
        m_pictures.Add(result.url, image);
        const QString strName = QFileInfo(result.url.path()).fileName();
        // The file name and the fully encoded URL are both HTML-escaped, so neither can end the
        // quoted attribute.
        const QString strDeck = QStringLiteral("<wml><card title=\"%1\"><p><img src=\"%2\" alt=\"%1\"/></p></card></wml>")
                                    .arg(strName.toHtmlEscaped(), result.url.toString(QUrl::FullyEncoded).toHtmlEscaped());
        auto pDeck = std::make_shared<CWmlDeck>();
        // If the generated deck does not load, the current page stays.
        if (pDeck->Load(strDeck.toUtf8()))
            Apply(m_browser.DeckArrived(pDeck, result.url));
        return;
    }
    case CWmlContent::Other:
        OfferToDesktop(result);
        return;
    }
}

void CWmlViewerWindow::OfferToDesktop(const SWmlFetchResult& result)
{
    const QString strType = result.contentType.isEmpty() ? tr("unknown type") : QString::fromLatin1(result.contentType);
    const QString strUrl = result.url.toDisplayString();
    // The file is named by the type the user agrees to, never by the URL,
    // so the desktop opens it as what the question said.
    const QString strSuffix = CWmlContent::HandOverSuffix(result.contentType);
    if (strSuffix.isEmpty()) {
        m_pStatus->setText(tr("Not shown: %1 (%2, which is not handed to the desktop)").arg(strUrl, strType));
        return;
    }
    const QString strQuestion = tr("%1 is a page of type %2, which this browser does not show.\n\n"
                                   "Open it as a .%3 file with the desktop's application for it?")
                                    .arg(strUrl, strType, strSuffix);
    // Without a question function the answer counts as no.
    if (!m_fnAskExternal || !m_fnAskExternal(strQuestion)) {
        m_pStatus->setText(tr("Not shown: %1 (%2)").arg(strUrl, strType));
        return;
    }
    const QString strDir = CacheFolder();
    if (strDir.isEmpty()) {
        m_pStatus->setText(tr("No cache folder to keep %1 in.").arg(strUrl));
        return;
    }
    // The URL's name without its extension, in plain characters only.
    QString strStem = QFileInfo(result.url.path()).completeBaseName();
    // Only ASCII letters, digits, '_' and '-' stay, so "my report(1).v2.pdf" gives the stem
    // "myreport1v2".
    strStem.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    if (strStem.isEmpty())
        strStem = QStringLiteral("page");
    const QString strPath =
        strDir + QStringLiteral("/%1-%2.%3").arg(QDateTime::currentMSecsSinceEpoch()).arg(strStem.left(64), strSuffix);
    // Trimming runs before the write and counts the new body's size against the 64 MiB.
    TrimCache(strDir, result.body.size());
    // A nonzero write result or a failed desktop call both end in the same status text.
    if (WriteNewPrivateFile(strPath, result.body) != 0 || !m_fnOpenExternal || !m_fnOpenExternal(strPath))
        m_pStatus->setText(tr("Cannot hand %1 to the desktop.").arg(strUrl));
    else
        m_pStatus->setText(tr("Handed to the desktop: %1").arg(strUrl));
}

void CWmlViewerWindow::ImageArrived(const SWmlFetchResult& result)
{
    // take removes the id, so a second result for it would find nothing.
    const QUrl url = m_imageFetches.take(result.nId);
    // A picture refused by Arrived, or no page to show it on, leaves the alt text where it is.
    if (!m_pictures.Arrived(url, result.body, result.bOk) || !m_pPage)
        return;
    const QImage image = m_pictures.Image(url);
    // Every label showing this URL gets the picture at its own requested size, so a picture used
    // twice is fetched once.
    for (QLabel* pLabel : m_pPage->findChildren<QLabel*>()) {
        if (pLabel->property("vvUrl").toUrl() == url) {
            SWmlImage wanted;
            wanted.nWidth = pLabel->property("vvWidth").toInt();
            wanted.nHeight = pLabel->property("vvHeight").toInt();
            pLabel->setPixmap(SizedPixmap(image, wanted));
            pLabel->setToolTip(pLabel->property("vvAlt").toString());
        }
    }
}

QString CWmlViewerWindow::AddressText() const
{
    return m_pAddress->text();
}

QString CWmlViewerWindow::HeadingText() const
{
    // A hidden heading reads as empty.
    return m_pHeading->isVisibleTo(this) ? m_pHeading->text() : QString();
}

QString CWmlViewerWindow::BodyText() const
{
    // While a message is shown its text is the body.
    if (!m_strMessage.isEmpty())
        return m_strMessage;
    QStringList lines;
    const CWmlCard* pCard = m_browser.Card();
    if (!pCard)
        return QString();
    for (const QString& strParagraph : pCard->TextParagraphs())
        lines << QTextDocumentFragment::fromHtml(m_browser.Variables().SubstituteHtml(strParagraph)).toPlainText();
    return lines.join(u'\n');
}

QString CWmlViewerWindow::StatusText() const
{
    return m_pStatus->text();
}

QStringList CWmlViewerWindow::LinkLabels() const
{
    QStringList labels;
    for (int i = 0; i < m_pLinks->count(); ++i)
        labels << m_pLinks->item(i)->text();
    return labels;
}

QStringList CWmlViewerWindow::SoftKeyLabels() const
{
    QStringList labels;
    for (int i = 0; i < m_pKeys->count(); ++i)
        if (auto* pButton = qobject_cast<QPushButton*>(m_pKeys->itemAt(i)->widget()))
            labels << pButton->text().replace(QLatin1String("&&"), QLatin1String("&")); // as shown
    return labels;
}

QPixmap CWmlViewerWindow::ImageShown(const QString& strSrc) const
{
    if (!m_pPage)
        return QPixmap();
    // The first label whose src as written matches gives its pixmap; a label still showing alt
    // text gives a null pixmap.
    for (const QLabel* pLabel : m_pPage->findChildren<QLabel*>())
        if (pLabel->property("vvSrc").toString() == strSrc)
            return pLabel->pixmap();
    return QPixmap();
}
