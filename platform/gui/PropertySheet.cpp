/*
 * Runs a modal property sheet, in tab or wizard form, over pages it does not own. DoModal builds
 * the frame once: BuildFrame places the pages in a QTabWidget or a QStackedWidget and adds the
 * buttons. DoModal then shows the start page through ShowPage and spins a private event loop that
 * done() exits. Clicks, Enter, Escape and the close box all reach Command, which offers the id to
 * OnCommand first, then applies, cancels or moves between pages. Page moves ask OnKillActive of
 * the page being left and OnSetActive of the new one. m_bSwitching marks tab changes the sheet
 * makes itself, so OnTabChanged ignores them.
 */
#include "PropertySheet.h"

#include "DialogFrame.h"

#include "DialogPlacement.h"

#include "DialogBuilder.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

namespace {

// Margins and buttons of the frame around the pages, in dialog units.
constexpr int MARGIN_DLU = 7;
// Button width and height, converted with the sheet font that BuildFrame sets.
constexpr int BUTTON_CX_DLU = 50;
constexpr int BUTTON_CY_DLU = 14;
// The gap between buttons of the row. In wizard form it is also taken off the extra space before
// Cancel.
constexpr int BUTTON_GAP_DLU = 4;

} // namespace

CPropertySheet::CPropertySheet(const QString& strCaption, QWidget* pParentWnd, UINT iSelectPage)
    : QDialog(pParentWnd)
{
    // Clamped to the page count only when DoModal runs.
    m_psh.nStartPage = iSelectPage;
    setModal(true);
    UseDialogFrame(this);
    setWindowTitle(strCaption);
}

CPropertySheet::~CPropertySheet()
{
    // The pages belong to their owners: out of the widget tree before it goes.
    if (m_pTabs)
        disconnect(m_pTabs, nullptr, this, nullptr);
    // Together with the disconnect, this keeps widget changes during teardown from reaching
    // OnTabChanged.
    m_bSwitching = true;
    for (CPropertyPage* pPage : m_pages) {
        pPage->m_pSheet = nullptr;
        // Reparenting to null takes the page out of the sheet's child tree, so Qt does not delete
        // it along with the sheet.
        pPage->setParent(nullptr);
    }
    m_pages.clear();
}

void CPropertySheet::AddPage(CPropertyPage* pPage)
{
    // Null and duplicate pages are ignored. A page held by another sheet is first removed from it,
    // so a page is in at most one sheet.
    if (!pPage || GetPageIndex(pPage) >= 0)
        return;
    if (pPage->m_pSheet)
        pPage->m_pSheet->RemovePage(pPage);
    pPage->m_pSheet = this;
    m_pages.push_back(pPage);
    // Before the frame is built only the list changes. BuildFrame adds the widgets later.
    if (!m_bBuilt)
        return;
    m_bSwitching = true;
    if (m_pStack)
        m_pStack->addWidget(pPage);
    else
        m_pTabs->addTab(pPage, pPage->GetCaption());
    m_bSwitching = false;
}

void CPropertySheet::RemovePage(CPropertyPage* pPage)
{
    const int nIndex = GetPageIndex(pPage);
    if (nIndex < 0)
        return;
    pPage->m_pSheet = nullptr;
    m_bSwitching = true;
    if (m_pStack)
        m_pStack->removeWidget(pPage);
    if (m_pTabs)
        m_pTabs->removeTab(nIndex);
    // Detaching the parent keeps the page alive when the sheet's widgets are destroyed.
    pPage->setParent(nullptr);
    m_bSwitching = false;
    m_pages.erase(m_pages.begin() + nIndex);
    // Keeps m_nActive on the same page. For example, with pages A, B and C, C active at index 2,
    // removing A makes the active index 1. Removing the active page leaves no active page (-1).
    if (nIndex == m_nActive)
        m_nActive = -1;
    else if (nIndex < m_nActive)
        --m_nActive;
    UpdateApplyButton();
}

