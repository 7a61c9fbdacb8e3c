#pragma once
// A choice list keyed by section name (the countries: code to name).
#include "LayerList.h"

#include <QMap>
#include <QString>

class CLayerMap : public CLayerList, public QMap<QString, QString> {
public:
    using CLayerList::Load;
    // Extracts the resource and sets the entry of every section name to its
    // title. Release leaves the entries in place.
    BOOL Load(const QString& strModule, const QString& strName) override;
};
