#pragma once
// The agent's cursors: 32 x 32 pictures in black and white with a
// transparent surround. The hot spot travels inside the picture as the text
// keys "HotSpotX" and "HotSpotY", which PNG keeps.
#include <QImage>
#include <QList>

class CCursorArt {
public:
    // Ids of every cursor the generator knows.
    static QList<unsigned> Ids();
    // The picture of an id with its hot spot; a null image for an unknown id.
    static QImage Draw(unsigned nId);
};
