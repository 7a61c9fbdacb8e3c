/*
 * Loads a LAYER resource, then inserts each section name, decoded from ANSI, with its title into
 * the map.
 */
#include "LayerMap.h"

#include "AnsiCodec.h"

BOOL CLayerMap::Load(const QString& strModule, const QString& strName)
{
    if (!CLayerList::Load(strModule, strName))
        return FALSE;
    return ForEachTitle([this](const QByteArray& strSection, const QString& strTitle) {
        insert(FromAnsi(strSection), strTitle);
        return TRUE;
    });
}
