#pragma once
// The agent's pictures: at 16 x 16 from pixel maps in a 16-colour palette;
// at the larger sizes tray hosts ask for, and as SVG, from shapes drawn alike.
#include <QByteArray>
#include <QImage>
#include <QList>

class CIconArt {
public:
    // Ids of every picture the generator knows.
    static QList<unsigned> Ids();
    // The 16 x 16 picture of an id; a null image for an unknown id.
    static QImage Draw(unsigned nId);
    // Every size the generator draws, in pixels: 16 and the usual panel and
    // HiDPI sizes.
    static QList<int> Sizes();
    // The picture of an id at one of Sizes(); at 16 the pixel map. A null
    // image for an unknown id.
    static QImage DrawAt(unsigned nId, int nSize);
    // The picture of an id as an SVG document; empty for an unknown id.
    static QByteArray Svg(unsigned nId);
    // The picture enlarged by an integer factor without smoothing, so the
    // pixels stay crisp.
    static QImage Enlarge(const QImage& image, int nFactor);
};
