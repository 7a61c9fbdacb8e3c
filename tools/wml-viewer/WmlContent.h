#pragma once
// What a fetched reply is, from its claimed type and its first bytes, and
// how a reply handed to the desktop is named.
#include <QByteArray>
#include <QString>

class CWmlContent {
public:
    enum EKind {
        Deck,             // WML text: shown
        BinaryDeck,       // compiled WML (WBXML)
        Indication,       // a Service Indication as XML text
        BinaryIndication, // a Service Indication in WBXML
        Loading,          // a Service Loading as XML text
        BinaryLoading,    // a Service Loading in WBXML
        Binary,           // WBXML under a generic type: its header says what it is
        Script,           // WMLScript
        Picture,    // image/*
        Other,      // offered to the desktop
    };

    // Servers often claim a generic type for a deck: a reply typed
    // application/octet-stream, text/plain, text/xml, application/xml or
    // nothing is a deck when its body starts (after a byte order mark and
    // white space) with an XML declaration or comment and names a wml
    // document type or root early, or with the <wml> root itself; the same
    // for the <si> and <sl> roots. Under a type other than text/plain and
    // text/xml, bytes starting with a WBXML version are Binary.
    static EKind Sniff(const QByteArray& contentType, const QByteArray& body);

    // The file name extension (without the dot) the system's MIME database
    // gives the type; empty when it knows none or the type is one the
    // desktop would run rather than show (programs, scripts, launchers).
    static QString HandOverSuffix(const QByteArray& contentType);

    // The Accept header of page fetches: the types this browser reads first.
    static const char* const ACCEPT;
};
