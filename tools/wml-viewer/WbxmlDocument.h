#pragma once
// Binary WAP documents (WBXML): the header read to tell what a document is,
// and the document turned into its XML text by libwbxml2. Before the library
// sees a document its tokens are walked once, without decoding anything, to
// bound what it would build: the library recurses once per nesting level and
// copies a string-table entry for every reference to it, so a small hostile
// document could otherwise exhaust the stack or the memory.
#include <QByteArray>
#include <QString>

class CWbxmlDocument {
public:
    enum EType {
        Unknown, // a public identifier this browser does not show
        Wml,     // WML 1.0 to 1.3
        Indication,
        Loading,
    };

    struct SHeader {
        int nVersion = 0;       // 0 for WBXML 1.0 ... 3 for 1.3
        quint32 nPublicId = 0;  // 0: named by strPublicId from the string table
        QString strPublicId;    // the identifier's text, when the string table holds it
        quint32 nCharset = 0;   // IANA MIBenum; 0 for unknown
        EType eType = Unknown;
        int nWmlMinor = 0;      // Wml: 0 to 3
        qsizetype nTableStart = 0;
        qsizetype nTableSize = 0;
        qsizetype nBodyStart = 0;
    };

    // The nesting and string-table limits of text decks, applied before decoding.
    static constexpr int MAX_DEPTH = 200;
    static constexpr qsizetype MAX_STRING_TABLE = 64 * 1024;
    // The decoded text may be as large as a text deck fetched.
    static constexpr qsizetype MAX_XML_BYTES = 1024 * 1024;

    // True when the bytes can only be WBXML: its first byte is a version
    // (0 to 3), where text starts with markup, white space or a byte order mark.
    static bool LooksBinary(const QByteArray& bytes);

    // Reads the header: FALSE with the reason when it is damaged.
    static bool ReadHeader(const QByteArray& bytes, SHeader& header, QString* pstrWhy);

    // The document as XML text (UTF-8). eExpected is what the reply's type
    // promised (Unknown: whatever the header names); a header naming another
    // kind is refused, one naming none (public identifier 1) is read as the
    // promised kind. Empty with the reason on any refusal or damage;
    // peType (when given) receives the kind decoded.
    static QByteArray ToXml(const QByteArray& bytes, EType eExpected, QString* pstrWhy, EType* peType = nullptr);

    // "a WML deck", "a Service Indication", ...
    static QString TypeName(EType eType);
};
