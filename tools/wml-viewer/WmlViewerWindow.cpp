#include "WmlViewerWindow.h"

#include "TempFiles.h"
#include "WmlInputFormat.h"
#include "XdgDirs.h"

#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char kAppName[] = "WML Viewer";

bool IsDeckType(const QByteArray& contentType, const QByteArray& body)
{
    if (contentType == "text/vnd.wap.wml" || contentType == "application/vnd.wap.wml+xml")
        return true;
    // Servers that say nothing better about a deck.
    if (contentType.isEmpty() || contentType == "text/xml" || contentType == "application/xml"
        || contentType == "text/plain") {
        const QByteArray start = body.left(512).trimmed();
        return start.startsWith("<?xml") || start.startsWith("<wml") || start.startsWith("<!DOCTYPE wml");
    }
    return false;
}

bool IsScriptType(const QByteArray& contentType)
{
    return contentType == "text/vnd.wap.wmlscript" || contentType == "application/vnd.wap.wmlscriptc";
}

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

// The one place the browser writes: $XDG_CACHE_HOME/vedavadod.
QString CachePath()
{
    return XdgCacheHome() + QStringLiteral("/vedavadod");
}

// The cache folder, made owner-only when missing; empty when unsafe or
// impossible.
QString CacheFolder()
{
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
    QFileInfoList files = QDir(strDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time);
    qint64 nTotal = nIncoming;
    int nKept = 1;
    for (const QFileInfo& file : files) {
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
    m_pBack->setArrowType(Qt::LeftArrow);
    m_pBack->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_pBack, &QToolButton::clicked, this, &CWmlViewerWindow::Back);
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Backspace)}) {
        // A line edit keeps its own Backspace: the shortcut fires only elsewhere.
        auto* pShortcut = new QShortcut(keys, this);
        connect(pShortcut, &QShortcut::activated, this, &CWmlViewerWindow::Back);
    }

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
    m_pLinks->setMaximumHeight(100);
    connect(m_pLinks, &QListWidget::itemActivated, this, &CWmlViewerWindow::OnLinkItem);
    connect(m_pLinks, &QListWidget::itemClicked, this, &CWmlViewerWindow::OnLinkItem);

    m_pKeys = new QHBoxLayout;
    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);
    m_pStatus->setTextFormat(Qt::PlainText);

    m_pTimer = new QTimer(this);
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, &CWmlViewerWindow::OnTimer);
    connect(&m_fetcher, &CWmlFetcher::finished, this, &CWmlViewerWindow::OnFetched);

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(m_pBack);
    pTop->addWidget(m_pHeading, 1);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(m_pScroll, 1);
    pLayout->addWidget(m_pLinksCaption);
    pLayout->addWidget(m_pLinks);
    pLayout->addLayout(m_pKeys);
    pLayout->addWidget(m_pStatus);
    resize(380, 480);

    m_fnAskExternal = [this](const QString& strQuestion) {
        return QMessageBox::question(this, QLatin1String(kAppName), strQuestion) == QMessageBox::Yes;
    };

    // Leftovers of earlier runs go after a day; the folder itself is made
    // only when something is handed to the desktop.
    if (QFileInfo(CachePath()).isDir())
        RemoveFilesOlderThan(CachePath(), 24 * 60 * 60);

    ShowMessage(QString(), tr("No page is open."));
    setWindowTitle(QLatin1String(kAppName));
}

