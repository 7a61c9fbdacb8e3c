#pragma once
// Pictures and sounds of the agent by their resource ids.
#include "WinTypes.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QUrl>

enum : UINT {
    IDI_DISCONNECTED = 106,        // handset, dull screen
    IDR_WAVE_ARRIVAL = 111,        // the arrival chime
    IDI_CONNECTING_FIRST = 2101,   // 2101..2103: logging-in animation frames
    IDI_CONNECTING_LAST = 2103,
    IDI_CONNECTED = 2201,          // handset, bright screen
    IDI_INBOX_CONNECTED = 2301,    // page, bright
    IDI_INBOX_DISCONNECTED = 2304, // page, dull
};

// The icon of an id, with its 16, 32 and 48 pixel forms. Loaded once per id and
// shared afterwards; a null icon for an id that has no picture.
QIcon LoadResIcon(UINT nId);

// The 16 x 16 picture of an icon id; a null image for an unknown id.
QImage LoadResImage(UINT nId);

// The bytes of a WAVE resource (a whole RIFF file); empty for an unknown id.
QByteArray LoadResWave(UINT nId);

// A "qrc:" URL of a WAVE resource, for players that take a URL; an invalid
// URL for an unknown id.
QUrl ResWaveUrl(UINT nId);
