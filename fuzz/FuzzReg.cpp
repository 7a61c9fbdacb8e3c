// The .reg parser on any bytes: it either refuses with "FILE:LINE: ..." (a
// line the file has) or yields operations; every value it yields is written
// back by the writer and must parse to the same name, type and data.
#include "FuzzCheck.h"
#include "RegFileParser.h"
#include "RegFileWriter.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void CheckRoundTrip(const SRegOperation& op)
{
    const QString strText = QStringLiteral("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n")
                            + (op.strName.isEmpty() ? QStringLiteral("@") : QuoteRegString(op.strName)) + QLatin1Char('=')
                            + CRegFileWriter::FormatData(op.nType, op.data) + QLatin1Char('\n');
    CRegFileParser parser;
    FUZZ_CHECK(parser.Parse(QStringLiteral("again.reg"), strText.toUtf8()));
    FUZZ_CHECK(parser.Operations().size() == 2);
    const SRegOperation& back = parser.Operations()[1];
    FUZZ_CHECK(back.kind == SRegOperation::SetValue && back.strName == op.strName);
    // Text comes back as REG_SZ text or as hex(1): the same type either way.
    if (back.nType != op.nType || back.data != op.data)
        std::fprintf(stderr, "written as: %s\nread back: type %u data %s\n", qPrintable(strText), back.nType,
                     back.data.toHex().constData());
    FUZZ_CHECK(back.nType == op.nType && back.data == op.data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(pData), qsizetype(nSize));
    CRegFileParser parser;
    if (!parser.Parse(QStringLiteral("fuzz.reg"), bytes)) {
        const QString& strError = parser.Error();
        FUZZ_CHECK(strError.startsWith(QStringLiteral("fuzz.reg:")));
        const qsizetype nColon = strError.indexOf(QLatin1Char(':'), 9);
        FUZZ_CHECK(nColon > 9);
        bool bOk = false;
        const qsizetype nLine = strError.mid(9, nColon - 9).toLongLong(&bOk);
        // A UTF-16 file has about half as many line feeds as bytes 0x0a.
        FUZZ_CHECK(bOk && nLine >= 1 && nLine <= bytes.count('\n') + 1);
        return 0;
    }
    for (const SRegOperation& op : parser.Operations()) {
        FUZZ_CHECK(op.nLine >= 2);
        FUZZ_CHECK(KeyDepth(op.key) <= kMaxKeyDepth);
        if (op.kind == SRegOperation::SetValue)
            CheckRoundTrip(op);
    }
    return 0;
}
