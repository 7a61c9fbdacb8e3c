#pragma once
// A modal dialog built from a dialog template: controls found by id, data
// exchange between controls and members, OK and Cancel steps, and a modal
// run that answers IDOK or IDCANCEL.
#include "DialogBuilder.h"
#include "WinTypes.h"

#include <QDialog>
#include <functional>
#include <map>
#include <vector>

class CDataExchange;

// Controls of the dialog's own classes that fill themselves when the dialog
// first exchanges data with them (DDX_Control).
class CSubclassHook {
public:
    virtual void PreSubclassWindow() {}

protected:
    ~CSubclassHook() = default;
};

class CDialog : public QDialog {
public:
    explicit CDialog(const SDialogTemplate* pTemplate, QWidget* pParent = nullptr);

    // Builds the controls (once), initialises the dialog and runs it modally.
    // Returns IDOK or IDCANCEL (or the value given to EndDialog); -1 without a template.
    int DoModal();
    // The control of an id, or null.
    QWidget* GetDlgItem(int nId) const;
    // Exchanges data: TRUE takes the controls' values into the members,
    // FALSE puts the members into the controls. FALSE when a check failed.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    void EndDialog(int nResult);
    // Moves the keyboard focus to a control.
    void GotoDlgCtrl(QWidget* pControl);
    // Creates the controls without running the dialog (DoModal does it too).
    BOOL CreateControls();
    // Escape and the close box cancel.
    void reject() override { OnCancel(); }

protected:
    // Base: exchanges the members into the controls; TRUE lets the dialog put
    // the focus on the first control that takes it.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX) {}
    // Base: takes the controls' values and ends with IDOK when that worked.
    virtual void OnOK();
    virtual void OnCancel();
    // Clicks of buttons and check boxes. Base: IDOK and IDCANCEL.
    virtual void OnCommand(int nId);
    // The first enabled control that takes the focus by Tab, or null (before
    // the controls exist too).
    QWidget* FirstTabStop() const;
    // A widget of the dialog's own class for item nId, or null for the standard one.
    virtual QWidget* CreateControl(const SDlgItemTemplate& item, QWidget* pParent);
    // Makes item nId of class T (derived from a widget of the item's kind).
    template <class T>
    void UseControlClass(int nId)
    {
        m_factories[nId] = [](QWidget* pParent) -> QWidget* { return new T(pParent); };
    }

    const SDialogTemplate* m_pTemplate;

private:
    std::vector<std::pair<int, QWidget*>> m_controls;
    std::map<int, std::function<QWidget*(QWidget*)>> m_factories;
    bool m_bCreated = false;
};
