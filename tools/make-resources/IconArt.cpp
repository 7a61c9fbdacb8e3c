/*
 * Draws each icon id two ways: at 16 pixels by painting character pixel maps, one layer at a time,
 * onto a transparent 16 x 16 image, and at other sizes or as SVG by replaying one shape scene on a
 * CIconCanvas. Draw picks the layers per id, and Compose paints them in list order, so a later
 * layer covers an earlier one wherever it is not '.'. DrawAt and Svg hand DrawScene a raster or
 * SVG canvas and turn its false into a null image or empty bytes. Ids, Draw and DrawScene each
 * list the same seven ids; an id in only one switch is drawn at some sizes and null at others.
 */
#include "IconArt.h"

#include "RasterIconCanvas.h"
#include "SvgIconCanvas.h"

#include <QColor>
#include <QHash>

#include <array>

namespace {

using PixelMap = std::array<const char*, 16>;

// The standard 16-colour palette, by the letters the maps use.
QRgb PaletteColour(char ch)
{
    // Letters not listed, '.' among them, give fully transparent black; Paint never passes '.' or
    // 'x' here, since it skips the first and chequers the second.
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

// One layer for Compose: a pixel map and the two colours its 'x' cells take; maps without 'x',
// such as the arcs, pass 0 for both.
struct SLayer {
    const PixelMap* pMap;
    QRgb rgbEven;  // chequer colour where x + y is even
    QRgb rgbOdd;
};

// Each row is read up to 16 characters or its terminating NUL, whichever comes first; '.' cells
// are skipped so the layers below show through.
void Paint(QImage& image, const SLayer& layer)
{
    for (int y = 0; y < 16; ++y) {
        const char* pszRow = (*layer.pMap)[y];
        for (int x = 0; x < 16 && pszRow[x]; ++x) {
            char ch = pszRow[x];
            if (ch == '.')
                continue;
            // For 'x' the parity of x + y picks the colour: on the handset, cell (6, 5) sums to
            // 11, odd, so it takes rgbOdd, silver.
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

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kDarkRed = qRgb(128, 0, 0);

// The larger pictures, on the 64-unit grid. The handset stands left of the
// centre, as on the pixel map, so the arcs fit on both sides.
const QPointF kArcCentre(30, 34);

// The order matters: the body, starting at y 12, covers the lower 4 units of the aerial (y 2 to
// 16), and the keys land on the body below the screen.
void DrawHandset(CIconCanvas& canvas, const SIconFill& screen)
{
    canvas.Rect(QRectF(36, 2, 4, 14), SIconFill::Solid(kBlack), false);
    canvas.Rect(QRectF(16, 12, 28, 50), SIconFill::Solid(kDarkRed), true, 5);
    canvas.Rect(QRectF(22, 18, 16, 18), screen, true);
    canvas.Keys(QRectF(21, 40, 18, 18), 3, 3, kSilver);
}

// nArcs: 1 the inner pair, 2 inner and middle, 3 inner and outer.
void DrawArcs(CIconCanvas& canvas, int nArcs)
{
    // Each pair is one arc right of kArcCentre from -dHalfSpan to +dHalfSpan degrees and its
    // mirror around 180; pair(21, 26) spans -26 to 26 and 154 to 206.
    auto pair = [&](double dRadius, double dHalfSpan) {
        canvas.Arc(kArcCentre, dRadius, -dHalfSpan, 2 * dHalfSpan);
        canvas.Arc(kArcCentre, dRadius, 180 - dHalfSpan, 2 * dHalfSpan);
    };
    pair(21, 26);
    // As in the pixel maps, 3 adds the outer pair without the middle one; the inner pair is drawn
    // for every value.
    if (nArcs == 2)
        pair(24.5, 38);
    if (nArcs == 3)
        pair(28, 46);
}

void DrawPage(CIconCanvas& canvas, QRgb rgbGreen)
{
    // The page polygon has its top right corner cut from (42, 4) to (54, 16); the silver triangle
    // fills that fold, and text lines starting above y 18 stop at x 38 to stay clear of it.
    canvas.Polygon({{10, 4}, {42, 4}, {54, 16}, {54, 62}, {10, 62}}, SIconFill::Chequer(rgbGreen, kSilver));
    canvas.Polygon({{42, 4}, {42, 16}, {54, 16}}, SIconFill::Solid(kSilver));
    canvas.TextLines(QRectF(16, 10, 32, 48), {0.6, 0.95, 0.75, 1.0, 0.85, 0.5, 0.9, 0.7, 0.95, 0.8}, 18, 38);
}

bool DrawScene(CIconCanvas& canvas, unsigned nId)
{
    const SIconFill dullScreen = SIconFill::Chequer(kDullGreen, kSilver);
    switch (nId) {
    case 106: DrawHandset(canvas, dullScreen); return true;
    case 2101:
    case 2102:
    case 2103:
        DrawHandset(canvas, dullScreen);
        // 2101 to 2103 give 1 to 3 here.
        DrawArcs(canvas, static_cast<int>(nId - 2100));
        return true;
    case 2201: DrawHandset(canvas, SIconFill::Chequer(kBrightGreen, kSilver)); return true;
    case 2301: DrawPage(canvas, kBrightGreen); return true;
    case 2304: DrawPage(canvas, kDullGreen); return true;
    default: return false;
    }
}

} // namespace

QList<int> CIconArt::Sizes()
{
    return {16, 22, 24, 32, 48, 64};
}

QImage CIconArt::DrawAt(unsigned nId, int nSize)
{
    // At 16 the pixel map is returned, so DrawAt(id, 16) equals Draw(id) pixel for pixel.
    if (nSize == 16)
        return Draw(nId);
    CRasterIconCanvas canvas(nSize);
    // An unknown id leaves the canvas blank and gives a null image.
    return DrawScene(canvas, nId) ? canvas.Image() : QImage();
}

QByteArray CIconArt::Svg(unsigned nId)
{
    CSvgIconCanvas canvas;
    return DrawScene(canvas, nId) ? canvas.Document() : QByteArray();
}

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
    // FastTransformation takes the nearest pixel, so each source pixel becomes an nFactor x
    // nFactor block: factor 3 turns 16 x 16 into 48 x 48 of 3 x 3 blocks.
    return image.scaled(image.width() * nFactor, image.height() * nFactor, Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
}
