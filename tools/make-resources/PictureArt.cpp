#include "PictureArt.h"

#include <QPainter>

namespace {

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

} // namespace

QList<unsigned> CPictureArt::Ids()
{
    return {kInboxPicture};
}

QImage CPictureArt::Draw(unsigned nId)
{
    switch (nId) {
    case kInboxPicture: return DrawInboxPicture();
    default: return QImage();
    }
}
