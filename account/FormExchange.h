#pragma once
// The password services' exchange as the dialogs need it: the form posted
// off the user-interface thread, the reply judged by its first byte.
#include "ServiceUrls.h"

#include <QByteArray>

class CFormSession;

// What an exchange ended in when the session was closed under it: the agent
// is ending, and nobody is left to tell.
constexpr int FORM_EXCHANGE_ABORTED = -1;

// Posts body to url through pSession on a helper thread while the caller's
// windows keep painting (user input waits). Returns the first byte of a
// successful reply; '0' when there is no session, the exchange failed, the
// reply was not 2xx or it was empty; FORM_EXCHANGE_ABORTED when it was aborted.
int PostFormForFirstByte(CFormSession* pSession, const SParsedUrl& url, const QByteArray& body);