bool CWmlViewerWindow::OpenFile(const QString& strPath)
{
    auto pDeck = std::make_shared<CWmlDeck>();
    const QString strName = QFileInfo(strPath).fileName();
    if (!pDeck->LoadFile(strPath)) {
        const QString strWhere = pDeck->ErrorLine() > 0
                                     ? tr("Line %1, column %2: ").arg(pDeck->ErrorLine()).arg(pDeck->ErrorColumn())
                                     : QString();
        ShowMessage(tr("Cannot show this page"), strPath + QLatin1Char('\n') + strWhere + pDeck->ErrorText());
        setWindowTitle(strName + QLatin1String(" - ") + QLatin1String(kAppName));
        return false;
    }
    if (pDeck->Cards().isEmpty()) {
        ShowMessage(strName, tr("The deck has no cards."));
        setWindowTitle(strName + QLatin1String(" - ") + QLatin1String(kAppName));
        return true;
    }
    Apply(m_browser.Open(pDeck, QUrl::fromLocalFile(QFileInfo(strPath).absoluteFilePath())));
    return true;
}

void CWmlViewerWindow::OpenUrl(const QUrl& url)
{
    SWmlFetch fetch;
    fetch.url = url;
    m_nPendingPage = m_fetcher.Start(fetch, CWmlFetcher::MAX_PAGE_BYTES);
    m_pStatus->setText(tr("Loading %1 ...").arg(url.toDisplayString()));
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
        m_nPendingPage = m_fetcher.Start(outcome.fetch, CWmlFetcher::MAX_PAGE_BYTES);
        m_pStatus->setText(tr("Loading %1 ...").arg(outcome.fetch.url.toDisplayString()));
        return;
    case SWmlOutcome::Message:
        // The browser may have moved (an event that failed after entering a card).
        Render();
        m_pStatus->setText(outcome.strMessage);
        return;
    }
}

void CWmlViewerWindow::ShowMessage(const QString& strHeading, const QString& strText)
{
    m_pTimer->stop();
    m_pHeading->setText(strHeading);
    m_pHeading->setVisible(!strHeading.isEmpty());
    m_strMessage = strText;
    auto* pLabel = new QLabel(strText);
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setWordWrap(true);
    pLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    pLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pScroll->setWidget(pLabel);
    m_pPage = pLabel;
    m_pLinks->clear();
    m_pLinks->hide();
    m_pLinksCaption->hide();
    ClearSoftKeys();
    m_pStatus->clear();
    UpdateBackButton();
}

void CWmlViewerWindow::ClearSoftKeys()
{
    while (QLayoutItem* pItem = m_pKeys->takeAt(0)) {
        delete pItem->widget();
        delete pItem;
    }
}

void CWmlViewerWindow::Render()
{
    const CWmlCard* pCard = m_browser.Card();
    if (!pCard)
        return;
    m_strMessage.clear();
    const CWmlVariables& vars = m_browser.Variables();
    const QString strTitle = m_browser.Title();
    QString strWindowTitle = strTitle;
    if (strWindowTitle.isEmpty()) {
        const QUrl url = m_browser.DeckUrl();
        strWindowTitle = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString();
    }
    setWindowTitle(strWindowTitle);
    m_pHeading->setText(strTitle);
    m_pHeading->setVisible(!strTitle.isEmpty());

    // A new deck has a new image budget.
    if (m_browser.DeckUrl() != m_imageBudgetDeck) {
        m_imageBudgetDeck = m_browser.DeckUrl();
        m_nImagesRequested = 0;
    }

    auto* pPage = new QWidget;
    auto* pLayout = new QVBoxLayout(pPage);
    for (const SWmlParagraph& paragraph : pCard->m_paragraphs) {
        for (const SWmlPiece& piece : paragraph.pieces) {
            if (QWidget* pWidget = MakePiece(piece, *pCard))
                pLayout->addWidget(pWidget);
        }
        pLayout->addSpacing(6);
    }
    pLayout->addStretch(1);
    m_pScroll->setWidget(pPage);
    m_pPage = pPage;

    m_pLinks->clear();
    for (const SWmlLink& link : pCard->m_links) {
        QString strEntry = vars.Substitute(link.strLabel);
        const QString strHref = vars.Substitute(link.task.strHref, EWmlEscape::Escape);
        if (link.task.eType == EWmlTask::Go && !strHref.isEmpty() && strHref != strEntry)
            strEntry += QLatin1String("  (") + strHref + QLatin1Char(')');
        m_pLinks->addItem(strEntry);
    }
    m_pLinks->setVisible(!pCard->m_links.isEmpty());
    m_pLinksCaption->setVisible(!pCard->m_links.isEmpty());

    ClearSoftKeys();
    const QList<SWmlDo> keys = m_browser.Deck()->DosOf(m_browser.CardIndex());
    for (int i = 0; i < keys.size(); ++i) {
        auto* pButton = new QPushButton(vars.Substitute(keys[i].strLabel), this);
        pButton->setAutoDefault(false);
        connect(pButton, &QPushButton::clicked, this, [this, i] { RunSoftKey(i); });
        m_pKeys->addWidget(pButton);
    }
    m_pStatus->clear();
    UpdateBackButton();

    m_pTimer->stop();
    if (m_browser.TimerTenths() > 0)
        m_pTimer->start(m_browser.TimerTenths() * 100);
}

