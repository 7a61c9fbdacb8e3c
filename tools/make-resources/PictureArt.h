#pragma once
// The agent's larger pictures (dialog icons and bitmaps), drawn with plain
// shapes in the 16-colour palette and no smoothing, as pictures of that time.
#include <QImage>
#include <QList>

class CPictureArt {
public:
    static QList<unsigned> Ids();
    // The picture of an id at its own size; a null image for an unknown id.
    static QImage Draw(unsigned nId);
};
