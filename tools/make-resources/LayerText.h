#pragma once
// The choice lists as LAYER texts: INI text with CR LF line ends, one section
// per entry, its only key "Title", the prompt "00" first.
#include <QByteArray>
#include <QList>
#include <QString>

class CLayerText {
public:
    struct SSection {
        QByteArray m_strKey;
        QByteArray m_strTitle;
    };

    // Sections each followed by an empty line, then nTrailingEmptyLines more.
    static QByteArray Make(const QList<SSection>& sections, int nTrailingEmptyLines = 0);
    // Resource 130.
    static QByteArray Occupations();
    // Resource 139.
    static QByteArray Genders();
    // Resource 131 from the country table: a header line, then "key<TAB>title"
    // rows in resource order; the text ends with three more empty lines.
    // Empty, with *pstrError set, when the table is not 239 rows of a
    // two-letter key and a printable ASCII title.
    static QByteArray Countries(const QByteArray& table, QString* pstrError);
};
