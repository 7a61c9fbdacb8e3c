#pragma once
// Which session bus the process talks to, and that it never starts one.
#include <QProcessEnvironment>
#include <QString>

// The session bus to talk to: DBUS_SESSION_BUS_ADDRESS, else the "bus"
// socket in XDG_RUNTIME_DIR; empty when neither is there (then there are no
// notifications and no StatusNotifierItem tray).
QString SessionBusAddress(const QProcessEnvironment& environment);

// Without a session bus, the D-Bus library would start a bus daemon of its
// own on the X display the first time anything in the process (the
// toolkit's tray and theme included) asks for the session bus: a daemon that
// outlives the agent and serves nobody. Called before the toolkit starts,
// this points the session bus at an address that can never be reached when
// there is none, so every such ask fails at once; a bus that is there is
// left as it is.
void KeepSessionBusFromStarting();