QWidget* CWmlViewerWindow::MakePiece(const SWmlPiece& piece, const CWmlCard& card)
{
    switch (piece.eKind) {
    case SWmlPiece::Text: {
        const QString strShown = m_browser.Variables().SubstituteHtml(piece.strHtml);
        auto* pLabel = new QLabel;
        pLabel->setTextFormat(Qt::RichText);
        pLabel->setWordWrap(true);
        pLabel->setText(strShown);
        pLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
        pLabel->setOpenExternalLinks(false);
        connect(pLabel, &QLabel::linkActivated, this, [this](const QString& strLink) { OnAnchor(QUrl(strLink)); });
        pLabel->setProperty("vvText", true);
        return pLabel;
    }
    case SWmlPiece::Input:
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
    CWmlVariables& vars = m_browser.Variables();
    // An unset variable takes the input's default value.
    QString strValue = vars.Get(input.strName);
    if (strValue.isEmpty()) {
        strValue = vars.Substitute(input.strValue);
        if (input.nMaxLength > 0)
            strValue.truncate(input.nMaxLength);
        if (WmlFormatAccepts(input.strFormat, strValue, true))
            vars.Set(input.strName, strValue);
    }
    auto* pEdit = new QLineEdit;
    pEdit->setObjectName(QStringLiteral("input:") + input.strName);
    if (input.nMaxLength > 0)
        pEdit->setMaxLength(input.nMaxLength);
    if (input.bPassword)
        pEdit->setEchoMode(QLineEdit::Password);
    pEdit->setText(strValue);
    pEdit->setPlaceholderText(vars.Substitute(input.strTitle));
    const QString strFormat = WmlFormatIsValid(input.strFormat) ? input.strFormat : QString();
    connect(pEdit, &QLineEdit::textChanged, this, [this, pEdit, input, strFormat](const QString& strText) {
        const bool bFits = WmlFormatAccepts(strFormat, strText, input.bEmptyOk || strFormat.isEmpty());
        // A value that does not fit the mask never reaches the variable.
        if (bFits)
            m_browser.Variables().Set(input.strName, strText);
        QPalette palette = pEdit->palette();
        palette.setColor(QPalette::Text, bFits ? QWidget::palette().color(QPalette::Text) : QColor(0xB0, 0, 0));
        pEdit->setPalette(palette);
        m_pStatus->setText(bFits ? QString() : tr("The entry does not fit its format (%1).").arg(strFormat));
    });
    // Enter in the field reaches the window's keyPressEvent, which runs accept.
    return pEdit;
}

QWidget* CWmlViewerWindow::MakeSelect(const SWmlSelect& select)
{
    CWmlVariables& vars = m_browser.Variables();
    const qsizetype nOptions = select.options.size();
    // The preselection: iname's index, else name's value(s), else ivalue,
    // else value, else the first option of a single choice.
    QList<int> chosen;
    const auto indexes = [&](const QString& strList) {
        QList<int> list;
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
        for (int i = 0; i < nOptions; ++i)
            if (values.contains(vars.Substitute(select.options[i].strValue)))
                list.append(i);
        return list;
    };
    if (!select.strIName.isEmpty())
        chosen = indexes(vars.Get(select.strIName));
    if (chosen.isEmpty() && !select.strName.isEmpty())
        chosen = byValues(vars.Get(select.strName));
    if (chosen.isEmpty())
        chosen = indexes(vars.Substitute(select.strIValue));
    if (chosen.isEmpty())
        chosen = byValues(vars.Substitute(select.strValue));
    if (chosen.isEmpty() && !select.bMultiple && nOptions > 0)
        chosen = {0};
    if (!select.bMultiple && chosen.size() > 1)
        chosen = {chosen.first()};

    // The variables hold the preselection from the start.
    SetSelectVariables(select, chosen);

    const QString strObjectName = QStringLiteral("select:") + (select.strName.isEmpty() ? select.strIName : select.strName);
    if (!select.bMultiple) {
        auto* pCombo = new QComboBox;
        pCombo->setObjectName(strObjectName);
        for (const SWmlOption& option : select.options)
            pCombo->addItem(vars.Substitute(option.strLabel));
        if (!chosen.isEmpty())
            pCombo->setCurrentIndex(chosen.first());
        connect(pCombo, &QComboBox::activated, this, [this, select](int nIndex) { PickOption(select, {nIndex}); });
        return pCombo;
    }
    auto* pList = new QListWidget;
    pList->setObjectName(strObjectName);
    for (int i = 0; i < nOptions; ++i) {
        auto* pItem = new QListWidgetItem(vars.Substitute(select.options[i].strLabel), pList);
        pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        pItem->setCheckState(chosen.contains(i) ? Qt::Checked : Qt::Unchecked);
    }
    pList->setMaximumHeight(qMin(160, int(nOptions) * 22 + 6));
    connect(pList, &QListWidget::itemChanged, this, [this, select, pList](QListWidgetItem*) {
        QList<int> picked;
        for (int i = 0; i < pList->count(); ++i)
            if (pList->item(i)->checkState() == Qt::Checked)
                picked.append(i);
        PickOption(select, picked);
    });
    return pList;
}

void CWmlViewerWindow::SetSelectVariables(const SWmlSelect& select, const QList<int>& picked)
{
    CWmlVariables& vars = m_browser.Variables();
    QStringList values;
    QStringList positions;
    for (int n : picked) {
        values << vars.Substitute(select.options.at(n).strValue);
        positions << QString::number(n + 1);
    }
    if (!select.strName.isEmpty())
        vars.Set(select.strName, values.join(u';'));
    if (!select.strIName.isEmpty())
        vars.Set(select.strIName, positions.join(u';'));
}

void CWmlViewerWindow::PickOption(const SWmlSelect& select, const QList<int>& picked)
{
    SetSelectVariables(select, picked);
    // An option with onpick leads on at once (a single choice, or one just ticked).
    if (picked.size() == 1 || !select.bMultiple) {
        if (picked.isEmpty())
            return;
        const QString strOnPick = select.options.at(picked.last()).strOnPick;
        if (!strOnPick.isEmpty()) {
            SWmlTask task;
            task.eType = EWmlTask::Go;
            task.strHref = strOnPick;
            Apply(m_browser.Run(task));
        }
    }
}

QWidget* CWmlViewerWindow::MakeImage(const SWmlImage& image)
{
    const CWmlVariables& vars = m_browser.Variables();
    auto* pLabel = new QLabel;
    const QString strSrc = vars.Substitute(image.strSrc, EWmlEscape::Escape);
    const QString strAlt = vars.Substitute(image.strAlt);
    pLabel->setProperty("vvSrc", image.strSrc);
    pLabel->setProperty("vvAlt", strAlt);
    pLabel->setText(strAlt);
    QString strWhyNot;
    const QUrl url = m_browser.Resolve(strSrc, &strWhyNot);
    const QUrl deck = m_browser.DeckUrl();
    // Images come from the deck's own server only.
    if (!url.isValid() || url.isLocalFile() || !SameOrigin(url, deck))
        return pLabel;
    pLabel->setProperty("vvUrl", url);
    const auto it = m_images.constFind(url);
    if (it != m_images.constEnd()) {
        pLabel->setPixmap(*it);
        pLabel->setToolTip(strAlt);
        return pLabel;
    }
    if (m_failedImages.contains(url) || std::find(m_imageFetches.cbegin(), m_imageFetches.cend(), url) != m_imageFetches.cend())
        return pLabel;
    if (m_nImagesRequested >= MAX_IMAGES_PER_DECK)
        return pLabel; // over the deck's budget: the alt text stays
    ++m_nImagesRequested;
    SWmlFetch fetch;
    fetch.url = url;
    m_imageFetches.insert(m_fetcher.Start(fetch, CWmlFetcher::MAX_IMAGE_BYTES), url);
    return pLabel;
}

void CWmlViewerWindow::RunAccept()
{
    if (!m_browser.Card())
        return;
    const QList<SWmlDo> keys = m_browser.Deck()->DosOf(m_browser.CardIndex());
    for (int i = 0; i < keys.size(); ++i) {
        if (keys[i].strType == QLatin1String("accept")) {
            RunSoftKey(i);
            return;
        }
    }
}

void CWmlViewerWindow::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        RunAccept();
        return;
    }
    QWidget::keyPressEvent(pEvent);
}

