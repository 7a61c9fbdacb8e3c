/*
 * Wraps a QLineEdit around a CCoordinateText that owns the text, so the widget only mirrors it.
 * Each typing key first copies the widget's selection or caret into the rules (TakeSelection),
 * lets them edit their own text, then writes text, caret and selection back (ShowText). Delete
 * goes the same way through OnDelete. Clipboard shortcuts, middle-button paste and the context
 * menu are swallowed, so no text reaches the widget except through the rules.
 */
#include "CoordinateEdit.h"

#include "MessageBeep.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

CCoordinateEdit::CCoordinateEdit(QWidget* pParent)
    : QLineEdit(pParent)
{
    // Everything that could put text in without a keystroke is closed:
    // dropping, input methods (digits need none).
    setAcceptDrops(false);
    setDragEnabled(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // The same fixed length as the rules' text, so QLineEdit cannot lengthen the text on its own.
    setMaxLength(CCoordinateText::kLength);
    ShowText();
}

void CCoordinateEdit::PreSubclassWindow()
{
    setMaxLength(CCoordinateText::kLength);
    // Any earlier value is dropped; the edit starts from the mask with the caret at 0.
    m_text = CCoordinateText();
    ShowText();
}

QString CCoordinateEdit::GetDecimalDegrees(int nHemisphere) const
{
    return m_text.GetDecimalDegrees(nHemisphere);
}

QString CCoordinateEdit::GetWindowText() const
{
    return m_text.GetText();
}

BOOL CCoordinateEdit::SetWindowText(const QString& strText)
{
    // A rejected text leaves both the rules and the widget as they were.
    if (!m_text.SetText(strText)) {
        MessageBeep(MB_SIMPLEBEEP);
        return FALSE;
    }
    ShowText();
    return TRUE;
}

// Ctrl+H gives 'H' - 'A' + 1 = 8, the same code as Backspace, so it erases like Backspace;
// Ctrl+Backspace gives 0x7F, which OnChar treats as a non-digit and rejects with a beep.
UINT CCoordinateEdit::CharOf(const QKeyEvent* pEvent)
{
    const Qt::KeyboardModifiers mods = pEvent->modifiers();
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return 0; // mnemonics and desktop shortcuts, not typing
    const int nKey = pEvent->key();
    if (nKey == Qt::Key_Backspace)
        return (mods & Qt::ControlModifier) ? 0x7F : 8;
    // Returning 0 hands these keys to QLineEdit's own handling instead of to the rules.
    if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter || nKey == Qt::Key_Escape || nKey == Qt::Key_Tab
        || nKey == Qt::Key_Backtab)
        return 0; // the dialog's keys
    if ((mods & Qt::ControlModifier) && nKey >= Qt::Key_A && nKey <= Qt::Key_Z)
        return UINT(nKey - Qt::Key_A + 1);
    const QString strText = pEvent->text();
    return strText.isEmpty() ? 0 : strText.at(0).unicode();
}

void CCoordinateEdit::keyPressEvent(QKeyEvent* pEvent)
{
    // Delete never reaches CharOf: the rules delete forward from the selection or caret.
    if (pEvent->key() == Qt::Key_Delete) {
        TakeSelection();
        m_text.OnDelete();
        ShowText();
        pEvent->accept();
        return;
    }
    // Matched by the platform's key sequences, so every shortcut bound to these actions is caught,
    // and it is caught before CharOf would turn Ctrl+V into control code 22.
    if (pEvent->matches(QKeySequence::Paste) || pEvent->matches(QKeySequence::Cut)
        || pEvent->matches(QKeySequence::Copy)) {
        MessageBeep(MB_SIMPLEBEEP);
        pEvent->accept();
        return;
    }
    const UINT nChar = CharOf(pEvent);
    if (nChar == 0) {
        // Caret movement and selection (arrows, Home, End) as usual.
        QLineEdit::keyPressEvent(pEvent);
        return;
    }
    // The selection the user made with the mouse or Shift+arrows since the last key must reach the
    // rules before they edit.
    TakeSelection();
    if (!m_text.OnChar(nChar))
        MessageBeep(MB_SIMPLEBEEP);
    ShowText();
    pEvent->accept();
}

void CCoordinateEdit::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // Accepted without a menu, so the menu's Paste is out of reach.
    pEvent->accept();
}

void CCoordinateEdit::mouseReleaseEvent(QMouseEvent* pEvent)
{
    // The middle button pastes the selection where the desktop has one.
    if (pEvent->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        MessageBeep(MB_SIMPLEBEEP);
        pEvent->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(pEvent);
}

void CCoordinateEdit::TakeSelection()
{
    if (hasSelectedText())
        m_text.SetSel(selectionStart(), selectionEnd());
    else
        m_text.SetSel(cursorPosition(), cursorPosition());
}

void CCoordinateEdit::ShowText()
{
    // setText moves the caret, so it is called only when the text differs, and the rules'
    // selection is applied after it either way.
    if (text() != m_text.Text())
        setText(m_text.Text());
    const int nStart = m_text.GetSelStart();
    const int nEnd = m_text.GetSelEnd();
    if (nStart == nEnd)
        setCursorPosition(nStart);
    else
        setSelection(nStart, nEnd - nStart);
}
