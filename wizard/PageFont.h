#pragma once
// The bold fonts of the wizard pages' titles and header lines.
#include <QFont>
#include <QString>

class CDialog;
class QWidget;

// A bold font of nPointSize points of face strFace, its pixel height taken
// from the vertical resolution of pPage's screen. A face the desktop lacks
// gives way to the page's own (the desktop's sans face).
QFont CreatePageFont(const QWidget* pPage, const QString& strFace, int nPointSize);

// Gives the font to the page's control nId, when there is one.
void SetControlFont(const CDialog* pPage, int nId, const QFont& font);
