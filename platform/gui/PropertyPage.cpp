/*
 * Implements the page side of the sheet protocol. The sheet calls CreatePage once before it first
 * shows the page, then calls the activation, apply, reset and wizard hooks. The base hooks accept
 * everything, except that leaving a page pulls the control values through UpdateData. SetModified
 * and the destructor report back to the owning sheet through m_pSheet.
 */
#include "PropertyPage.h"

#include "PropertySheet.h"

#include <QKeyEvent>

CPropertyPage::CPropertyPage(const SDialogTemplate* pTemplate) : CDialog(pTemplate)
{
    // A child of the sheet, not a window of its own.
    setModal(false);
    // Qt::Widget drops the dialog window type, so the page embeds in the sheet's tab or stack
    // widget.
    setWindowFlags(Qt::Widget);
}

CPropertyPage::~CPropertyPage()
{
    // The sheet drops its pointer to the page, so it never reaches a deleted page.
    if (m_pSheet)
        m_pSheet->RemovePage(this);
}

BOOL CPropertyPage::CreatePage()
{
    CreateControls();
    // Set before OnInitDialog, so IsPageCreated already answers TRUE while it runs.
    m_bPageCreated = true;
    return OnInitDialog();
}

BOOL CPropertyPage::OnSetActive()
{
    return TRUE;
}

BOOL CPropertyPage::OnKillActive()
{
    // FALSE from a failed data check is what keeps the sheet on this page.
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply()
{
    return TRUE;
}

void CPropertyPage::OnReset()
{
    // OnCancel is empty in a page, so the base reset does nothing unless a subclass overrides one
    // of them.
    OnCancel();
}

BOOL CPropertyPage::OnQueryCancel()
{
    return TRUE;
}

LRESULT CPropertyPage::OnWizardNext()
{
    return 0;
}

LRESULT CPropertyPage::OnWizardBack()
{
    return 0;
}

BOOL CPropertyPage::OnWizardFinish()
{
    return TRUE;
}

void CPropertyPage::SetModified(BOOL bChanged)
{
    // Any nonzero value is stored as TRUE. The sheet then recomputes Apply across all its pages.
    m_bModified = bChanged ? TRUE : FALSE;
    if (m_pSheet)
        m_pSheet->UpdateApplyButton();
}

UINT CPropertyPage::GetTemplateId() const
{
    return m_pTemplate ? m_pTemplate->m_nId : 0;
}

QString CPropertyPage::GetCaption() const
{
    return QString::fromUtf8(m_pTemplate && m_pTemplate->m_pszCaption ? m_pTemplate->m_pszCaption : "");
}

QSize CPropertyPage::TemplateSize() const
{
    if (!m_pTemplate)
        return {};
    // Converts template dialog units to pixels in the template's own font, so the size hints match
    // the page's controls.
    const SDialogUnits units = DialogBaseUnits(DialogFont(*m_pTemplate));
    return {units.ToPixelsX(m_pTemplate->m_nCx), units.ToPixelsY(m_pTemplate->m_nCy)};
}

void CPropertyPage::keyPressEvent(QKeyEvent* pEvent)
{
    // Not the dialog's handling: that would click a default button of the
    // page or end the page on Escape.
    QWidget::keyPressEvent(pEvent);
}
