#pragma once
// The masked edit of a latitude or longitude in degrees and minutes,
// DDD°MM'. The keystroke rules live in CCoordinateText; the edit hands it
// the keys and the selection and shows the result. Paste, cut and copy beep
// and do nothing; there is no context menu.
#include "CoordinateText.h"
#include "Dialog.h"
#include "WinTypes.h"

#include <QLineEdit>
#include <QString>

class CCoordinateEdit : public QLineEdit, public CSubclassHook {
    Q_OBJECT
public:
    explicit CCoordinateEdit(QWidget* pParent = nullptr);

    // Limits the text to 7 characters and shows the mask "000°00'".
    void PreSubclassWindow() override;

    // See CCoordinateText::GetDecimalDegrees.
    QString GetDecimalDegrees(int nHemisphere) const;
    // The 6 characters DDD.MM.
    QString GetWindowText() const;
    // Shows DDD.MM as DDD°MM'; anything else beeps and returns FALSE.
    BOOL SetWindowText(const QString& strText);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    // The character a key types as the edit sees it (Backspace 8, Ctrl+A..Z
    // the control codes 1 to 26), or 0 for a key that types nothing.
    static UINT CharOf(const QKeyEvent* pEvent);
    // Gives the edit's selection (or caret) to the rules.
    void TakeSelection();
    // Shows the rules' text, selection and caret.
    void ShowText();

    CCoordinateText m_text;
};
