#pragma once
// Pages for the WML browser, on the reference server's HTTP side:
//   GET /decks/NAME          a file of the decks folder (a plain name, no
//                            folders, not hidden), typed by its extension
//   GET or POST /decks/echo  a deck listing the form fields received, in order
#include <QtGlobal>

class CHttpFront;
class QString;

class CDeckRoutes {
public:
    // Largest file served.
    static constexpr qint64 MAX_FILE_BYTES = 4 * 1024 * 1024;

    static void Register(CHttpFront& front, const QString& strDecksDir);
};