int CPropertySheet::DoModal()
{
    // With no pages, DoModal returns -1 without building anything.
    if (m_pages.empty())
        return -1;
    BuildFrame();
    // Reset so that, if ShowPage fails, it restores "no active page".
    m_nActive = -1;
    // For example, nStartPage 5 with 3 pages starts at index 2. Direction 1 passes a refusing
    // start page on to the next. If none accepts, DoModal returns -1 without showing the sheet.
    const int nStart = qMin(static_cast<int>(m_psh.nStartPage), GetPageCount() - 1);
    if (!ShowPage(nStart, 1, true))
        return -1;
    // A loop of our own rather than exec(): a page may hide the sheet for a
    // while (the General page does around the wizard) without ending its run.
    setResult(0);
    setWindowModality(Qt::ApplicationModal);
    adjustSize();
    // Its pages have the sizes their templates give: nothing to maximise.
    setFixedSize(size());
    PlaceDialog(this);
    show();
    QEventLoop loop;
    m_pModalLoop = &loop;
    // Returns only when done() exits the loop. result() then holds the code that done recorded.
    loop.exec(QEventLoop::DialogExec);
    m_pModalLoop = nullptr;
    hide();
    return result();
}

void CPropertySheet::done(int nResult)
{
    // QDialog::done records the result and hides the sheet. Exiting the private loop hands control
    // back to DoModal. Outside DoModal the loop pointer is null.
    QDialog::done(nResult);
    if (m_pModalLoop)
        m_pModalLoop->exit();
}

void CPropertySheet::BuildFrame()
{
    // Runs once per sheet, so a second DoModal reuses the widgets and buttons.
    if (m_bBuilt)
        return;
    m_bBuilt = true;

    // The frame speaks the font of the first page and measures in its dialog units.
    QFont font = QApplication::font();
    // For example, if the first page has no template and the second has one, the second page's
    // font is used. If no page has a template, the application font stays.
    for (const CPropertyPage* pPage : m_pages) {
        if (pPage->m_pTemplate) {
            font = DialogFont(*pPage->m_pTemplate);
            break;
        }
    }
    setFont(font);
    const SDialogUnits units = DialogBaseUnits(font);
    const int nMarginX = units.ToPixelsX(MARGIN_DLU);
    const int nMarginY = units.ToPixelsY(MARGIN_DLU);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(nMarginX, nMarginY, nMarginX, nMarginY);
    pLayout->setSpacing(nMarginY);
    // As large as the largest page (each page's size hint is its template's size).
    pLayout->setSizeConstraint(QLayout::SetFixedSize);

    // Inserting pages may change the current widget, and this flag keeps that from counting as a
    // user switch.
    m_bSwitching = true;
    if (IsWizard()) {
        m_pStack = new QStackedWidget(this);
        for (CPropertyPage* pPage : m_pages)
            m_pStack->addWidget(pPage);
        pLayout->addWidget(m_pStack);
        auto* pLine = new QFrame(this);
        pLine->setFrameShape(QFrame::HLine);
        pLine->setFrameShadow(QFrame::Sunken);
        pLayout->addWidget(pLine);
    } else {
        m_pTabs = new QTabWidget(this);
        for (CPropertyPage* pPage : m_pages)
            m_pTabs->addTab(pPage, pPage->GetCaption());
        // Connected only after the tabs are in, so filling the tab widget runs no page hooks.
        connect(m_pTabs, &QTabWidget::currentChanged, this, &CPropertySheet::OnTabChanged);
        pLayout->addWidget(m_pTabs);
    }
    m_bSwitching = false;

    auto* pRow = new QHBoxLayout;
    pRow->setSpacing(units.ToPixelsX(BUTTON_GAP_DLU));
    pRow->addStretch(1);
    if (IsWizard()) {
        // Back and Next (or Finish in its place) side by side, then Cancel.
        auto* pPair = new QHBoxLayout;
        pPair->setSpacing(0);
        pPair->addWidget(AddButton(ID_WIZBACK, QStringLiteral("< &Back")));
        pPair->addWidget(AddButton(ID_WIZNEXT, QStringLiteral("&Next >")));
        // Finish shares the Next place. ApplyWizardButtons shows only one of the two.
        pPair->addWidget(AddButton(ID_WIZFINISH, QStringLiteral("&Finish")));
        pRow->addLayout(pPair);
        // Extra space of margin minus gap, so Cancel stands further from the Back/Next pair than
        // the pair's buttons stand from each other, since their spacing is 0.
        pRow->addSpacing(nMarginX - units.ToPixelsX(BUTTON_GAP_DLU));
        pRow->addWidget(AddButton(IDCANCEL, QStringLiteral("Cancel")));
        // Applied at once, not queued, so the buttons are set before the first page shows. A
        // page's OnSetActive may then queue its own flags.
        ApplyWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    } else {
        pRow->addWidget(AddButton(IDOK, QStringLiteral("OK")));
        pRow->addWidget(AddButton(IDCANCEL, QStringLiteral("Cancel")));
        pRow->addWidget(AddButton(ID_APPLY_NOW, QStringLiteral("&Apply")));
        m_nDefaultId = IDOK;
        qobject_cast<QPushButton*>(GetDlgItem(IDOK))->setDefault(true);
        // Apply starts enabled only if some page was marked modified before the sheet ran.
        UpdateApplyButton();
    }
    pLayout->addLayout(pRow);
}

