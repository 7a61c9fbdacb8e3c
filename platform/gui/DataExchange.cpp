/*
 * Moves values between a dialog's controls and the caller's variables, one control per helper
 * call, in the direction m_bSaveAndValidate gives. Each helper looks its control up through
 * PrepareCtrl, which also records it as the last control for the DDV check that follows. Once a
 * check calls Fail, every later helper returns at once, so an exchange stops at the first invalid
 * value with the focus on it.
 */
#include "DataExchange.h"

#include "MessageBox.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

QWidget* CDataExchange::PrepareCtrl(int nId)
{
    // Recorded even when null (an unknown id or IDC_STATIC), so a following check never acts on an
    // earlier control.
    m_pLastControl = m_pDlgWnd->GetDlgItem(nId);
    return m_pLastControl;
}

void CDataExchange::Fail()
{
    m_bFailed = true;
    if (m_pLastControl) {
        m_pDlgWnd->GotoDlgCtrl(m_pLastControl);
        // Selecting the whole text lets the user type over the rejected value at once.
        if (auto* pEdit = qobject_cast<QLineEdit*>(m_pLastControl))
            pEdit->selectAll();
    }
}

void DDX_Text(CDataExchange* pDX, int nId, QString& strValue)
{
    if (pDX->m_bFailed)
        return;
    QWidget* pControl = pDX->PrepareCtrl(nId);
    // Controls of any other type are left alone, and strValue keeps its value.
    if (auto* pEdit = qobject_cast<QLineEdit*>(pControl)) {
        if (pDX->m_bSaveAndValidate)
            strValue = pEdit->text();
        else
            pEdit->setText(strValue);
    } else if (auto* pText = qobject_cast<QPlainTextEdit*>(pControl)) {
        if (pDX->m_bSaveAndValidate)
            strValue = pText->toPlainText();
        else
            pText->setPlainText(strValue);
    } else if (auto* pCombo = qobject_cast<QComboBox*>(pControl)) {
        if (pDX->m_bSaveAndValidate)
            strValue = pCombo->currentText();
        else if (pCombo->isEditable())
            pCombo->setEditText(strValue);
        else
            pCombo->setCurrentIndex(pCombo->findText(strValue, Qt::MatchFixedString));
    } else if (auto* pLabel = qobject_cast<QLabel*>(pControl)) {
        if (pDX->m_bSaveAndValidate)
            strValue = pLabel->text();
        else
            pLabel->setText(strValue);
    } else if (auto* pButton = qobject_cast<QAbstractButton*>(pControl)) {
        if (pDX->m_bSaveAndValidate)
            strValue = pButton->text();
        else
            pButton->setText(strValue);
    }
}

void DDX_Check(CDataExchange* pDX, int nId, BOOL& bValue)
{
    if (pDX->m_bFailed)
        return;
    auto* pButton = qobject_cast<QAbstractButton*>(pDX->PrepareCtrl(nId));
    if (!pButton)
        return;
    if (pDX->m_bSaveAndValidate)
        bValue = pButton->isChecked() ? TRUE : FALSE;
    else
        pButton->setChecked(bValue != FALSE);
}

void DDX_Radio(CDataExchange* pDX, int nId, int& nValue)
{
    if (pDX->m_bFailed)
        return;
    auto* pFirst = qobject_cast<QRadioButton*>(pDX->PrepareCtrl(nId));
    if (!pFirst || !pFirst->group())
        return;
    const QList<QAbstractButton*> buttons = pFirst->group()->buttons();
    if (pDX->m_bSaveAndValidate) {
        // Buttons count in the group's own order; if several are checked, the last one's index
        // wins.
        nValue = -1;
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons.at(i)->isChecked())
                nValue = i;
    } else if (nValue >= 0 && nValue < buttons.size()) {
        buttons.at(nValue)->setChecked(true);
    } else {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // all are cleared, as for nValue -1.
        pFirst->group()->setExclusive(false);
        for (QAbstractButton* pButton : buttons)
            pButton->setChecked(false);
        pFirst->group()->setExclusive(true);
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nId, int& nIndex)
{
    if (pDX->m_bFailed)
        return;
    auto* pCombo = qobject_cast<QComboBox*>(pDX->PrepareCtrl(nId));
    if (!pCombo)
        return;
    if (pDX->m_bSaveAndValidate)
        nIndex = pCombo->currentIndex();
    else
        pCombo->setCurrentIndex(nIndex);
}

void DDX_AttachControl(CDataExchange* pDX, int nId)
{
    if (pDX->m_bFailed)
        return;
    QWidget* pControl = pDX->PrepareCtrl(nId);
    auto* pHook = dynamic_cast<CSubclassHook*>(pControl);
    // CSubclassHook is not a QObject, hence dynamic_cast; the property makes the hook run once per
    // control however often UpdateData runs.
    if (!pHook || pControl->property("vvAttached").toBool())
        return;
    pControl->setProperty("vvAttached", true);
    pHook->PreSubclassWindow();
}

void DDV_MaxChars(CDataExchange* pDX, const QString& strValue, int nChars)
{
    if (pDX->m_bFailed)
        return;
    QWidget* pControl = pDX->m_pLastControl;
    if (!pDX->m_bSaveAndValidate) {
        if (auto* pEdit = qobject_cast<QLineEdit*>(pControl))
            pEdit->setMaxLength(nChars);
        else if (auto* pCombo = qobject_cast<QComboBox*>(pControl); pCombo && pCombo->lineEdit())
            pCombo->lineEdit()->setMaxLength(nChars);
        return;
    }
    // size counts UTF-16 units: with nChars 5, "abcdef" (6) shows the message and fails the
    // exchange.
    if (strValue.size() > nChars) {
        AfxMessageBox(QStringLiteral("Please enter no more than %1 characters.").arg(nChars));
        pDX->Fail();
    }
}
