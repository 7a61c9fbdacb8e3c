#pragma once
// A choice list indexed by section number (occupations, genders): the title
// of section "n" at index n, the prompt "00" at index 0.
#include "LayerList.h"

#include <QString>
#include <QStringList>

class CLayerArray : public CLayerList, public QStringList {
public:
    // Section numbers above this are refused: a broken list must not make
    // the array grow without bound.
    static constexpr int kMaxIndex = 1023;

    using CLayerList::Load;
    // Extracts the resource and stores each title at the index its section
    // name reads as a decimal number (a name that is no number reads as 0),
    // growing the array as needed; indices that no section names stay empty.
    // A section number below 0 or above kMaxIndex fails like a section
    // without a title.
    BOOL Load(const QString& strModule, const QString& strName) override;
    // Empties the array, then forgets the file's name.
    void Release() override;
};
