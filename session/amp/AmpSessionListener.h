#pragma once
// The session's events as the engine hears them, on the user-interface
// thread: the socket's own events, by the same names and with the same
// values, passed on by the connection once it has moved the socket to its
// next protocol state.
#include "AmpSocketSink.h"

class CAmpSessionListener : public CAmpSocketSink {
protected:
    ~CAmpSessionListener() override = default;
};
