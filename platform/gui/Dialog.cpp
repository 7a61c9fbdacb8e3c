/*
 * Runs a dialog described by a template. CreateControls builds the widgets once, through per-id
 * factories where registered, and wires every button's click to OnCommand with its id. DoModal
 * then runs OnInitDialog, whose base fills the controls through UpdateData(FALSE), then places and
 * executes the dialog. OK reads and validates the controls, and closes only when that succeeds.
 */
#include "Dialog.h"

#include "DataExchange.h"
#include "DialogFrame.h"
#include "DialogPlacement.h"

#include <QAbstractButton>

CDialog::CDialog(const SDialogTemplate* pTemplate, QWidget* pParent)
    : QDialog(pParent), m_pTemplate(pTemplate)
{
    setModal(true);
    UseDialogFrame(this);
}

BOOL CDialog::CreateControls()
{
    if (m_bCreated)
        return TRUE;
    if (!m_pTemplate)
        return FALSE;
    m_controls = BuildDialog(this, *m_pTemplate, [this](const SDlgItemTemplate& item, QWidget* pParent) {
        return CreateControl(item, pParent);
    });
    for (const auto& [nId, pWidget] : m_controls) {
        if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget)) {
            const int nCommand = nId;
            // Check boxes and radio buttons are buttons too, so their clicks reach OnCommand as
            // well.
            connect(pButton, &QAbstractButton::clicked, this, [this, nCommand] { OnCommand(nCommand); });
        }
    }
    m_bCreated = true;
    return TRUE;
}

QWidget* CDialog::CreateControl(const SDlgItemTemplate& item, QWidget* pParent)
{
    auto it = m_factories.find(item.m_nId);
    return it == m_factories.end() ? nullptr : it->second(pParent);
}

int CDialog::DoModal()
{
    if (!CreateControls())
        return -1;
    if (OnInitDialog()) {
        if (QWidget* pFirst = FirstTabStop())
            pFirst->setFocus(Qt::TabFocusReason);
    }
    PlaceDialog(this);
    return exec();
}

QWidget* CDialog::FirstTabStop() const
{
    for (const auto& [nId, pWidget] : m_controls) {
        if (pWidget->isEnabled() && (pWidget->focusPolicy() & Qt::TabFocus))
            return pWidget;
    }
    return nullptr;
}

QWidget* CDialog::GetDlgItem(int nId) const
{
    // Items with IDC_STATIC are never looked up by id; for other ids the first match wins.
    if (nId == IDC_STATIC)
        return nullptr;
    for (const auto& [nControlId, pWidget] : m_controls)
        if (nControlId == nId)
            return pWidget;
    return nullptr;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    // A fresh exchange on each call, so a failure from an earlier call never carries over.
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

void CDialog::EndDialog(int nResult)
{
    done(nResult);
}

void CDialog::GotoDlgCtrl(QWidget* pControl)
{
    if (pControl)
        pControl->setFocus(Qt::OtherFocusReason);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed check keeps the dialog open, with the focus already moved to the offending control
    // by Fail.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnCommand(int nId)
{
    if (nId == IDOK)
        OnOK();
    else if (nId == IDCANCEL)
        OnCancel();
}
