/*
 * Checks a WBXML document and decodes it into XML text. ReadHeader reads the version, the public
 * identifier, the charset and the bounds of the string table, then matches the identifier to a
 * WML, SI or SL type. CheckBody walks every body token with its own reader and refuses bad
 * structure, nesting that is too deep and output that could pass a size bound. ToXml calls the two
 * in that order, so the wbxml library only gets bytes that passed both; they share the header's
 * offsets into one byte array.
 */
#include "WbxmlDocument.h"

#include <wbxml/wbxml.h>

#include <cstdlib>
#include <memory>

namespace {

// Global tokens of WBXML.
enum : uchar {
    // The EXT_I, EXT_T and EXT_ groups each span three codes, up to their _2 values, and CheckBody
    // tests them as ranges.
    SWITCH_PAGE = 0x00,
    END = 0x01,
    ENTITY = 0x02,
    STR_I = 0x03,
    LITERAL = 0x04,
    EXT_I_0 = 0x40,
    EXT_I_2 = 0x42,
    PI = 0x43,
    LITERAL_C = 0x44,
    EXT_T_0 = 0x80,
    EXT_T_2 = 0x82,
    STR_T = 0x83,
    LITERAL_A = 0x84,
    EXT_0 = 0xC0,
    EXT_2 = 0xC2,
    OPAQUE = 0xC3,
    LITERAL_AC = 0xC4,
};

// These are the IANA MIB numbers of UCS-2 and UTF-16; with either charset, strings end in two NUL
// bytes instead of one.
constexpr quint32 MIB_UCS2 = 1000;
constexpr quint32 MIB_UTF16 = 1015;

// The most text one token other than a string can turn into: the longest tag,
// attribute or value name of the WML, SI and SL tables with its markup.
constexpr qint64 TOKEN_TEXT = 48;
// What the library is given at most, counted as that bound.
constexpr qint64 MAX_BOUND = 16 * 1024 * 1024;

// A bounded cursor over a byte array it refers to but does not copy, so the array must outlive it.
// nEnd is clamped to the array's size, and a start past the end reads as already at the end.
class CReader {
public:
    // Reads bytes[nAt, nEnd); nEnd -1: to the end.
    CReader(const QByteArray& bytes, qsizetype nAt, qsizetype nEnd = -1)
        : m_bytes(bytes), m_nAt(nAt), m_nEnd(nEnd < 0 ? bytes.size() : qMin(nEnd, bytes.size()))
    {
    }
    bool AtEnd() const { return m_nAt >= m_nEnd; }
    qsizetype At() const { return m_nAt; }
    bool Byte(uchar& c)
    {
        if (AtEnd())
            return false;
        c = uchar(m_bytes.at(m_nAt++));
        return true;
    }
    // A multi-byte unsigned integer: seven bits a byte, at most 32 bits.
    bool MbUint(quint32& n)
    {
        quint64 nValue = 0;
        // Five bytes carry 35 bits, so a sixth continuation byte or a five-byte value above 32
        // bits fails. For example, bytes 0x81 0x00 give (1 << 7) | 0 = 128.
        for (int i = 0; i < 5; ++i) {
            uchar c = 0;
            if (!Byte(c))
                return false;
            nValue = (nValue << 7) | (c & 0x7F);
            if (!(c & 0x80)) {
                n = quint32(nValue);
                return nValue <= 0xFFFFFFFFu;
            }
        }
        return false;
    }
    bool Skip(qint64 n)
    {
        // A negative count or one that reaches past nEnd fails without moving the cursor.
        if (n < 0 || n > m_nEnd - m_nAt)
            return false;
        m_nAt += n;
        return true;
    }
    // An inline string through its terminator: one NUL, or two aligned ones
    // in a 16-bit charset. Its length without the terminator.
    bool String(bool bWide, qint64& nLength)
    {
        const qsizetype nStart = m_nAt;
        const int nUnit = bWide ? 2 : 1;
        // The scan goes unit by unit from the start, so in wide text only a NUL pair at an even
        // offset counts. For example, 'A' 00 00 00 gives length 2, counted in bytes, not
        // characters. With no terminator before nEnd the call fails, leaving the cursor moved.
        while (m_nAt + nUnit <= m_nEnd) {
            const bool bNul = m_bytes.at(m_nAt) == '\0' && (!bWide || m_bytes.at(m_nAt + 1) == '\0');
            m_nAt += nUnit;
            if (bNul) {
                nLength = m_nAt - nUnit - nStart;
                return true;
            }
        }
        return false;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_nAt;
    qsizetype m_nEnd;
};

QString Damaged(const QString& strWhat)
{
    return QStringLiteral("The binary document is damaged: %1.").arg(strWhat);
}

// Pairs a public identifier, given as a number or as a string, with a document type and, for WML,
// the minor version that picks the library's language.
struct SKnownId {
    quint32 nId;
    const char* pszText;
    CWbxmlDocument::EType eType;
    int nWmlMinor;
};

constexpr SKnownId kKnownIds[] = {
    {0x02, "-//WAPFORUM//DTD WML 1.0//EN", CWbxmlDocument::Wml, 0},
    {0x04, "-//WAPFORUM//DTD WML 1.1//EN", CWbxmlDocument::Wml, 1},
    {0x09, "-//WAPFORUM//DTD WML 1.2//EN", CWbxmlDocument::Wml, 2},
    {0x0A, "-//WAPFORUM//DTD WML 1.3//EN", CWbxmlDocument::Wml, 3},
    {0x05, "-//WAPFORUM//DTD SI 1.0//EN", CWbxmlDocument::Indication, 0},
    {0x06, "-//WAPFORUM//DTD SL 1.0//EN", CWbxmlDocument::Loading, 0},
};

// The length of the string-table entry at nIndex, or -1 when there is none.
qint64 TableString(const QByteArray& bytes, const CWbxmlDocument::SHeader& header, quint32 nIndex, bool bWide)
{
    // nIndex is a byte offset into the table, not an entry number. Reading stops at the table's
    // end, so an entry with no terminator inside the table also gives -1.
    if (qint64(nIndex) >= header.nTableSize)
        return -1;
    // An entry ends within the table.
    CReader reader(bytes, header.nTableStart + nIndex, header.nTableStart + header.nTableSize);
    qint64 nLength = 0;
    return reader.String(bWide, nLength) ? nLength : -1;
}

// Walks the body's tokens: FALSE with the reason when it is damaged or would
// grow past the limits; nBound is then at least the decoded text's size.
bool CheckBody(const QByteArray& bytes, const CWbxmlDocument::SHeader& header, QString* pstrWhy)
{
    const bool bWide = header.nCharset == MIB_UCS2 || header.nCharset == MIB_UTF16;
    CReader reader(bytes, header.nBodyStart);
    int nDepth = 0;
    bool bInAttributes = false;
    bool bContentAfterAttributes = false;
    bool bRoot = false;
    qint64 nBound = 0;
    const auto fail = [pstrWhy](const QString& strWhy) {
        if (pstrWhy)
            *pstrWhy = strWhy;
        return false;
    };
    // Adds the entry's worst-case escaped size to nBound and tells whether the index is valid; an
    // invalid index adds nothing.
    const auto tableRef = [&](quint32 nIndex) {
        const qint64 nLength = TableString(bytes, header, nIndex, bWide);
        if (nLength < 0)
            return false;
        // An entity such as &quot; is six characters, hence the factor.
        nBound += nLength * 6; // each character escaped at worst
        return true;
    };
    const QString strTruncated = Damaged(QStringLiteral("it ends in the middle"));
    // The library aborts on an entity beyond 31 bits wherever its parse finds
    // one. Whatever this walk makes of the bytes, no ENTITY may be followed by
    // a number of four bytes or more: three hold every character of Unicode.
    for (qsizetype i = header.nBodyStart; i + 3 < bytes.size(); ++i) {
        // Every position is tested, inside strings and opaque data too, so the test holds however
        // the body is split into tokens. Three bytes with bit 7 set after an ENTITY mean a number
        // of four or more bytes. An ENTITY among the last three bytes cannot carry such a number.
        if (uchar(bytes[i]) == ENTITY && (uchar(bytes[i + 1]) & 0x80) && (uchar(bytes[i + 2]) & 0x80)
            && (uchar(bytes[i + 3]) & 0x80))
            return fail(Damaged(QStringLiteral("it names a character that does not exist")));
    }
    while (!reader.AtEnd()) {
        uchar c = 0;
        // This read cannot fail, since AtEnd was checked.
        reader.Byte(c);
        quint32 n = 0;
        qint64 nLength = 0;
        if (c == SWITCH_PAGE) {
            if (!reader.Byte(c))
                return fail(strTruncated);
        } else if (c == END) {
            // An END inside attributes closes the attribute list. When the tag declared content,
            // the element opens only now, so depth rises here and not at the tag.
            if (bInAttributes) {
                bInAttributes = false;
                if (bContentAfterAttributes && ++nDepth > CWbxmlDocument::MAX_DEPTH)
                    return fail(QStringLiteral("The document nests its elements deeper than %1 levels.")
                                    .arg(CWbxmlDocument::MAX_DEPTH));
            } else if (nDepth == 0) {
                // Outside attributes at depth 0 there is no open element for this END to close.
                return fail(Damaged(QStringLiteral("an element ends that never began")));
            } else {
                --nDepth;
            }
            nBound += TOKEN_TEXT;
        } else if (c == ENTITY) {
            if (!reader.MbUint(n))
                return fail(strTruncated);
            // A character of Unicode; the library aborts on larger codes.
            if (n > 0x10FFFF)
                return fail(Damaged(QStringLiteral("it names a character that does not exist")));
            // A character reference is counted as a fixed 12 characters of output.
            nBound += 12;
        } else if (c == STR_I || (c >= EXT_I_0 && c <= EXT_I_2)) {
            if (!reader.String(bWide, nLength))
                return fail(Damaged(QStringLiteral("a string has no end")));
            // nLength counts bytes, so 16-bit text is overcounted, which keeps nBound an upper
            // bound.
            nBound += nLength * 6 + TOKEN_TEXT;
        } else if (c == STR_T || (c >= EXT_T_0 && c <= EXT_T_2)) {
            if (!reader.MbUint(n))
                return fail(strTruncated);
            // Only STR_T must point into the table; an EXT_T operand that does not is let through
            // and adds no string length.
            if (!tableRef(n) && c == STR_T)
                return fail(Damaged(QStringLiteral("it refers past its string table")));
            nBound += TOKEN_TEXT;
        } else if (c >= EXT_0 && c <= EXT_2) {
            nBound += TOKEN_TEXT;
        } else if (c == OPAQUE) {
            if (!reader.MbUint(n) || !reader.Skip(n))
                return fail(strTruncated);
            // For example, 300 opaque bytes add 300 * 4 + 48 = 1248.
            nBound += qint64(n) * 4 + TOKEN_TEXT; // as base64 or digits
        } else if (bInAttributes) {
            // An attribute's start or value; LITERAL names the attribute from the table.
            if (c == LITERAL) {
                if (!reader.MbUint(n) || !tableRef(n))
                    return fail(Damaged(QStringLiteral("an attribute refers past its string table")));
            }
            nBound += TOKEN_TEXT;
        } else if (c == PI) {
            // A processing instruction is read like an attribute list ended by END;
            // bContentAfterAttributes is false, so that END leaves the depth alone.
            bInAttributes = true;
            bContentAfterAttributes = false;
            nBound += TOKEN_TEXT;
        } else {
            // A tag: bit 7 says attributes follow, bit 6 content.
            if (c == LITERAL || c == LITERAL_C || c == LITERAL_A || c == LITERAL_AC) {
                if (!reader.MbUint(n) || !tableRef(n))
                    return fail(Damaged(QStringLiteral("a tag refers past its string table")));
                nBound += qint64(TableString(bytes, header, n, bWide)) * 2; // opened and closed
            }
            // Any element started at depth 0 after the first is a second root, whether or not the
            // first one had content.
            if (nDepth == 0 && bRoot)
                return fail(Damaged(QStringLiteral("it holds more than one root element")));
            bRoot = bRoot || nDepth == 0;
            nBound += TOKEN_TEXT * 2;
            // For example, 0xC5 has both bits, so its content begins after the END of its
            // attributes; 0x45 opens content now and raises the depth; 0x05 is an empty element
            // and changes nothing.
            if (c & 0x80) {
                bInAttributes = true;
                bContentAfterAttributes = (c & 0x40) != 0;
            } else if ((c & 0x40) && ++nDepth > CWbxmlDocument::MAX_DEPTH) {
                return fail(QStringLiteral("The document nests its elements deeper than %1 levels.")
                                .arg(CWbxmlDocument::MAX_DEPTH));
            }
        }
        // The bound is checked after every token, so the walk stops as soon as it passes 16 MiB,
        // that is 16777216.
        if (nBound > MAX_BOUND)
            return fail(QStringLiteral("The binary document would grow beyond %1 MiB when decoded.")
                            .arg(MAX_BOUND / (1024 * 1024)));
    }
    if (!bRoot)
        return fail(Damaged(QStringLiteral("it holds no element")));
    // Open elements or an unfinished attribute list at the end of the bytes mean the document was
    // cut short.
    if (nDepth != 0 || bInAttributes)
        return fail(strTruncated);
    return true;
}

// Any WML minor version other than 0, 1 or 2 gives WML 1.3, including the 3 that ToXml sets for
// public identifier 1.
WBXMLLanguage LanguageOf(CWbxmlDocument::EType eType, int nWmlMinor)
{
    switch (eType) {
    case CWbxmlDocument::Wml:
        return nWmlMinor == 0 ? WBXML_LANG_WML10
            : nWmlMinor == 1  ? WBXML_LANG_WML11
            : nWmlMinor == 2  ? WBXML_LANG_WML12
                              : WBXML_LANG_WML13;
    case CWbxmlDocument::Indication:
        return WBXML_LANG_SI10;
    case CWbxmlDocument::Loading:
        return WBXML_LANG_SL10;
    case CWbxmlDocument::Unknown:
        break;
    }
    return WBXML_LANG_UNKNOWN;
}

} // namespace

// True when the first byte is one that ReadHeader takes as a version, 0 to 3; empty input is not
// binary.
bool CWbxmlDocument::LooksBinary(const QByteArray& bytes)
{
    return !bytes.isEmpty() && uchar(bytes.at(0)) <= 0x03;
}

// Each name carries its article because it is placed into sentences such as "sent as %1".
QString CWbxmlDocument::TypeName(EType eType)
{
    switch (eType) {
    case Wml:
        return QStringLiteral("a WML deck");
    case Indication:
        return QStringLiteral("a Service Indication");
    case Loading:
        return QStringLiteral("a Service Loading");
    case Unknown:
        break;
    }
    return QStringLiteral("an unknown document");
}

bool CWbxmlDocument::ReadHeader(const QByteArray& bytes, SHeader& header, QString* pstrWhy)
{
    // The header is reset first, so no field keeps a value from an earlier use of header.
    header = SHeader();
    const auto fail = [pstrWhy](const QString& strWhy) {
        if (pstrWhy)
            *pstrWhy = strWhy;
        return false;
    };
    CReader reader(bytes, 0);
    uchar cVersion = 0;
    if (!reader.Byte(cVersion) || cVersion > 0x03)
        return fail(Damaged(QStringLiteral("its version is not one of WBXML 1.0 to 1.3")));
    header.nVersion = cVersion;
    quint32 nPublicIndex = 0;
    // Public identifier 0 means the identifier is a string whose table offset follows; that string
    // is read only after the table's bounds are known.
    if (!reader.MbUint(header.nPublicId) || (header.nPublicId == 0 && !reader.MbUint(nPublicIndex)))
        return fail(Damaged(QStringLiteral("its header ends early")));
    // Every version carries a charset, as the library reads and writes it.
    if (!reader.MbUint(header.nCharset))
        return fail(Damaged(QStringLiteral("its header ends early")));
    quint32 nTable = 0;
    if (!reader.MbUint(nTable))
        return fail(Damaged(QStringLiteral("its header ends early")));
    // A table larger than MAX_STRING_TABLE is refused on its size alone, before any attempt to
    // skip it.
    if (qint64(nTable) > CWbxmlDocument::MAX_STRING_TABLE)
        return fail(QStringLiteral("The binary document's string table is larger than %1 KiB.")
                        .arg(MAX_STRING_TABLE / 1024));
    header.nTableStart = reader.At();
    header.nTableSize = nTable;
    if (!reader.Skip(nTable))
        return fail(Damaged(QStringLiteral("its string table is cut short")));
    header.nBodyStart = reader.At();

    const bool bWide = header.nCharset == MIB_UCS2 || header.nCharset == MIB_UTF16;
    if (header.nPublicId == 0) {
        const qint64 nLength = TableString(bytes, header, nPublicIndex, bWide);
        if (nLength < 0)
            return fail(Damaged(QStringLiteral("its public identifier is not in its string table")));
        // Identifiers are ASCII; a 16-bit one is read from its low bytes.
        const QByteArray raw = bytes.mid(header.nTableStart + nPublicIndex, nLength);
        QByteArray text;
        for (qsizetype i = bWide ? 1 : 0; i < raw.size(); i += bWide ? 2 : 1)
            text += raw.at(i);
        header.strPublicId = QString::fromLatin1(text);
    }
    // With no match, eType stays as SHeader() left it. A numeric identifier is compared only with
    // numbers and a string identifier only with strings.
    for (const SKnownId& known : kKnownIds) {
        if ((header.nPublicId != 0 && header.nPublicId == known.nId)
            || (header.nPublicId == 0 && header.strPublicId == QLatin1String(known.pszText))) {
            header.eType = known.eType;
            header.nWmlMinor = known.nWmlMinor;
        }
    }
    return true;
}

// Returns an empty array on failure, with the reason in *pstrWhy when it is given. The header
// gives the type, the type is checked against eExpected, and CheckBody must pass before the
// library sees the bytes. *peType is written once these checks pass, before decoding, so it is set
// even when decoding then fails.
QByteArray CWbxmlDocument::ToXml(const QByteArray& bytes, EType eExpected, QString* pstrWhy, EType* peType)
{
    const auto fail = [pstrWhy](const QString& strWhy) {
        if (pstrWhy)
            *pstrWhy = strWhy;
        return QByteArray();
    };
    SHeader header;
    QString strWhy;
    if (!ReadHeader(bytes, header, &strWhy))
        return fail(strWhy);
    EType eType = header.eType;
    int nWmlMinor = header.nWmlMinor;
    // Public identifier 1 is "unknown or missing": the reply's type says what it is.
    if (eType == Unknown && header.nPublicId == 1 && eExpected != Unknown) {
        eType = eExpected;
        nWmlMinor = 3;
    }
    if (eType == Unknown) {
        // A string identifier is shown in quotes, a numeric one as its number.
        const QString strId = header.nPublicId == 0 ? QStringLiteral("\"%1\"").arg(header.strPublicId)
                                                    : QString::number(header.nPublicId);
        return fail(QStringLiteral("This is a binary document of public identifier %1, which this browser does not "
                                   "show.")
                        .arg(strId));
    }
    if (eExpected != Unknown && eType != eExpected)
        return fail(QStringLiteral("The document was sent as %1 but its header says it is %2.")
                        .arg(TypeName(eExpected), TypeName(eType)));
    if (!CheckBody(bytes, header, &strWhy))
        return fail(strWhy);
    if (peType)
        *peType = eType;

    WBXMLConvWBXML2XML* pConv = nullptr;
    if (wbxml_conv_wbxml2xml_create(&pConv) != WBXML_OK || !pConv)
        return fail(QStringLiteral("The binary document cannot be decoded: out of memory."));
    // From here on, the converter is destroyed on every return path.
    const std::unique_ptr<WBXMLConvWBXML2XML, void (*)(WBXMLConvWBXML2XML*)> conv(pConv,
                                                                                  wbxml_conv_wbxml2xml_destroy);
    wbxml_conv_wbxml2xml_set_gen_type(pConv, WBXML_GEN_XML_COMPACT);
    wbxml_conv_wbxml2xml_set_language(pConv, LanguageOf(eType, nWmlMinor));
    wbxml_conv_wbxml2xml_set_charset(pConv, WBXML_CHARSET_UTF_8);
    // White space between words is text, as in a text deck.
    wbxml_conv_wbxml2xml_enable_preserve_whitespaces(pConv);
    WB_UTINY* pXml = nullptr;
    WB_ULONG nXml = 0;
    QByteArray input = bytes; // the library takes a writable buffer
    const WBXMLError eError = wbxml_conv_wbxml2xml_run(pConv, reinterpret_cast<WB_UTINY*>(input.data()),
                                                       static_cast<WB_ULONG>(input.size()), &pXml, &nXml);
    // The library allocates with malloc.
    const std::unique_ptr<WB_UTINY, void (*)(void*)> xml(pXml, std::free);
    if (eError != WBXML_OK)
        return fail(Damaged(QString::fromLatin1(reinterpret_cast<const char*>(wbxml_errors_string(eError)))));
    if (!pXml)
        return fail(Damaged(QStringLiteral("it decodes to nothing")));
    // The decoded size is checked only after the library has produced the output.
    if (qint64(nXml) > MAX_XML_BYTES)
        return fail(QStringLiteral("The decoded document is larger than %1 KiB.").arg(MAX_XML_BYTES / 1024));
    // The result is copied into a QByteArray before xml frees the library's buffer.
    return QByteArray(reinterpret_cast<const char*>(pXml), qsizetype(nXml));
}
