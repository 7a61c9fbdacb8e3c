#include "AnsiCodec.h"

#include <iconv.h>

namespace {
// Converts with iconv; returns false when a character cannot be converted.
bool Convert(const char* to, const char* from, const QByteArray& in, QByteArray* out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out->resize(in.size() * 4 + 16);
    char* pIn = const_cast<char*>(in.constData());
    size_t nIn = static_cast<size_t>(in.size());
    char* pOut = out->data();
    size_t nOut = static_cast<size_t>(out->size());
    const size_t r = iconv(cd, &pIn, &nIn, &pOut, &nOut);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return false;
    out->resize(out->size() - static_cast<qsizetype>(nOut));
    return true;
}
} // namespace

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
    const QByteArray cp = AnsiCodePage().toLatin1();
    QByteArray out;
    if (Convert("UTF-8", cp.constData(), bytes, &out))
        return QString::fromUtf8(out);
    return QString::fromLatin1(bytes);
}
