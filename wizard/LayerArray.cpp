#include "LayerArray.h"

#include <cstdlib>

BOOL CLayerArray::Load(const QString& strModule, const QString& strName)
{
    if (!CLayerList::Load(strModule, strName))
        return FALSE;
    return ForEachTitle([this](const QByteArray& strSection, const QString& strTitle) -> BOOL {
        // As atoi reads it: leading blanks, a sign, then digits up to the first other character.
        const long nIndex = std::strtol(strSection.constData(), nullptr, 10);
        if (nIndex < 0 || nIndex > kMaxIndex)
            return FALSE;
        if (nIndex >= size())
            resize(nIndex + 1);
        (*this)[nIndex] = strTitle;
        return TRUE;
    });
}

void CLayerArray::Release()
{
    clear();
    CLayerList::Release();
}
