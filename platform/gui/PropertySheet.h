#pragma once
// A modal property sheet of pages made from dialog templates, in one of two
// forms: settings (the pages as tabs; OK, Cancel and Apply) or wizard (one
// page at a time; Back, Next or Finish, and Cancel). The sheet is as large
// as its largest page plus its buttons. Pages belong to whoever added them.
#include "PropertyPage.h"
#include "WinTypes.h"

#include <QDialog>
#include <vector>

class QEventLoop;
class QPushButton;
class QStackedWidget;
class QTabWidget;

enum : DWORD {
    PSH_WIZARD = 0x20,
    PSH_HASHELP = 0x200, // kept for sheets that clear it: no Help button is ever shown
};

// SetWizardButtons: Finish (enabled or not) takes the place of Next.
enum : DWORD {
    PSWIZB_BACK = 0x1,
    PSWIZB_NEXT = 0x2,
    PSWIZB_FINISH = 0x4,
    PSWIZB_DISABLEDFINISH = 0x8,
};

// PressButton.
enum : int {
    PSBTN_BACK = 0,
    PSBTN_NEXT = 1,
    PSBTN_FINISH = 2,
    PSBTN_OK = 3,
    PSBTN_APPLYNOW = 4,
    PSBTN_CANCEL = 5,
};

// Ids of the sheet's buttons (GetDlgItem, OnCommand).
enum : int {
    ID_APPLY_NOW = 0x3021,
    ID_WIZBACK = 0x3023,
    ID_WIZNEXT = 0x3024,
    ID_WIZFINISH = 0x3025,
};

struct SPropSheetHeader {
    DWORD dwFlags = 0;
    UINT nStartPage = 0;
};

class CPropertySheet : public QDialog {
public:
    // Set m_psh.dwFlags (PSH_WIZARD) before DoModal to choose the form.
    explicit CPropertySheet(const QString& strCaption, QWidget* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    // Appends a page; the caller keeps it and may delete it before or after the sheet.
    void AddPage(CPropertyPage* pPage);
    void RemovePage(CPropertyPage* pPage);
    // Runs the sheet: IDOK after OK or Finish, IDCANCEL after Cancel or the
    // close box, -1 when there is no page to show.
    int DoModal();

    BOOL IsWizard() const { return (m_psh.dwFlags & PSH_WIZARD) ? TRUE : FALSE; }
    // Enables Back and Next, or shows Finish in place of Next. Queued: takes
    // effect when the event loop next runs, in the order of the calls; may
    // be called from any thread.
    void SetWizardButtons(DWORD dwFlags);
    // Leaves the active page (its OnKillActive may refuse) and shows another.
    // Before the sheet runs it chooses the first page.
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage);
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return m_nActive; }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int nPage) const;
    int GetPageIndex(const CPropertyPage* pPage) const;
    // The sheet's buttons by id (IDOK, IDCANCEL, ID_APPLY_NOW, ID_WIZBACK,
    // ID_WIZNEXT, ID_WIZFINISH); null for a button the form lacks or before DoModal.
    QWidget* GetDlgItem(int nId) const;
    // Clicks a button as the user would (nothing when it is disabled).
    void PressButton(int nButton);
    // Gives a button the focus once the button changes asked for before
    // have been made (a focused push button is what Enter presses).
    void FocusButton(int nButton);
    QPushButton* Button(int nButton) const;

    // Escape and reject() act as the Cancel button.
    void reject() override;
    // Ends the run with nResult.
    void done(int nResult) override;

    SPropSheetHeader m_psh;

protected:
    // Every button command before the sheet handles it: TRUE means handled,
    // and the sheet does nothing more.
    virtual BOOL OnCommand(int nId);
    // The close box or Alt+F4. Base: queues the Cancel command, or beeps
    // when the Cancel button is disabled.
    virtual void OnSysClose();

    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    friend class CPropertyPage;

    void Command(int nId);
    void BuildFrame();
    QPushButton* AddButton(int nId, const QString& strText);
    // Shows page nIndex, skipping pages that refuse in direction nDir (0: no skipping).
    bool ShowPage(int nIndex, int nDir, bool bMoveFocus);
    bool LeaveActivePage();
    void OnTabChanged(int nIndex);
    void ApplyWizardButtons(DWORD dwFlags);
    void UpdateApplyButton();
    bool ApplyPages();
    void CancelCommand();
    void WizardNext();
    void WizardBack();
    void WizardFinish();
    int IndexOfTemplate(LRESULT nId) const;
    QPushButton* DefaultButton() const;

    std::vector<CPropertyPage*> m_pages;
    std::vector<std::pair<int, QPushButton*>> m_buttons;
    QTabWidget* m_pTabs = nullptr;
    QStackedWidget* m_pStack = nullptr;
    int m_nActive = -1;
    int m_nDefaultId = 0;
    bool m_bBuilt = false;
    bool m_bSwitching = false; // tab changes made by the sheet itself
    QEventLoop* m_pModalLoop = nullptr;
};
