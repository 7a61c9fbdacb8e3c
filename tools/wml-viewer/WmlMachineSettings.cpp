/*
 * Reads the browser's two settings as strings from the local machine registry on every call,
 * trimmed, and gives an empty string when the key cannot be opened or the value cannot be read.
 */
#include "WmlMachineSettings.h"

#include "AppKeys.h"
#include "Hive.h"

namespace {

// nMaxBytes caps how many bytes of the value are asked for; each caller passes its own cap.
QString ReadMachineString(const QString& strKey, const QString& strName, DWORD nMaxBytes)
{
    CRegKey key;
    QString strValue;
    if (key.Open(EHiveRoot::LocalMachine, strKey, KEY_READ) != ERROR_SUCCESS
        || key.QueryStringValue(strName, &strValue, nMaxBytes) != ERROR_SUCCESS)
        return QString();
    return strValue.trimmed();
}

} // namespace

QString CWmlMachineSettings::CaFile()
{
    return ReadMachineString(g_strAppKeyPath + QStringLiteral("\\Settings"), QStringLiteral("CA File"),
                             260); // the agent's own limit for its string values
}

QString CWmlMachineSettings::HomePage()
{
    return ReadMachineString(QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tavelo.exe"),
                             QStringLiteral("Home Page"), 2048);
}
