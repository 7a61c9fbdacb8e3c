/*
 * Runs the personal page. OnInitDialog fills the occupation and gender lists from LAYER arrays in
 * index order. Next reads the edits back and checks them in a fixed order, stopping at the first
 * problem with a message and the focus on that field. The list positions are read straight from
 * the combos.
 */
#include "PersonalPage.h"

#include "DataExchange.h"
#include "DialogTemplates.h"
#include "LayerArray.h"
#include "MessageBox.h"
#include "PageFont.h"
#include "PropertySheet.h"
#include "Resources.h"
#include "StringTable.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Fills a list with the entries of a choice list in their index order (the
// list's sort style notwithstanding) and selects the prompt. A list that
// does not load leaves it empty.
void FillChoices(CLayerArray& choices, const QString& strModule, UINT nId, QComboBox* pCombo)
{
    if (!pCombo || !choices.Load(strModule, nId))
        return;
    // Inserting each title at its own index keeps position i equal to section number i, gaps
    // included as empty items, so the positions read back are section numbers.
    for (int i = 0; i < choices.size(); ++i)
        pCombo->insertItem(i, choices.at(i));
    // Position 0 is the prompt, from section "00", which reads as 0.
    pCombo->setCurrentIndex(0);
}

} // namespace

CPersonalPage::CPersonalPage() : CPropertyPage(GetDialogTemplate(IDD_PERSONAL)), m_strResourceModule(AgentResourceModule())
{
    m_psp.dwFlags &= ~PSP_HASHELP;
}

void CPersonalPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_LAST_NAME, m_strLastName);
    DDV_MaxChars(pDX, m_strLastName, 255);
    DDX_Text(pDX, IDC_FIRST_NAME, m_strFirstName);
    DDV_MaxChars(pDX, m_strFirstName, 255);
    DDX_Text(pDX, IDC_AGE, m_strAge);
    DDV_MaxChars(pDX, m_strAge, 3);
    DDX_Text(pDX, IDC_EMAIL, m_strEmail);
    DDV_MaxChars(pDX, m_strEmail, 255);
}

BOOL CPersonalPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_fontHeader = CreatePageFont(this, LoadResString(IDS_DIALOG_FONT), 8);
    SetControlFont(this, IDC_PAGE_HEADER, m_fontHeader);

    CLayerArray choices;
    FillChoices(choices, m_strResourceModule, IDR_LAYER_OCCUPATIONS, qobject_cast<QComboBox*>(GetDlgItem(IDC_OCCUPATION)));
    // Load never shrinks the array, so it is emptied here, or the gender list would keep the
    // occupations beyond its own entries.
    choices.Release();
    FillChoices(choices, m_strResourceModule, IDR_LAYER_GENDERS, qobject_cast<QComboBox*>(GetDlgItem(IDC_GENDER)));
    choices.Release();
    return TRUE;
}

BOOL CPersonalPage::OnSetActive()
{
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

LRESULT CPersonalPage::Refuse(UINT nIdText, int nIdEdit, bool bSelect)
{
    AfxMessageBox(LoadResString(nIdText), MB_OK);
    QWidget* pEdit = GetDlgItem(nIdEdit);
    // The focus moves whatever the control is; only the selection needs a line edit.
    GotoDlgCtrl(pEdit);
    if (auto* pLineEdit = qobject_cast<QLineEdit*>(pEdit); pLineEdit && bSelect)
        pLineEdit->selectAll();
    return -1;
}

LRESULT CPersonalPage::OnWizardNext()
{
    UpdateData(TRUE);
    // Checked in this order, and only the first failing field is reported: first name, last name,
    // e-mail, then age.
    if (m_strFirstName.isEmpty())
        return Refuse(IDS_FILL_REQUIRED, IDC_FIRST_NAME, false);
    if (m_strLastName.isEmpty())
        return Refuse(IDS_FILL_REQUIRED, IDC_LAST_NAME, false);
    // Only an "@" somewhere is asked for: "a@" passes, an empty address fails.
    if (!m_strEmail.contains(QLatin1Char('@')))
        return Refuse(IDS_FILL_REQUIRED, IDC_EMAIL, true);
    // An empty age has no characters and passes; "4a" fails at the "a".
    for (const QChar c : m_strAge) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Refuse(IDS_INCORRECT_INFORMATION, IDC_AGE, true);
    }
    return CPropertyPage::OnWizardNext();
}

int CPersonalPage::CurrentIndex(int nId) const
{
    const auto* pCombo = qobject_cast<const QComboBox*>(GetDlgItem(nId));
    // -1 without the combo, the same as a list with nothing selected.
    return pCombo ? pCombo->currentIndex() : -1;
}

int CPersonalPage::GetGenderSel() const
{
    return CurrentIndex(IDC_GENDER);
}

int CPersonalPage::GetOccupationSel() const
{
    return CurrentIndex(IDC_OCCUPATION);
}
