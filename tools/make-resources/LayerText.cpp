/*
 * Builds the LAYER choice texts: the occupation and gender lists from fixed arrays keyed by
 * position, and the country list from a tab-separated table checked row by row. All three become
 * SSection lists that Make joins, in order, into CR LF text.
 */
#include "LayerText.h"

#include <cctype>
#include <iterator>

namespace {

// Position is the key: entry i is written as section i, so inserting an entry renumbers every
// later one.
const char* const kOccupations[] = {
    "<select occupation>",
    "Accounting/Auditing",
    "Administrative/Support Services",
    "Advertising/Marketing/Public Relations",
    "Agriculture/Forestry/Fishing",
    "Architectural Services",
    "Arts/Entertainment/Media",
    "Banking",
    "Biotechnology/Pharmaceutical",
    "Community/Social Services/Nonprofit",
    "Computers Hardware",
    "Computer Software",
    "Construction/Mining/Trades",
    "Consulting Services",
    "Customer Service/CallCenter",
    "Education/Training/Library",
    "Employment Placement/Agencies",
    "Engineering",
    "Finance Economics",
    "Financial Services",
    "Government",
    "Healthcare Other",
    "Healthcare Practitioner/Technician",
    "Hospitality/Tourism",
    "Human Resources",
    "Information Technology",
    "Installation/Maintenance/Repair",
    "Insurance",
    "Internet/E-Commerce",
    "Law Enforcement/Security",
    "Legal",
    "Manufacturing/Production",
    "Military",
    "Personal Care Service",
    "Real Estate",
    "Restaurant/Food Service",
    "Retail/Wholesale",
    "Sales",
    "Science",
    "Sports/Recreation",
    "Telecommunications",
    "Transportation/Warehousing",
    "WAP/M-Commerce",
    "Retired",
    "Student",
    "Other",
};

// Entry 0 is the prompt "00"; the others are keyed by their number.
QList<CLayerText::SSection> Numbered(const char* const* ppszTitles, int nCount)
{
    // Keys are unpadded numbers, "1", "2" and so on; only the prompt gets "00".
    QList<CLayerText::SSection> sections;
    for (int i = 0; i < nCount; ++i)
        sections.append({i == 0 ? QByteArray("00") : QByteArray::number(i), QByteArray(ppszTitles[i])});
    return sections;
}

constexpr int kCountryRows = 239;

// Bytes of 0x80 and above fail whether char is signed (they are negative) or unsigned (above
// 0x7E).
bool IsPrintableAscii(const QByteArray& text)
{
    for (char ch : text)
        if (ch < 0x20 || ch > 0x7E)
            return false;
    return true;
}

} // namespace

// A section with key 00 and title X gives "[00]", CR LF, "Title = X", CR LF, CR LF; each trailing
// line adds one more CR LF.
QByteArray CLayerText::Make(const QList<SSection>& sections, int nTrailingEmptyLines)
{
    QByteArray text;
    for (const SSection& section : sections)
        text += "[" + section.m_strKey + "]\r\nTitle = " + section.m_strTitle + "\r\n\r\n";
    for (int i = 0; i < nTrailingEmptyLines; ++i)
        text += "\r\n";
    return text;
}

QByteArray CLayerText::Occupations()
{
    return Make(Numbered(kOccupations, int(std::size(kOccupations))));
}

QByteArray CLayerText::Genders()
{
    static const char* const titles[] = {"<select gender>", "Male", "Female"};
    return Make(Numbered(titles, int(std::size(titles))));
}

QByteArray CLayerText::Countries(const QByteArray& table, QString* pstrError)
{
    // Lines split on LF only, so a table with CR LF ends keeps its CRs: the header then does not
    // match, and titles fail the trimmed test.
    QList<QByteArray> lines = table.split('\n');
    // Empty lines at the end, as from a final LF, are dropped; an empty line between rows still
    // fails as a row.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // pstrError is written without a null check, so callers must pass one.
    if (lines.isEmpty() || lines.first() != "key\ttitle") {
        *pstrError = QStringLiteral("the country table does not begin with its header \"key<TAB>title\"");
        return QByteArray();
    }
    QList<SSection> sections{{"00", "<select coutry>"}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split('\t');
        const bool bKey = fields.size() == 2 && fields.at(0).size() == 2 && std::isupper(uchar(fields.at(0).at(0)))
                          && std::isupper(uchar(fields.at(0).at(1)));
        if (!bKey || fields.at(1).trimmed().isEmpty() || fields.at(1).trimmed() != fields.at(1)
            || !IsPrintableAscii(fields.at(1))) {
            *pstrError = QStringLiteral("country table line %1 is not a two-letter key and an ASCII title").arg(i + 1);
            return QByteArray();
        }
        sections.append({fields.at(0), fields.at(1)});
    }
    // The count is checked only after every row is valid, so a malformed row is reported before a
    // wrong total.
    if (sections.size() != 1 + kCountryRows) {
        *pstrError = QStringLiteral("the country table has %1 rows, not %2").arg(sections.size() - 1).arg(kCountryRows);
        return QByteArray();
    }
    return Make(sections, 3);
}
