#include "WmlViewerWindow.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const char kAppName[] = "WML Viewer";
}

CWmlViewerWindow::CWmlViewerWindow(QWidget* pParent) : QWidget(pParent)
{
    m_pHeading = new QLabel(this);
    QFont font = m_pHeading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    m_pHeading->setFont(font);
    m_pHeading->setWordWrap(true);
    m_pHeading->setTextFormat(Qt::PlainText);

    m_pText = new QTextBrowser(this);
    m_pText->setOpenLinks(false);
    connect(m_pText, &QTextBrowser::anchorClicked, this, &CWmlViewerWindow::OnAnchor);

    m_pLinksCaption = new QLabel(tr("Links:"), this);
    m_pLinks = new QListWidget(this);
    m_pLinks->setMaximumHeight(120);
    connect(m_pLinks, &QListWidget::itemActivated, this, &CWmlViewerWindow::OnLinkItem);
    connect(m_pLinks, &QListWidget::itemClicked, this, &CWmlViewerWindow::OnLinkItem);

    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);
    m_pStatus->setTextFormat(Qt::PlainText);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pHeading);
    pLayout->addWidget(m_pText, 1);
    pLayout->addWidget(m_pLinksCaption);
    pLayout->addWidget(m_pLinks);
    pLayout->addWidget(m_pStatus);
    resize(360, 420);

    ShowMessage(QString(), tr("No page is open."));
    setWindowTitle(QLatin1String(kAppName));
}

bool CWmlViewerWindow::OpenFile(const QString& strPath)
{
    m_strPath = strPath;
    m_history.clear();
    if (!m_deck.LoadFile(strPath)) {
        QString strWhere = m_deck.ErrorLine() > 0
                               ? tr("Line %1, column %2: ").arg(m_deck.ErrorLine()).arg(m_deck.ErrorColumn())
                               : QString();
        ShowMessage(tr("Cannot show this page"), strPath + QLatin1Char('\n') + strWhere + m_deck.ErrorText());
        setWindowTitle(QFileInfo(strPath).fileName() + QLatin1String(" - ") + QLatin1String(kAppName));
        return false;
    }
    if (m_deck.Cards().isEmpty()) {
        ShowMessage(QFileInfo(strPath).fileName(), tr("The deck has no cards."));
        setWindowTitle(QFileInfo(strPath).fileName() + QLatin1String(" - ") + QLatin1String(kAppName));
        return true;
    }
    ShowCard(0);
    return true;
}

void CWmlViewerWindow::ShowMessage(const QString& strHeading, const QString& strText)
{
    m_nCard = -1;
    m_pHeading->setText(strHeading);
    m_pHeading->setVisible(!strHeading.isEmpty());
    m_pText->setPlainText(strText);
    m_pLinks->clear();
    m_pLinks->hide();
    m_pLinksCaption->hide();
    m_pStatus->clear();
}

void CWmlViewerWindow::ShowCard(int nCard)
{
    m_nCard = nCard;
    const CWmlCard& card = m_deck.Cards().at(nCard);
    QString strTitle = card.m_strTitle;
    if (strTitle.isEmpty())
        strTitle = QFileInfo(m_strPath).fileName();
    setWindowTitle(strTitle);
    m_pHeading->setText(card.m_strTitle);
    m_pHeading->setVisible(!card.m_strTitle.isEmpty());

    QString strHtml;
    for (const QString& strParagraph : card.m_astrParagraphs)
        strHtml += QLatin1String("<p>") + strParagraph + QLatin1String("</p>");
    m_pText->setHtml(strHtml);

    m_pLinks->clear();
    for (const SWmlLink& link : card.m_links) {
        QString strEntry = link.strLabel;
        if (!link.bBack && !link.strHref.isEmpty() && link.strHref != link.strLabel)
            strEntry += QLatin1String("  (") + link.strHref + QLatin1Char(')');
        m_pLinks->addItem(strEntry);
    }
    m_pLinks->setVisible(!card.m_links.isEmpty());
    m_pLinksCaption->setVisible(!card.m_links.isEmpty());
    m_pStatus->clear();
}

void CWmlViewerWindow::FollowLink(int nLink)
{
    if (m_nCard < 0 || nLink < 0 || nLink >= m_deck.Cards().at(m_nCard).m_links.size())
        return;
    const SWmlLink link = m_deck.Cards().at(m_nCard).m_links.at(nLink);
    if (link.bBack) {
        if (m_history.isEmpty()) {
            m_pStatus->setText(tr("There is no previous card."));
            return;
        }
        ShowCard(m_history.takeLast());
        return;
    }
    int nTarget = m_deck.CardForHref(link.strHref);
    if (nTarget >= 0) {
        m_history.append(m_nCard);
        ShowCard(nTarget);
    } else if (link.strHref.startsWith(u'#')) {
        m_pStatus->setText(tr("This deck has no card \"%1\".").arg(link.strHref.mid(1)));
    } else {
        m_pStatus->setText(tr("This viewer does not fetch other pages: %1").arg(link.strHref));
    }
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

QString CWmlViewerWindow::HeadingText() const
{
    return m_pHeading->isVisibleTo(this) ? m_pHeading->text() : QString();
}

QString CWmlViewerWindow::BodyText() const
{
    return m_pText->toPlainText();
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
