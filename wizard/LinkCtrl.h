#pragma once
// A static text of a dialog made into a web link: blue, underlined text on the
// dialog's own background, the pointing-hand cursor, and a click that opens
// m_strURL in the user's browser (an error beep when that fails).
//
// Like the static control it stands for, it takes on the link's look and
// starts reporting clicks at its first paint.
#include "WinTypes.h"

#include <QFont>
#include <QLabel>
#include <QString>

class QCursor;

class CLinkCtrl : public QLabel {
    Q_OBJECT
public:
    explicit CLinkCtrl(QWidget* pParent = nullptr);

    // The link's target; when still empty at a click, the window text.
    QString m_strURL;

protected:
    // Sets up the link's look before every paint: the underlined copy of the
    // font (made once), the blue text on a see-through background for a text
    // (a picture keeps its look), the hand cursor in any case.
    void CtlColor();
    // Opens the target; a failure beeps and leaves the control as it was.
    void OnClicked();

    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    const QCursor* m_pLinkCursor = nullptr;
    QFont m_fontLink;
    bool m_bFontLink = false;
    bool m_bNotify = false; // clicks are reported from the first paint on
};
