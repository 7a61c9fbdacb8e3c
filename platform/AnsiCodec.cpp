/*
 * Converts between QString and the bytes of the code page named by VEDAVADOD_CODEPAGE (CP1252 when
 * unset) through iconv, with a table lookup for CP1252 that needs no converter. ToAnsi tries the
 * whole text at once and falls back to one character at a time, so only characters that cannot be
 * converted become '?'; FromAnsi falls back to Latin-1 when iconv fails.
 */
#include "AnsiCodec.h"

#include <iconv.h>

namespace {
// Converts with iconv; returns false when a character cannot be converted.
bool Convert(const char* to, const char* from, const QByteArray& in, QByteArray* out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // Room for four output bytes per input byte plus 16; a failed iconv call, for whatever reason,
    // makes the whole conversion fail.
    out->resize(in.size() * 4 + 16);
    char* pIn = const_cast<char*>(in.constData());
    size_t nIn = static_cast<size_t>(in.size());
    char* pOut = out->data();
    size_t nOut = static_cast<size_t>(out->size());
    const size_t r = iconv(cd, &pIn, &nIn, &pOut, &nOut);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return false;
    // nOut is the room iconv left unused, so this trims the buffer to the bytes written.
    out->resize(out->size() - static_cast<qsizetype>(nOut));
    return true;
}
// Windows-1252 where it differs from Latin-1 (0x80 to 0x9F).
constexpr char16_t c_cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

QString FromCp1252(const QByteArray& bytes)
{
    QString str;
    str.reserve(bytes.size());
    for (const char ch : bytes) {
        const uchar c = static_cast<uchar>(ch);
        // Bytes 0x80 to 0x9F are looked up in the table at c - 0x80; every other byte maps to the
        // code point of the same value.
        str.append(c >= 0x80 && c < 0xA0 ? QChar(c_cp1252High[c - 0x80]) : QChar(c));
    }
    return str;
}

QString AnsiCodePage()
{
    const QString str = qEnvironmentVariable("VEDAVADOD_CODEPAGE");
    return str.isEmpty() ? QStringLiteral("CP1252") : str;
}

QByteArray ToAnsi(const QString& strText)
{
    const QByteArray cp = AnsiCodePage().toLatin1();
    QByteArray out;
    if (Convert(cp.constData(), "UTF-8", strText.toUtf8(), &out))
        return out;
    // Character by character, so only what cannot be held turns into '?'.
    out.clear();
    for (qsizetype i = 0; i < strText.size();) {
        // A surrogate pair is converted as one character, so a character outside the BMP becomes a
        // single '?' rather than two.
        const qsizetype n = strText.at(i).isHighSurrogate() && i + 1 < strText.size() ? 2 : 1;
        QByteArray one;
        if (Convert(cp.constData(), "UTF-8", strText.mid(i, n).toUtf8(), &one))
            out += one;
        else
            out += '?';
        i += n;
    }
    return out;
}

QString FromAnsi(const QByteArray& bytes)
{
    // The default code page needs no converter, and decodes every byte.
    if (AnsiCodePage().compare(QLatin1String("CP1252"), Qt::CaseInsensitive) == 0)
        return FromCp1252(bytes);
    const QByteArray cp = AnsiCodePage().toLatin1();
    QByteArray out;
    if (Convert("UTF-8", cp.constData(), bytes, &out))
        return QString::fromUtf8(out);
    return QString::fromLatin1(bytes);
}
