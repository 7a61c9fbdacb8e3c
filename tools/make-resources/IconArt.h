#pragma once
// The agent's 16 x 16 pictures, drawn from pixel maps in a 16-colour palette.
#include <QImage>
#include <QList>

class CIconArt {
public:
    // Ids of every picture the generator knows.
    static QList<unsigned> Ids();
    // The 16 x 16 picture of an id; a null image for an unknown id.
    static QImage Draw(unsigned nId);
    // The picture enlarged by an integer factor without smoothing, so the
    // pixels stay crisp.
    static QImage Enlarge(const QImage& image, int nFactor);
};
