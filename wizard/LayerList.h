#pragma once
// Choice lists kept as INI texts in the program's "LAYER" resources: one
// section per entry, whose "Title" is the entry's text, the prompt "00"
// first. A list copies its resource into a new file of the agent's temporary
// directory and reads that with the profile functions. The file stays there
// until the agent's exit step removes the directory.
#include "WinTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

class CLayerList {
public:
    CLayerList() = default;
    virtual ~CLayerList() = default;
    CLayerList(const CLayerList&) = delete;
    CLayerList& operator=(const CLayerList&) = delete;

    // Forgets the file's name; the file itself is not deleted.
    virtual void Release();
    // Copies LAYER resource strName of module strModule into a new temporary
    // INI file. FALSE when the module has no such resource or the file could
    // not be written (the name of an earlier file is then kept). A list is
    // loaded again only after Release.
    virtual BOOL Load(const QString& strModule, const QString& strName);
    // The resource of an integer id, of which the low 16 bits count.
    BOOL Load(const QString& strModule, UINT nId);

    // The file of the last successful Load; empty before it and after Release.
    const QString& GetIniFile() const { return m_strIniFile; }

protected:
    // Runs fnEntry(section name, title) for every section in file order.
    // FALSE when the file has no section, more section names than the
    // profile buffer holds, or a section whose title is missing, empty or
    // too long, or when fnEntry refuses a section (returns FALSE); the
    // sections before that one have been handed on.
    template <class Fn>
    BOOL ForEachTitle(Fn fnEntry) const;

    QString m_strIniFile;

private:
    // The section names of the file, or FALSE as ForEachTitle describes.
    BOOL ReadSectionNames(QList<QByteArray>* pNames) const;
    // The title of one section, or FALSE when it is missing, empty or too long.
    BOOL ReadTitle(const QByteArray& strSection, QString* pstrTitle) const;
};

template <class Fn>
BOOL CLayerList::ForEachTitle(Fn fnEntry) const
{
    QList<QByteArray> names;
    if (!ReadSectionNames(&names))
        return FALSE;
    for (const QByteArray& strName : names) {
        QString strTitle;
        if (!ReadTitle(strName, &strTitle) || !fnEntry(strName, strTitle))
            return FALSE;
    }
    return TRUE;
}
