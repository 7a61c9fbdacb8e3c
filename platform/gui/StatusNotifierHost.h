#pragma once
// Whether a StatusNotifierItem host is on the bus: a watcher that says a host
// has registered. The toolkit asks the same once per process, when its first
// tray icon is made, and then shows every icon as a StatusNotifierItem (no
// double click, Activate on a single click) instead of an XEmbed icon.
#include <QDBusConnection>

bool IsStatusNotifierHostRegistered(const QDBusConnection& bus);
