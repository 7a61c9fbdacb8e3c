#pragma once
// The desktop's notification area through QSystemTrayIcon, which speaks both
// XEmbed trays and StatusNotifierItem hosts. An icon is registered with Qt even
// when no tray host is running: Qt shows it as soon as a host appears (and
// again after a host restarts), so adding never fails for lack of a host.
#include "TrayBackend.h"

#include <map>
#include <utility>

class CSystemTrayEntry;

class CSystemTrayBackend : public CTrayBackend {
public:
    CSystemTrayBackend() = default;
    ~CSystemTrayBackend() override;
    CSystemTrayBackend(const CSystemTrayBackend&) = delete;
    CSystemTrayBackend& operator=(const CSystemTrayBackend&) = delete;

    BOOL NotifyIcon(DWORD nMessage, const SNotifyIconData& data) override;
    void MenuChanged(const SNotifyIconData& data) override;

    // Maps a QSystemTrayIcon activation reason to the mouse message delivered
    // for it (0: none), on a StatusNotifierItem host or an XEmbed tray.
    static UINT MouseMessageFor(int nReason, bool bStatusNotifier);

private:
    using Key = std::pair<QObject*, UINT>;
    std::map<Key, CSystemTrayEntry*> m_entries;
};
