#pragma once
// Data exchange between a dialog's controls and its members, with length
// limits: each helper moves one value in the direction the exchange runs.
#include "Dialog.h"

#include <QString>

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate)
    {
    }
    // The control of nId, remembered as the last control for the checks that follow.
    QWidget* PrepareCtrl(int nId);
    // A check failed: the focus goes to the last control and the rest of the
    // exchange is skipped.
    void Fail();

    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    bool m_bFailed = false;
    QWidget* m_pLastControl = nullptr;
};

// Window text of edits, labels, buttons and combo boxes (the edit field or
// the selected item).
void DDX_Text(CDataExchange* pDX, int nId, QString& strValue);
void DDX_Check(CDataExchange* pDX, int nId, BOOL& bValue);
// Index of the checked radio button of the group that begins with nId (-1: none).
void DDX_Radio(CDataExchange* pDX, int nId, int& nValue);
void DDX_CBIndex(CDataExchange* pDX, int nId, int& nIndex);
// Runs the control's fill hook the first time and hands out the control.
void DDX_AttachControl(CDataExchange* pDX, int nId);
template <class T>
void DDX_Control(CDataExchange* pDX, int nId, T*& pControl)
{
    DDX_AttachControl(pDX, nId);
    pControl = qobject_cast<T*>(pDX->m_pDlgWnd->GetDlgItem(nId));
}
// Limits the last control to nChars characters (when the controls are
// filled) and checks the value (when they are read).
void DDV_MaxChars(CDataExchange* pDX, const QString& strValue, int nChars);
