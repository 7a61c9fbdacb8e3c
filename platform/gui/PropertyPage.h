#pragma once
// One page of a property sheet: a dialog template shown inside the sheet,
// its controls created when the sheet first shows it. The sheet asks the
// page before it leaves it, applies or resets it, and in wizard form asks
// where Next and Back go.
#include "Dialog.h"

#include <cstdint>

class CPropertySheet;
class QKeyEvent;

// Answer of OnWizardNext and OnWizardBack: 0, -1 or a template id.
using LRESULT = std::intptr_t;

enum : DWORD {
    PSP_HASHELP = 0x20, // kept for pages that clear it: sheets never show a Help button
};

struct SPropSheetPage {
    DWORD dwFlags = 0;
};

class CPropertyPage : public CDialog {
public:
    // The template's caption is the text of the page's tab.
    explicit CPropertyPage(const SDialogTemplate* pTemplate);
    ~CPropertyPage() override;

    // The page becomes the active one (its controls exist). FALSE refuses:
    // the wizard moves on to the next page in the same direction.
    virtual BOOL OnSetActive();
    // The page is about to be left. Base: takes the controls' values; FALSE
    // (a check failed) keeps the page.
    virtual BOOL OnKillActive();
    // OK or Apply of the sheet. FALSE keeps the sheet open and the page
    // modified; TRUE from every created page clears their modified state.
    virtual BOOL OnApply();
    // Cancel of the sheet, for every created page. Base: OnCancel.
    virtual void OnReset();
    // Cancel was pressed on this page; FALSE keeps the sheet open.
    virtual BOOL OnQueryCancel();
    // Wizard form: 0 goes to the neighbouring page, -1 stays, anything else
    // is the template id of the page to go to.
    virtual LRESULT OnWizardNext();
    virtual LRESULT OnWizardBack();
    // Wizard form: TRUE closes the sheet, FALSE stays.
    virtual BOOL OnWizardFinish();

    // Marks the page changed (enables the sheet's Apply) or unchanged.
    void SetModified(BOOL bChanged = TRUE);
    BOOL IsModified() const { return m_bModified; }
    // The sheet the page was added to, or null.
    CPropertySheet* GetSheet() const { return m_pSheet; }
    // TRUE once the sheet has shown the page (controls made, OnInitDialog run).
    BOOL IsPageCreated() const { return m_bPageCreated ? TRUE : FALSE; }
    UINT GetTemplateId() const;
    QString GetCaption() const;
    // The page's size in pixels as its template gives it.
    QSize TemplateSize() const;

    QSize sizeHint() const override { return TemplateSize(); }
    QSize minimumSizeHint() const override { return TemplateSize(); }

    SPropSheetPage m_psp;

protected:
    // A page never ends a dialog of its own: OK and Cancel belong to the sheet.
    void OnOK() override {}
    void OnCancel() override {}
    // Enter and Escape go on to the sheet, whose buttons they press.
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    friend class CPropertySheet;
    // Makes the controls and runs OnInitDialog (for a page not created yet).
    // Returns what OnInitDialog answered: TRUE lets the sheet move the focus.
    BOOL CreatePage();

    CPropertySheet* m_pSheet = nullptr;
    BOOL m_bModified = FALSE;
    bool m_bPageCreated = false;
};