void CWmlViewerWindow::FollowLink(int nLink)
{
    Apply(m_browser.FollowLink(nLink));
}

void CWmlViewerWindow::RunSoftKey(int nKey)
{
    if (!m_browser.Card())
        return;
    const QList<SWmlDo> keys = m_browser.Deck()->DosOf(m_browser.CardIndex());
    if (nKey >= 0 && nKey < keys.size())
        Apply(m_browser.Run(keys[nKey].task));
}

void CWmlViewerWindow::Back()
{
    if (!m_browser.Card())
        return;
    Apply(m_browser.Back());
}

void CWmlViewerWindow::OnTimer()
{
    Apply(m_browser.TimerExpired());
}

void CWmlViewerWindow::UpdateBackButton()
{
    m_pBack->setEnabled(m_browser.HistorySize() > 1 && m_strMessage.isEmpty());
}

void CWmlViewerWindow::OnLinkItem(QListWidgetItem* pItem)
{
    FollowLink(m_pLinks->row(pItem));
}

void CWmlViewerWindow::OnAnchor(const QUrl& url)
{
    if (url.scheme() == QLatin1String("vvlink"))
        FollowLink(url.path().toInt());
}

void CWmlViewerWindow::OnFetched(const SWmlFetchResult& result)
{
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
    if (!result.bOk) {
        // The card shown stays usable.
        m_pStatus->setText(result.strError);
        return;
    }
    if (IsDeckType(result.contentType, result.body)) {
        auto pDeck = std::make_shared<CWmlDeck>();
        if (!pDeck->Load(result.body)) {
            m_pStatus->setText(tr("%1 is not a deck that can be shown: line %2, column %3: %4")
                                   .arg(result.url.toDisplayString())
                                   .arg(pDeck->ErrorLine())
                                   .arg(pDeck->ErrorColumn())
                                   .arg(pDeck->ErrorText()));
            if (!m_browser.Card())
                ShowMessage(tr("Cannot show this page"), m_pStatus->text());
            return;
        }
        Apply(m_browser.DeckArrived(pDeck, result.url));
        return;
    }
    if (IsScriptType(result.contentType)) {
        m_pStatus->setText(tr("WMLScript is not supported: %1").arg(result.url.toDisplayString()));
        return;
    }
    if (result.contentType.startsWith("image/")) {
        QPixmap pixmap;
        if (!pixmap.loadFromData(result.body)) {
            m_pStatus->setText(tr("The picture at %1 cannot be shown.").arg(result.url.toDisplayString()));
            return;
        }
        // A page of its own holding the picture, already at hand.
        m_images.insert(result.url, pixmap);
        const QString strName = QFileInfo(result.url.path()).fileName();
        const QString strDeck = QStringLiteral("<wml><card title=\"%1\"><p><img src=\"%2\" alt=\"%1\"/></p></card></wml>")
                                    .arg(strName.toHtmlEscaped(), result.url.toString(QUrl::FullyEncoded).toHtmlEscaped());
        auto pDeck = std::make_shared<CWmlDeck>();
        if (pDeck->Load(strDeck.toUtf8()))
            Apply(m_browser.DeckArrived(pDeck, result.url));
        return;
    }
    OfferToDesktop(result);
}

