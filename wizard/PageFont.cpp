/*
 * Builds bold page fonts scaled to the screen's vertical resolution and hands them to dialog
 * controls.
 */
#include "PageFont.h"

#include "Dialog.h"

#include <QFontDatabase>
#include <QWidget>

namespace {
int MulDiv(int nValue, int nMul, int nDiv)
{
    const long long n = static_cast<long long>(nValue) * nMul;
    // Rounds half away from zero in 64 bits: 8 points at 96 dpi gives (768 + 36) / 72 = 11 pixels.
    return static_cast<int>((n >= 0 ? n + nDiv / 2 : n - nDiv / 2) / nDiv);
}
} // namespace

QFont CreatePageFont(const QWidget* pPage, const QString& strFace, int nPointSize)
{
    QFont font = pPage->font();
    if (QFontDatabase::hasFamily(strFace))
        font.setFamily(strFace);
    // Kept at least 1, since setPixelSize needs a positive size.
    font.setPixelSize(qMax(1, MulDiv(nPointSize, pPage->logicalDpiY(), 72)));
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void SetControlFont(const CDialog* pPage, int nId, const QFont& font)
{
    if (QWidget* pControl = pPage->GetDlgItem(nId))
        pControl->setFont(font);
}