QPushButton* CPropertySheet::AddButton(int nId, const QString& strText)
{
    const SDialogUnits units = DialogBaseUnits(font());
    auto* pButton = new QPushButton(strText, this);
    pButton->setFixedSize(units.ToPixelsX(BUTTON_CX_DLU), units.ToPixelsY(BUTTON_CY_DLU));
    // Auto-default lets a focused button handle Enter itself, which FocusButton relies on.
    pButton->setAutoDefault(true);
    pButton->setFocusPolicy(Qt::StrongFocus);
    // Every click goes through Command with the button's id, so OnCommand sees it first.
    connect(pButton, &QPushButton::clicked, this, [this, nId] { Command(nId); });
    m_buttons.emplace_back(nId, pButton);
    return pButton;
}

bool CPropertySheet::ShowPage(int nIndex, int nDir, bool bMoveFocus)
{
    const int nPrevious = m_nActive;
    // Walks from nIndex in steps of nDir until a page accepts OnSetActive. For example, Next from
    // page 1 to a refusing page 2 goes on to page 3. nDir 0 tries a single page.
    for (; nIndex >= 0 && nIndex < GetPageCount(); nIndex += nDir) {
        CPropertyPage* pPage = m_pages[nIndex];
        // Set before the hooks run, so GetActivePage inside CreatePage and OnSetActive answers
        // this page.
        m_nActive = nIndex;
        bool bFocus = bMoveFocus;
        if (!pPage->IsPageCreated()) {
            // Controls made inside a page on screen would stay hidden.
            const bool bVisible = pPage->isVisible();
            if (bVisible)
                pPage->hide();
            // FALSE from OnInitDialog keeps the sheet from moving the focus.
            if (!pPage->CreatePage())
                bFocus = false;
            if (bVisible)
                pPage->show();
        }
        if (pPage->OnSetActive()) {
            // The switch below emits currentChanged, and this flag makes OnTabChanged ignore it.
            m_bSwitching = true;
            if (m_pStack)
                m_pStack->setCurrentWidget(pPage);
            else
                m_pTabs->setCurrentWidget(pPage);
            m_bSwitching = false;
            if (bFocus) {
                QWidget* pFocus = pPage->FirstTabStop();
                // A page without a tab stop gives the focus to the default button instead.
                if (!pFocus)
                    pFocus = DefaultButton();
                if (pFocus && pFocus->isEnabled())
                    pFocus->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
        if (nDir == 0)
            break;
    }
    // No page accepted, so the page that was active before stays active in the bookkeeping.
    m_nActive = nPrevious;
    return false;
}

bool CPropertySheet::LeaveActivePage()
{
    CPropertyPage* pPage = GetActivePage();
    // Having no active page, as at the first show, counts as leaving successfully.
    return !pPage || pPage->OnKillActive();
}

void CPropertySheet::OnTabChanged(int nIndex)
{
    // Ignores switches the sheet makes itself and clicks on the tab that is already active.
    if (m_bSwitching || nIndex < 0 || nIndex == m_nActive)
        return;
    const int nPrevious = m_nActive;
    // A tab click shows only the chosen page (direction 0) and leaves the focus on the tab bar.
    if (LeaveActivePage() && ShowPage(nIndex, 0, false))
        return;
    m_bSwitching = true;
    // If either hook refused, the tab bar returns to the previous page without running its hooks
    // again.
    m_pTabs->setCurrentIndex(nPrevious);
    m_bSwitching = false;
}

BOOL CPropertySheet::SetActivePage(int nPage)
{
    if (nPage < 0 || nPage >= GetPageCount())
        return FALSE;
    // Before the frame exists, only the start page is recorded and no hook runs.
    if (!m_bBuilt) {
        m_psh.nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    if (!LeaveActivePage())
        return FALSE;
    // A wizard moves the focus into the new page. A tabbed sheet leaves the focus where it is.
    return ShowPage(nPage, 0, IsWizard()) ? TRUE : FALSE;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage)
{
    return SetActivePage(GetPageIndex(pPage));
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    return GetPage(m_nActive);
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const
{
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[nPage] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* pPage) const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == pPage)
            return static_cast<int>(i);
    return -1;
}

// For example, a wizard answer equal to a page's template id gives that page's index. An id that
// no page has gives -1.
int CPropertySheet::IndexOfTemplate(LRESULT nId) const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (static_cast<LRESULT>(m_pages[i]->GetTemplateId()) == nId)
            return static_cast<int>(i);
    return -1;
}

QWidget* CPropertySheet::GetDlgItem(int nId) const
{
    for (const auto& [nButtonId, pButton] : m_buttons)
        if (nButtonId == nId)
            return pButton;
    return nullptr;
}

QPushButton* CPropertySheet::DefaultButton() const
{
    return qobject_cast<QPushButton*>(GetDlgItem(m_nDefaultId));
}

QPushButton* CPropertySheet::Button(int nButton) const
{
    // Maps PSBTN_ codes to button ids. A code outside the table gives null.
    static const std::pair<int, int> s_ids[] = {
        {PSBTN_BACK, ID_WIZBACK}, {PSBTN_NEXT, ID_WIZNEXT},        {PSBTN_FINISH, ID_WIZFINISH},
        {PSBTN_OK, IDOK},         {PSBTN_APPLYNOW, ID_APPLY_NOW}, {PSBTN_CANCEL, IDCANCEL},
    };
    for (const auto& [nPress, nId] : s_ids) {
        if (nPress == nButton)
            return qobject_cast<QPushButton*>(GetDlgItem(nId));
    }
    return nullptr;
}

void CPropertySheet::PressButton(int nButton)
{
    QPushButton* pButton = Button(nButton);
    // Hidden buttons, such as Finish while Next shows, and disabled buttons are not clicked.
    if (pButton && pButton->isEnabled() && pButton->isVisibleTo(this))
        pButton->click();
}

void CPropertySheet::FocusButton(int nButton)
{
    // After the button changes queued before it.
    QMetaObject::invokeMethod(this, [this, nButton] {
        // Looked up when the queued call runs, so it sees the state left by earlier
        // SetWizardButtons calls.
        QPushButton* pButton = Button(nButton);
        if (pButton && pButton->isEnabled() && pButton->isVisibleTo(this))
            pButton->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags)
{
    QMetaObject::invokeMethod(this, [this, dwFlags] { ApplyWizardButtons(dwFlags); }, Qt::QueuedConnection);
}

void CPropertySheet::ApplyWizardButtons(DWORD dwFlags)
{
    QWidget* pBack = GetDlgItem(ID_WIZBACK);
    auto* pNext = qobject_cast<QPushButton*>(GetDlgItem(ID_WIZNEXT));
    auto* pFinish = qobject_cast<QPushButton*>(GetDlgItem(ID_WIZFINISH));
    // Only the wizard form has these buttons, so in tab form the call does nothing.
    if (!pBack || !pNext || !pFinish)
        return;
    // Focus on the Next or Finish place stays there when the other one shows.
    const bool bFocusOnNext = focusWidget() == pNext || focusWidget() == pFinish;
    // For example, PSWIZB_BACK | PSWIZB_DISABLEDFINISH shows a disabled Finish in Next's place
    // with Back enabled. PSWIZB_NEXT alone shows Next enabled and Back disabled.
    const bool bFinish = (dwFlags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    pBack->setEnabled(dwFlags & PSWIZB_BACK);
    pNext->setEnabled(dwFlags & PSWIZB_NEXT);
    pFinish->setEnabled(dwFlags & PSWIZB_FINISH);
    QPushButton* pShown = bFinish ? pFinish : pNext;
    QPushButton* pHidden = bFinish ? pNext : pFinish;
    pShown->setVisible(true);
    pHidden->setVisible(false);
    // The shown button becomes the default that Enter presses through keyPressEvent.
    m_nDefaultId = bFinish ? ID_WIZFINISH : ID_WIZNEXT;
    // The hidden button is cleared first, so only one button is default.
    pHidden->setDefault(false);
    pShown->setDefault(true);
    if (bFocusOnNext && pShown->isEnabled())
        pShown->setFocus(Qt::TabFocusReason);
}

void CPropertySheet::UpdateApplyButton()
{
    QWidget* pApply = GetDlgItem(ID_APPLY_NOW);
    if (!pApply)
        return;
    bool bModified = false;
    for (const CPropertyPage* pPage : m_pages)
        bModified = bModified || pPage->IsModified();
    pApply->setEnabled(bModified);
}

BOOL CPropertySheet::OnCommand(int nId)
{
    return FALSE;
}

void CPropertySheet::Command(int nId)
{
    // TRUE from OnCommand skips all built-in handling below.
    if (OnCommand(nId))
        return;
    switch (nId) {
    case IDOK:
        // OK closes the sheet only if the active page was left and every created page applied.
        if (ApplyPages())
            done(IDOK);
        break;
    case ID_APPLY_NOW:
        if (ApplyPages()) {
            // The active page was left for the apply; it is the active one again.
            if (CPropertyPage* pPage = GetActivePage())
                pPage->OnSetActive();
        }
        break;
    case IDCANCEL:
        CancelCommand();
        break;
    case ID_WIZBACK:
        WizardBack();
        break;
    case ID_WIZNEXT:
        WizardNext();
        break;
    case ID_WIZFINISH:
        WizardFinish();
        break;
    default:
        break;
    }
}

bool CPropertySheet::ApplyPages()
{
    if (!LeaveActivePage())
        return false;
    // Iterates over a copy, so an OnApply that adds or removes pages does not disturb the loop.
    const std::vector<CPropertyPage*> pages = m_pages;
    for (CPropertyPage* pPage : pages) {
        // Pages never shown are skipped. The first FALSE stops the loop and leaves every modified
        // flag as it was.
        if (pPage->IsPageCreated() && !pPage->OnApply())
            return false;
    }
    // All flags are cleared, for every page, only after every apply succeeded.
    for (CPropertyPage* pPage : m_pages)
        pPage->m_bModified = FALSE;
    UpdateApplyButton();
    return true;
}

void CPropertySheet::CancelCommand()
{
    // Only the active page is asked whether it may cancel.
    if (CPropertyPage* pPage = GetActivePage(); pPage && !pPage->OnQueryCancel())
        return;
    const std::vector<CPropertyPage*> pages = m_pages;
    // Every created page is reset, over a copy of the list, before the sheet ends with IDCANCEL.
    for (CPropertyPage* pPage : pages) {
        if (pPage->IsPageCreated())
            pPage->OnReset();
    }
    done(IDCANCEL);
}

void CPropertySheet::WizardNext()
{
    CPropertyPage* pPage = GetActivePage();
    if (!pPage)
        return;
    const LRESULT nResult = pPage->OnWizardNext();
    // -1 keeps the wizard on this page without calling OnKillActive.
    if (nResult == -1)
        return;
    // For example, on page 1 an answer of 0 goes to page 2, and a template id jumps to that page.
    // An index out of range does nothing.
    const int nIndex = nResult == 0 ? m_nActive + 1 : IndexOfTemplate(nResult);
    // OnKillActive runs only once the target is known to exist. FALSE keeps the current page.
    if (nIndex < 0 || nIndex >= GetPageCount() || !pPage->OnKillActive())
        return;
    // If the target refuses, ShowPage moves on forward. If no later page accepts, m_nActive
    // returns to the page just left.
    ShowPage(nIndex, 1, true);
}

void CPropertySheet::WizardBack()
{
    CPropertyPage* pPage = GetActivePage();
    if (!pPage)
        return;
    const LRESULT nResult = pPage->OnWizardBack();
    if (nResult == -1)
        return;
    const int nIndex = nResult == 0 ? m_nActive - 1 : IndexOfTemplate(nResult);
    if (nIndex < 0 || nIndex >= GetPageCount() || !pPage->OnKillActive())
        return;
    // Backwards, the skipping runs toward page 0.
    ShowPage(nIndex, -1, true);
}

void CPropertySheet::WizardFinish()
{
    CPropertyPage* pPage = GetActivePage();
    // Finish does not call OnKillActive or OnApply. Only the page's OnWizardFinish decides.
    if (pPage && pPage->OnWizardFinish())
        done(IDOK);
}

void CPropertySheet::reject()
{
    QWidget* pCancel = GetDlgItem(IDCANCEL);
    // Escape with Cancel disabled beeps instead of closing the sheet.
    if (pCancel && pCancel->isEnabled())
        Command(IDCANCEL);
    else
        QApplication::beep();
}

void CPropertySheet::OnSysClose()
{
    QWidget* pCancel = GetDlgItem(IDCANCEL);
    if (pCancel && !pCancel->isEnabled()) {
        QApplication::beep();
        return;
    }
    // Queued so the cancel runs after the close event is done. The isVisible check drops it if the
    // sheet has ended meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                Command(IDCANCEL);
        },
        Qt::QueuedConnection);
}

void CPropertySheet::closeEvent(QCloseEvent* pEvent)
{
    // A sheet that is not running has nothing to cancel.
    if (!isVisible()) {
        pEvent->accept();
        return;
    }
    // The close is refused here. The sheet ends only through the Cancel path.
    pEvent->ignore();
    OnSysClose();
}

void CPropertySheet::keyPressEvent(QKeyEvent* pEvent)
{
    // The platform's Cancel key goes through reject, so the Cancel button's rules apply.
    if (pEvent->matches(QKeySequence::Cancel)) {
        reject();
        return;
    }
    const int nKey = pEvent->key();
    // Enter with no modifier other than the keypad one presses the visible, enabled default
    // button. Other combinations fall through to the ignore below.
    if ((nKey == Qt::Key_Return || nKey == Qt::Key_Enter) && (pEvent->modifiers() & ~Qt::KeypadModifier) == 0) {
        QPushButton* pDefault = DefaultButton();
        if (pDefault && pDefault->isEnabled() && pDefault->isVisible())
            pDefault->click();
        return;
    }
    // Other keys are ignored and go on to the parent. QDialog's own key handling is never called.
    pEvent->ignore();
}
