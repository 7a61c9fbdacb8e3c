#pragma once
// Pictures, cursor, sounds and choice lists of the agent by their resource ids.
#include "WinTypes.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QPixmap>
#include <QUrl>

class QCursor;

enum : UINT {
    IDI_DISCONNECTED = 106,        // handset, dull screen
    IDR_WAVE_ARRIVAL = 111,        // the arrival chime
    IDB_WIZARD = 113,              // the left column of the wizard's Welcome and Finish pages
    IDR_LAYER_OCCUPATIONS = 130,   // LAYER choice lists
    IDR_LAYER_COUNTRIES = 131,
    IDR_LAYER_GENDERS = 139,
    IDR_CURSOR_LINK = 145,         // pointing hand over a web link
    IDB_STEP_ICONS = 146,          // 48 x 16: tick, cross, arrow on RGB(255, 0, 255) (Progress page)
    IDI_INBOX_PICTURE = 147,       // 32 x 32: a letter with a stamp in a tray (General page)
    IDI_CONNECTING_FIRST = 2101,   // 2101..2103: logging-in animation frames
    IDI_CONNECTING_LAST = 2103,
    IDI_CONNECTED = 2201,          // handset, bright screen
    IDI_INBOX_CONNECTED = 2301,    // page, bright
    IDI_INBOX_DISCONNECTED = 2304, // page, dull
};

// The icon of an id, with its 16, 22, 24, 32, 48 and 64 pixel forms. Loaded once per id and
// shared afterwards; a null icon for an id that has no picture.
QIcon LoadResIcon(UINT nId);

// The 16 x 16 picture of an icon id; a null image for an unknown id.
QImage LoadResImage(UINT nId);

// A dialog picture (icon or bitmap control) at its own size; a null pixmap
// for an id that has none.
QPixmap LoadResPicture(UINT nId);

// The bytes of a WAVE resource (a whole RIFF file); empty for an unknown id.
QByteArray LoadResWave(UINT nId);


// The pointing cursor of an id with its hot spot, loaded once and shared
// afterwards (every call gives the same object); null for an id that has none.
const QCursor* LoadResCursor(UINT nId);

// Where LAYER resources are looked up: the agent's compiled-in resources are
// one module; any folder laid out alike (layer/<name>.ini) is another.
QString AgentResourceModule();

// The bytes of LAYER resource strName of module strModule (an integer id is
// named by its decimal digits). FALSE when the module has no such resource.
BOOL FindLayerResource(const QString& strModule, const QString& strName, QByteArray* pData);
