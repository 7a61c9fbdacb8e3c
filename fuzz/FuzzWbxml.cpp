// Binary WAP documents of any bytes: the header check and token walk, the
// library's decoding and the deck, indication or loading read from it. A
// document is either refused with a reason or decodes to text within the
// limit and yields a deck.
#include "FuzzCheck.h"
#include "WbxmlDocument.h"
#include "WmlDocument.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QByteArray bytes(reinterpret_cast<const char*>(pData), qsizetype(nSize));
    QString strWhy;
    CWbxmlDocument::EType eType = CWbxmlDocument::Unknown;
    const QByteArray xml = CWbxmlDocument::ToXml(bytes, CWbxmlDocument::Unknown, &strWhy, &eType);
    FUZZ_CHECK(xml.isEmpty() != strWhy.isEmpty());
    FUZZ_CHECK(xml.size() <= CWbxmlDocument::MAX_XML_BYTES);
    FUZZ_CHECK(xml.isEmpty() || eType != CWbxmlDocument::Unknown);
    const CWmlDocument::SResult result = CWmlDocument::Read(CWmlContent::Binary, bytes);
    FUZZ_CHECK(result.pDeck || !result.strError.isEmpty());
    // A document that is refused by its header is refused whatever its type claims.
    if (!xml.isEmpty())
        CWmlDocument::Read(CWmlContent::BinaryDeck, bytes);
    return 0;
}
