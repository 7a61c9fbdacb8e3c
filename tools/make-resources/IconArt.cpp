#include "IconArt.h"

#include <QColor>
#include <QHash>

#include <array>

namespace {

using PixelMap = std::array<const char*, 16>;

// The standard 16-colour palette, by the letters the maps use.
QRgb PaletteColour(char ch)
{
    switch (ch) {
    case 'K': return qRgb(0, 0, 0);        // black
    case 'R': return qRgb(128, 0, 0);      // dark red
    case 'r': return qRgb(255, 0, 0);      // red
    case 'G': return qRgb(0, 128, 0);      // dull green
    case 'g': return qRgb(0, 255, 0);      // bright green
    case 'S': return qRgb(192, 192, 192);  // silver
    case 'D': return qRgb(128, 128, 128);  // grey
    case 'W': return qRgb(255, 255, 255);  // white
    default: return qRgba(0, 0, 0, 0);     // '.', transparent
    }
}

// The handset. 'x' marks the screen, filled with a chequer of two colours.
constexpr PixelMap kHandset = {
    ".........K......",
    ".........K......",
    ".........K......",
    ".....KKKKK......",
    "....KRRRRRK.....",
    "....KRxxxRK.....",
    "....KRxxxRK.....",
    "....KRxxxRK.....",
    "....KRxxxRK.....",
    "....KRRRRRK.....",
    "....KRRRRRK.....",
    "....KSRSRSK.....",
    "....KRRRRRK.....",
    "....KSRSRSK.....",
    "....KRRRRRK.....",
    ".....KKKKK......",
};

// Wave arcs on both sides of the handset, from the nearest to the farthest.
constexpr PixelMap kArcsInner = {
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "..K.........K...",
    "..K.........K...",
    "..K.........K...",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
};

constexpr PixelMap kArcsMiddle = {
    "................",
    "................",
    "................",
    "................",
    ".K...........K..",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    ".K...........K..",
    "................",
    "................",
    "................",
    "................",
    "................",
};

constexpr PixelMap kArcsOuter = {
    "................",
    "................",
    ".K...........K..",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    "K.............K.",
    ".K...........K..",
    "................",
    "................",
    "................",
};

// A page with lines of text and a folded corner.
constexpr PixelMap kPage = {
    "................",
    "..KKKKKKKKK.....",
    "..KxxxxxxxKK....",
    "..KxKKKKxxKSK...",
    "..KxxxxxxxKKKK..",
    "..KxKKKKKKKKxK..",
    "..KxxxxxxxxxxK..",
    "..KxKKKKKKKxxK..",
    "..KxxxxxxxxxxK..",
    "..KxKKKKKKKKxK..",
    "..KxxxxxxxxxxK..",
    "..KxKKKKKKxxxK..",
    "..KxxxxxxxxxxK..",
    "..KxKKKKKKKKxK..",
    "..KxxxxxxxxxxK..",
    "..KKKKKKKKKKKK..",
};

struct SLayer {
    const PixelMap* pMap;
    QRgb rgbEven;  // chequer colour where x + y is even
    QRgb rgbOdd;
};

void Paint(QImage& image, const SLayer& layer)
{
    for (int y = 0; y < 16; ++y) {
        const char* pszRow = (*layer.pMap)[y];
        for (int x = 0; x < 16 && pszRow[x]; ++x) {
            char ch = pszRow[x];
            if (ch == '.')
                continue;
            QRgb rgb = ch == 'x' ? (((x + y) % 2) == 0 ? layer.rgbEven : layer.rgbOdd) : PaletteColour(ch);
            image.setPixel(x, y, rgb);
        }
    }
}

QImage Compose(std::initializer_list<SLayer> layers)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (const SLayer& layer : layers)
        Paint(image, layer);
    return image;
}

const QRgb kDullGreen = qRgb(0, 128, 0);
const QRgb kBrightGreen = qRgb(0, 255, 0);
const QRgb kSilver = qRgb(192, 192, 192);

} // namespace

QList<unsigned> CIconArt::Ids()
{
    return {106, 2101, 2102, 2103, 2201, 2301, 2304};
}

QImage CIconArt::Draw(unsigned nId)
{
    const SLayer dullHandset{&kHandset, kDullGreen, kSilver};
    switch (nId) {
    case 106:
        return Compose({dullHandset});
    case 2101:
        return Compose({dullHandset, {&kArcsInner, 0, 0}});
    case 2102:
        return Compose({dullHandset, {&kArcsInner, 0, 0}, {&kArcsMiddle, 0, 0}});
    case 2103:
        return Compose({dullHandset, {&kArcsInner, 0, 0}, {&kArcsOuter, 0, 0}});
    case 2201:
        return Compose({{&kHandset, kBrightGreen, kSilver}});
    case 2301:
        return Compose({{&kPage, kBrightGreen, kSilver}});
    case 2304:
        return Compose({{&kPage, kDullGreen, kSilver}});
    default:
        return QImage();
    }
}

QImage CIconArt::Enlarge(const QImage& image, int nFactor)
{
    return image.scaled(image.width() * nFactor, image.height() * nFactor, Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
}
