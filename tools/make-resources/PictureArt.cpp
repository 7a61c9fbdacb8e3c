#include "PictureArt.h"

#include <QPainter>

namespace {

constexpr unsigned kStepIcons = 146;
constexpr unsigned kInboxPicture = 147;

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kSilver(192, 192, 192);
const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kDarkRed(128, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kOlive(128, 128, 0);
const QColor kYellow(255, 255, 0);
const QColor kGreen(0, 128, 0);
const QColor kLime(0, 255, 0);
// Transparent in the step icons: the image list masks this colour out.
const QColor kMask(255, 0, 255);

// A letter with a stamp, lying in an in-tray seen slightly from above.
QImage DrawInboxPicture()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);

    // The back and floor of the tray.
    p.setPen(kBlack);
    p.setBrush(kOlive);
    p.drawPolygon(QPolygon({QPoint(5, 16), QPoint(26, 16), QPoint(30, 23), QPoint(1, 23)}));

    // The letter: an envelope lying in the tray, its top edge above the rim.
    p.setBrush(kWhite);
    p.drawRect(6, 9, 19, 12);
    p.setPen(kGrey);
    p.drawLine(7, 10, 15, 16);
    p.drawLine(24, 10, 16, 16);
    // The stamp in the upper right corner, with a perforated white border.
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawRect(19, 11, 4, 4);
    p.setBrush(kDarkRed);
    p.drawRect(20, 12, 2, 2);
    p.setPen(kNavy);
    p.drawLine(8, 18, 14, 18);
    p.drawLine(8, 20, 12, 20);

    // The front wall of the tray, drawn over the bottom of the letter.
    p.setPen(kBlack);
    p.setBrush(kYellow);
    p.drawPolygon(QPolygon({QPoint(1, 23), QPoint(30, 23), QPoint(28, 29), QPoint(3, 29)}));
    p.setPen(kOlive);
    p.drawLine(4, 26, 27, 26);
    p.setPen(kSilver);
    p.drawLine(3, 24, 28, 24);
    p.end();
    return image;
}

// Three 16 x 16 step icons side by side: a tick (done), a cross (failed) and
// an arrow (in progress), on the mask colour.
QImage DrawStepIcons()
{
    QImage image(48, 16, QImage::Format_RGB32);
    image.fill(kMask);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);

    // The tick: a short and a long stroke, three pixels wide, dark edged.
    const QPolygon tick({QPoint(2, 8), QPoint(6, 12), QPoint(13, 3)});
    p.setPen(QPen(kGreen, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(tick);
    p.setPen(QPen(kLime, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(tick);

    // The cross: two diagonal strokes.
    p.translate(16, 0);
    p.setPen(QPen(kDarkRed, 4, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(4, 4, 11, 11);
    p.drawLine(11, 4, 4, 11);
    p.setPen(QPen(kRed, 2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(4, 4, 11, 11);
    p.drawLine(11, 4, 4, 11);

    // The arrow: a shaft and a head pointing right.
    p.translate(16, 0);
    p.setPen(kBlack);
    p.setBrush(kNavy);
    p.drawPolygon(QPolygon({QPoint(2, 6), QPoint(8, 6), QPoint(8, 2), QPoint(14, 8), QPoint(8, 14), QPoint(8, 10), QPoint(2, 10)}));
    p.end();
    return image;
}

} // namespace

QList<unsigned> CPictureArt::Ids()
{
    return {kStepIcons, kInboxPicture};
}

QImage CPictureArt::Draw(unsigned nId)
{
    switch (nId) {
    case kStepIcons: return DrawStepIcons();
    case kInboxPicture: return DrawInboxPicture();
    default: return QImage();
    }
}
