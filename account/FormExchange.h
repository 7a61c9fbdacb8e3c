#pragma once
// The password services' exchange as the dialogs need it: the form posted
// off the user-interface thread, the reply judged by its first byte.
#include "ServiceUrls.h"

#include <QByteArray>

class CFormSession;

// Posts body to url through pSession on a helper thread while the caller's
// windows keep painting (user input waits). Returns the first byte of a
// successful reply, or '0' when there is no session, the exchange failed, the
// reply was not 2xx or it was empty.
char PostFormForFirstByte(CFormSession* pSession, const SParsedUrl& url, const QByteArray& body);
