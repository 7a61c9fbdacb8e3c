/*
 * Turns a document's bytes into a deck to show. Text WML goes straight to the deck parser. Binary
 * kinds are first decoded to XML and then handled by the kind their header reports. Service
 * Indication and Loading messages are checked against the kind they were sent as and then shown as
 * a deck of their own. Every outcome is an SResult holding either a shared deck or an error text
 * with an optional place. ReadFile guesses a local file's kind from its bytes and hands it to
 * Read.
 */
#include "WmlDocument.h"

#include "WbxmlDocument.h"
#include "WmlServiceMessage.h"

#include <QFile>

namespace {

// Builds a result without a deck, so callers recognise failure by the null pDeck; line and column
// stay 0 unless a text deck's parser supplied them.
CWmlDocument::SResult Failed(const QString& strError, qint64 nLine = 0, qint64 nColumn = 0)
{
    CWmlDocument::SResult result;
    result.strError = strError;
    result.nLine = nLine;
    result.nColumn = nColumn;
    return result;
}

// Maps the type read from a binary header to the text kind parsed next; a WML header and an
// unrecognised one both fall to Deck, so a generic binary document with an unknown header is still
// tried as a deck.
CWmlContent::EKind TextKind(CWbxmlDocument::EType eType)
{
    switch (eType) {
    case CWbxmlDocument::Indication:
        return CWmlContent::Indication;
    case CWbxmlDocument::Loading:
        return CWmlContent::Loading;
    case CWbxmlDocument::Wml:
    case CWbxmlDocument::Unknown:
        break;
    }
    return CWmlContent::Deck;
}

} // namespace

CWmlDocument::SResult CWmlDocument::Read(CWmlContent::EKind eKind, const QByteArray& body, const QDateTime& now,
                                         const QTimeZone& zone)
{
    QByteArray text = body;
    bool bDecoded = false;
    switch (eKind) {
    case CWmlContent::Deck:
    case CWmlContent::Indication:
    case CWmlContent::Loading:
        break;
    case CWmlContent::BinaryDeck:
    case CWmlContent::BinaryIndication:
    case CWmlContent::BinaryLoading:
    case CWmlContent::Binary: {
        // What the type promised; the header has to agree.
        const CWbxmlDocument::EType eExpected = eKind == CWmlContent::BinaryDeck ? CWbxmlDocument::Wml
            : eKind == CWmlContent::BinaryIndication                             ? CWbxmlDocument::Indication
            : eKind == CWmlContent::BinaryLoading                                ? CWbxmlDocument::Loading
                                                                                 : CWbxmlDocument::Unknown;
        QString strWhy;
        CWbxmlDocument::EType eType = CWbxmlDocument::Unknown;
        // An empty result means decoding failed, with the reason in strWhy; eType receives the
        // type the decoder reports, and that replaces eKind, so a generic Binary reply whose
        // header says Indication takes the service-message path below.
        text = CWbxmlDocument::ToXml(body, eExpected, &strWhy, &eType);
        if (text.isEmpty())
            return Failed(strWhy);
        eKind = TextKind(eType);
        bDecoded = true;
        break;
    }
    case CWmlContent::Script:
    case CWmlContent::Picture:
    case CWmlContent::Other:
        return Failed(QStringLiteral("It is not a document this browser reads."));
    }

    auto pDeck = std::make_shared<CWmlDeck>();
    if (eKind == CWmlContent::Indication || eKind == CWmlContent::Loading) {
        CWmlServiceMessage message;
        if (!message.Load(text))
            return Failed(message.ErrorText());
        const auto eWanted = eKind == CWmlContent::Indication ? CWmlServiceMessage::Indication
                                                              : CWmlServiceMessage::Loading;
        // A message whose root disagrees with the kind it was sent as is refused rather than shown
        // as the other kind.
        if (message.Kind() != eWanted) {
            const auto name = [](CWmlServiceMessage::EKind e) {
                return CWbxmlDocument::TypeName(e == CWmlServiceMessage::Indication ? CWbxmlDocument::Indication
                                                                                    : CWbxmlDocument::Loading);
            };
            return Failed(
                QStringLiteral("The document was sent as %1 but is %2.").arg(name(eWanted), name(message.Kind())));
        }
        if (!pDeck->Load(message.ToDeck(now, zone)))
            return Failed(pDeck->ErrorText()); // the card is ours: never expected
    } else if (!pDeck->Load(text)) {
        // Lines and columns of decoded text mean nothing to the reader of a binary deck.
        if (bDecoded)
            return Failed(QStringLiteral("The decoded deck is not valid WML: %1").arg(pDeck->ErrorText()));
        return Failed(pDeck->ErrorText(), pDeck->ErrorLine(), pDeck->ErrorColumn());
    }
    SResult result;
    result.pDeck = std::move(pDeck);
    return result;
}

CWmlDocument::SResult CWmlDocument::ReadFile(const QString& strPath, const QDateTime& now, const QTimeZone& zone)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(file.errorString());
    const QByteArray body = file.readAll();
    // No content type is known for a file, so the kind rests on the bytes alone; anything sniffed
    // as Other is still tried as a text deck, which then reports its own parse error.
    CWmlContent::EKind eKind = CWmlContent::Sniff(QByteArray(), body);
    if (eKind == CWmlContent::Other)
        eKind = CWmlContent::Deck;
    return Read(eKind, body, now, zone);
}
