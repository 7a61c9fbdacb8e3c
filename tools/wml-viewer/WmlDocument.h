#pragma once
// The deck the browser shows for a document: a WML deck as it is, a binary
// one decoded first, a Service Indication or Loading as a card of its own.
// A pushed file, the start document and a fetched reply all come here.
#include "WmlContent.h"
#include "WmlDeck.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>

class CWmlDocument {
public:
    struct SResult {
        std::shared_ptr<const CWmlDeck> pDeck; // null when the document is not shown
        QString strError;
        // Where a text document went wrong; 0 when it is not a matter of place.
        qint64 nLine = 0;
        qint64 nColumn = 0;
    };

    // Reads a document the reply's type (or sniffing) said is of kind eKind;
    // a Service Indication's expiry is judged at now, its times shown in zone.
    static SResult Read(CWmlContent::EKind eKind, const QByteArray& body,
                        const QDateTime& now = QDateTime::currentDateTimeUtc(),
                        const QTimeZone& zone = QTimeZone::systemTimeZone());

    // A local file, known by its content alone: what is neither binary nor
    // a Service Indication or Loading is read as a deck.
    static SResult ReadFile(const QString& strPath, const QDateTime& now = QDateTime::currentDateTimeUtc(),
                            const QTimeZone& zone = QTimeZone::systemTimeZone());
};