void CWmlViewerWindow::OfferToDesktop(const SWmlFetchResult& result)
{
    const QString strType = result.contentType.isEmpty() ? tr("unknown type") : QString::fromLatin1(result.contentType);
    const QString strQuestion = tr("%1 is a page of type %2, which this browser does not show.\n\n"
                                   "Open it with the desktop's application for it?")
                                    .arg(result.url.toDisplayString(), strType);
    if (!m_fnAskExternal || !m_fnAskExternal(strQuestion)) {
        m_pStatus->setText(tr("Not shown: %1 (%2)").arg(result.url.toDisplayString(), strType));
        return;
    }
    const QString strDir = CacheFolder();
    QString strName = QFileInfo(result.url.path()).fileName();
    strName.remove(QLatin1Char('/'));
    if (strName.isEmpty() || strName.startsWith(QLatin1Char('.')))
        strName = QStringLiteral("page");
    const QString strPath = strDir + QStringLiteral("/%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(strName);
    if (strDir.isEmpty()) {
        m_pStatus->setText(tr("No cache folder to keep %1 in.").arg(result.url.toDisplayString()));
        return;
    }
    TrimCache(strDir, result.body.size());
    if (WriteNewPrivateFile(strPath, result.body) != 0 || !QDesktopServices::openUrl(QUrl::fromLocalFile(strPath)))
        m_pStatus->setText(tr("Cannot hand %1 to the desktop.").arg(result.url.toDisplayString()));
    else
        m_pStatus->setText(tr("Handed to the desktop: %1").arg(result.url.toDisplayString()));
}

void CWmlViewerWindow::ImageArrived(const SWmlFetchResult& result)
{
    const QUrl url = m_imageFetches.take(result.nId);
    QPixmap pixmap;
    if (!result.bOk || !pixmap.loadFromData(result.body)) {
        m_failedImages.insert(url);
        return;
    }
    m_images.insert(url, pixmap);
    if (!m_pPage)
        return;
    for (QLabel* pLabel : m_pPage->findChildren<QLabel*>()) {
        if (pLabel->property("vvUrl").toUrl() == url) {
            pLabel->setPixmap(pixmap);
            pLabel->setToolTip(pLabel->property("vvAlt").toString());
        }
    }
}

QString CWmlViewerWindow::HeadingText() const
{
    return m_pHeading->isVisibleTo(this) ? m_pHeading->text() : QString();
}

QString CWmlViewerWindow::BodyText() const
{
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
            labels << pButton->text();
    return labels;
}

QPixmap CWmlViewerWindow::ImageShown(const QString& strSrc) const
{
    if (!m_pPage)
        return QPixmap();
    for (const QLabel* pLabel : m_pPage->findChildren<QLabel*>())
        if (pLabel->property("vvSrc").toString() == strSrc)
            return pLabel->pixmap();
    return QPixmap();
}
