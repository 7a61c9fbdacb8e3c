#include "PictureArt.h"

#include <QPainter>

namespace {

constexpr unsigned kStepIcons = 146;
constexpr unsigned kInboxPicture = 147;
constexpr unsigned kWizardPicture = 113;

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kSilver(192, 192, 192);
const QColor kGrey(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kDarkRed(128, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kOlive(128, 128, 0);
const QColor kYellow(255, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kTeal(0, 128, 128);
const QColor kAqua(0, 255, 255);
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

// The left column of the wizard's first and last page, 101 x 178 dialog
// units at the standard dialog font (about 152 x 290 pixels; the dialog
// scales it to the exact place): a handset sending its signal over a night
// sky above the hills, with the subscriber's card in front.
QImage DrawWizardPicture()
{
    constexpr int kWidth = 152;
    constexpr int kHeight = 290;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kNavy);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);

    // The sky lightens in bands towards the horizon.
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(0, 150, kWidth, 60);
    p.setBrush(kTeal);
    p.drawRect(0, 190, kWidth, 100);
    // A few stars.
    p.setPen(kWhite);
    const QPoint stars[] = {{14, 12}, {40, 30}, {120, 18}, {98, 44}, {22, 70}, {136, 76}, {66, 10}, {8, 120}, {142, 132}};
    for (const QPoint& pt : stars) {
        p.drawPoint(pt);
        p.setPen(kSilver);
        p.drawPoint(pt + QPoint(1, 0));
        p.drawPoint(pt + QPoint(-1, 0));
        p.drawPoint(pt + QPoint(0, 1));
        p.drawPoint(pt + QPoint(0, -1));
        p.setPen(kWhite);
    }

    // Hills in two shades of green.
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPoint(30, 300), 110, 80);
    p.setBrush(kOlive);
    p.drawEllipse(QPoint(140, 310), 100, 70);

    // The signal: arcs rising from the handset's aerial.
    const QPoint aerial(76, 92);
    for (int i = 0; i < 4; ++i) {
        const int r = 14 + i * 12;
        p.setPen(QPen(i % 2 ? kAqua : kYellow, 3));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRect(aerial.x() - r, aerial.y() - r, 2 * r, 2 * r), 40 * 16, 100 * 16);
    }

    // The handset: body, aerial, screen and keys.
    p.setPen(kBlack);
    p.setBrush(kGrey);
    p.drawRect(aerial.x() - 2, aerial.y(), 4, 18);
    p.setBrush(kSilver);
    p.drawRoundedRect(QRect(52, 108, 48, 104), 8, 8);
    p.setBrush(kGreen);
    p.drawRect(59, 118, 34, 28);
    p.setPen(kAqua);
    p.drawLine(62, 124, 84, 124);
    p.drawLine(62, 130, 78, 130);
    p.drawLine(62, 136, 88, 136);
    p.setPen(kBlack);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            p.setBrush(row == 0 && col != 1 ? (col == 0 ? kGreen : kDarkRed) : kWhite);
            p.drawRect(60 + col * 12, 154 + row * 12, 8, 7);
        }
    }

    // The subscriber's card, leaning against the handset.
    p.setBrush(kWhite);
    p.drawRect(20, 214, 112, 58);
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawRect(21, 215, 111, 12);
    p.setBrush(kYellow);
    p.drawEllipse(QPoint(42, 246), 8, 8);
    p.setBrush(kRed);
    p.drawPie(QRect(30, 252, 24, 24), 0, 180 * 16);
    p.setPen(kBlack);
    p.drawLine(62, 238, 120, 238);
    p.drawLine(62, 248, 110, 248);
    p.drawLine(62, 258, 116, 258);
    p.setPen(kWhite);
    p.drawLine(26, 220, 60, 220);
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
    return {kWizardPicture, kStepIcons, kInboxPicture};
}

QImage CPictureArt::Draw(unsigned nId)
{
    switch (nId) {
    case kStepIcons: return DrawStepIcons();
    case kInboxPicture: return DrawInboxPicture();
    case kWizardPicture: return DrawWizardPicture();
    default: return QImage();
    }
}
