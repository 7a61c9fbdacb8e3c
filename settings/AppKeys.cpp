#include "AppKeys.h"

#include <mutex>

const QString g_strAppKeyPath = QStringLiteral("Software\\Ondrix\\VedaVadod");

namespace {

// The holders are filled at start-up on the user-interface thread; the lock
// only matters when a worker reads a setting while tests reopen them.
std::mutex g_holderLock;
CRegKey g_userAppKey;
CRegKey g_machineAppKey;

} // namespace

void OpenAppKeys()
{
    CRegKey user;
    if (user.Create(EHiveRoot::CurrentUser, g_strAppKeyPath, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> lock(g_holderLock);
        g_userAppKey = std::move(user);
    }
    // Full access where the machine hive may be written, else read access
    // (which never creates anything).
    CRegKey machine;
    if (machine.Create(EHiveRoot::LocalMachine, g_strAppKeyPath, KEY_ALL_ACCESS) == ERROR_SUCCESS
        || machine.Create(EHiveRoot::LocalMachine, g_strAppKeyPath, KEY_READ) == ERROR_SUCCESS) {
        std::lock_guard<std::mutex> lock(g_holderLock);
        g_machineAppKey = std::move(machine);
    }
}

void CloseAppKeys()
{
    std::lock_guard<std::mutex> lock(g_holderLock);
    g_userAppKey.Close();
    g_machineAppKey.Close();
}

LONG OpenAppSubKey(BOOL bPerUser, const QString& strSubPath, DWORD nAccess, bool bCreate, CRegKey& key)
{
    std::lock_guard<std::mutex> lock(g_holderLock);
    const CRegKey& parent = bPerUser ? g_userAppKey : g_machineAppKey;
    return bCreate ? key.Create(parent, strSubPath, nAccess) : key.Open(parent, strSubPath, nAccess);
}
