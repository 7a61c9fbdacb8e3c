/*
 * Draws cursor images from 32×32 character maps: 'K' becomes opaque black, 'W' opaque white, and
 * anything else stays transparent. Ids lists the ids Draw can paint, and Draw picks a map and its
 * hot spot and passes them to Paint. Paint also stores the hot spot as HotSpotX and HotSpotY text
 * on the image. An unknown id or a row that is not exactly 32 characters long gives a null QImage.
 */
#include "CursorArt.h"

#include <QColor>

#include <array>
#include <cstring>

namespace {

// A hand pointing up with its index finger; the finger's tip is the hot spot.
constexpr std::array<const char*, 32> kPointingHand = {
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    ".............KK.................",
    "............KWWK................",
    "...........KWWWWK...............",
    "...........KWWWWK...............",
    "...........KWWWWK...............",
    "...........KWWWWK...............",
    "...........KWWWWKKKK............",
    "...........KWWWWKWWWKKKK........",
    "...........KWWWWKWWWKWWWKKK.....",
    ".......KKK.KWWWWKWWWKWWWKWWK....",
    "......KWWWKKWWWWWWWWWWWWWWWWK...",
    "......KWWWWKWWWWWWWWWWWWWWWWK...",
    ".......KWWWKWWWWWWWWWWWWWWWWK...",
    ".......KWWWWWWWWWWWWWWWWWWWWK...",
    "........KWWWWWWWWWWWWWWWWWWWK...",
    "........KWWWWWWWWWWWWWWWWWWWK...",
    ".........KWWWWWWWWWWWWWWWWWK....",
    ".........KWWWWWWWWWWWWWWWWWK....",
    "..........KWWWWWWWWWWWWWWWK.....",
    "..........KWWWWWWWWWWWWWWWK.....",
    "...........KWWWWWWWWWWWWWK......",
    "...........KWWWWWWWWWWWWWK......",
    "...........KKKKKKKKKKKKKKK......",
    "................................",
    "................................",
    "................................",
};

QImage Paint(const std::array<const char*, 32>& map, int nHotX, int nHotY)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y) {
        const char* pszRow = map[y];
        // The length is checked before indexing, so a short row is never read past its terminator.
        if (std::strlen(pszRow) != 32)
            return QImage(); // a mistyped row must not pass unnoticed
        for (int x = 0; x < 32; ++x) {
            if (pszRow[x] == 'K')
                image.setPixel(x, y, qRgb(0, 0, 0));
            else if (pszRow[x] == 'W')
                image.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    // The hot spot goes with the image as text keys, not pixels, so whatever writes the cursor
    // file can read it back.
    image.setText(QStringLiteral("HotSpotX"), QString::number(nHotX));
    image.setText(QStringLiteral("HotSpotY"), QString::number(nHotY));
    return image;
}

} // namespace

// Must list exactly the ids Draw handles; any other id gives a null image.
QList<unsigned> CCursorArt::Ids()
{
    return {145};
}

QImage CCursorArt::Draw(unsigned nId)
{
    switch (nId) {
    case 145:
        // (13, 6) is the fingertip: row 6 of the map has its first 'K' at column 13.
        return Paint(kPointingHand, 13, 6);
    default:
        return QImage();
    }
}
