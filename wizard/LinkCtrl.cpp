#include "LinkCtrl.h"

#include "MessageBeep.h"
#include "Resources.h"
#include "UrlOpener.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPalette>

CLinkCtrl::CLinkCtrl(QWidget* pParent)
    : QLabel(pParent)
{
}

void CLinkCtrl::CtlColor()
{
    m_bNotify = true;
    const bool bText = pixmap().isNull() && picture().isNull() && !movie();
    if (bText) {
        if (!m_bFontLink) {
            m_fontLink = font();
            m_fontLink.setUnderline(true);
            // Every attribute counts as set, so later font changes around the
            // control leave the link's font as it was made.
            m_fontLink.setResolveMask(QFont::AllPropertiesResolved);
            m_bFontLink = true;
        }
        // Only a change repaints, so setting them on every pass costs nothing.
        if (font() != m_fontLink)
            setFont(m_fontLink);
        const QColor blue(0, 0, 255);
        if (palette().color(QPalette::WindowText) != blue) {
            QPalette pal = palette();
            pal.setColor(QPalette::WindowText, blue);
            setPalette(pal);
        }
        setAutoFillBackground(false);
    }
    // The cursor is loaded once and shared, so it is set on the first pass only.
    const QCursor* pCursor = LoadResCursor(IDR_CURSOR_LINK);
    if (pCursor && pCursor != m_pLinkCursor)
        setCursor(*pCursor);
    m_pLinkCursor = pCursor;
}

void CLinkCtrl::OnClicked()
{
    if (m_strURL.isEmpty())
        m_strURL = text();
    if (!OpenUrlInBrowser(m_strURL))
        MessageBeep(MB_ICONERROR);
}

void CLinkCtrl::paintEvent(QPaintEvent* pEvent)
{
    CtlColor();
    QLabel::paintEvent(pEvent);
}

void CLinkCtrl::mousePressEvent(QMouseEvent* pEvent)
{
    if (!m_bNotify || pEvent->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(pEvent);
        return;
    }
    pEvent->accept();
    OnClicked();
}
