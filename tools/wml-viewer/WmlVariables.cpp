/*
 * Holds the context's variables in a hash and expands references in text with one left-to-right
 * scan. Substitute and SubstituteHtml both call SubstituteWith, differing only in the default
 * conversion and whether values are HTML-escaped. Each reference is split into a name and an
 * optional conversion, looked up with Get and converted by Escape or Unescape before it is
 * appended. Text that does not form a valid reference is copied unchanged.
 */
#include "WmlVariables.h"

#include <QUrl>

namespace {

bool IsNameStart(QChar ch)
{
    // Only ASCII letters count, so a non-ASCII letter ends a name.
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch == u'_';
}

bool IsNameChar(QChar ch)
{
    return IsNameStart(ch) || (ch >= u'0' && ch <= u'9');
}

} // namespace

void CWmlVariables::Set(const QString& strName, const QString& strValue)
{
    if (!IsValidName(strName))
        return;
    // Because an empty value unsets the variable, Get returns empty either way and IsEmpty counts
    // only variables with a value; an invalid name is ignored.
    if (strValue.isEmpty())
        m_values.remove(strName);
    else
        m_values.insert(strName, strValue);
}

bool CWmlVariables::IsValidName(const QString& strName)
{
    if (strName.isEmpty() || !IsNameStart(strName.front()))
        return false;
    // The separate first-character test matters because IsNameChar accepts digits: "1a" fails,
    // "a1" passes.
    return std::all_of(strName.cbegin(), strName.cend(), IsNameChar);
}

QString CWmlVariables::Escape(const QString& strValue)
{
    // Alphanumerics and "-._~" stay as they are by default, and "!~*'()" are added to that set, so
    // "a b" becomes "a%20b" and "é" becomes "%C3%A9".
    return QString::fromLatin1(QUrl::toPercentEncoding(strValue, "!~*'()"));
}

QString CWmlVariables::Unescape(const QString& strValue)
{
    // Decoding goes through UTF-8, so "%C3%A9" becomes "é".
    return QUrl::fromPercentEncoding(strValue.toUtf8());
}

QString CWmlVariables::Substitute(const QString& strText, EWmlEscape eDefault) const
{
    return SubstituteWith(strText, eDefault, false);
}

QString CWmlVariables::SubstituteHtml(const QString& strHtml) const
{
    return SubstituteWith(strHtml, EWmlEscape::None, true);
}

QString CWmlVariables::SubstituteWith(const QString& strText, EWmlEscape eDefault, bool bHtml) const
{
    QString strOut;
    strOut.reserve(strText.size());
    const qsizetype nSize = strText.size();
    for (qsizetype i = 0; i < nSize; ++i) {
        const QChar ch = strText.at(i);
        // A '$' at the very end of the text is copied as it is.
        if (ch != u'$' || i + 1 >= nSize) {
            strOut += ch;
            continue;
        }
        const QChar next = strText.at(i + 1);
        if (next == u'$') {
            strOut += u'$';
            ++i;
            continue;
        }
        QString strName;
        QString strConversion;
        qsizetype nEnd = i; // the last character of the reference
        if (next == u'(') {
            // Without a later ')' only the '$' is copied, and the scan goes on with '(' as plain
            // text.
            const qsizetype nClose = strText.indexOf(u')', i + 2);
            if (nClose < 0) {
                strOut += ch;
                continue;
            }
            const QString strInside = strText.mid(i + 2, nClose - i - 2).trimmed();
            // "$( user : e )" gives the name "user" and the conversion "e"; "a:b:c" gives the
            // conversion "b:c", which matches none, so the default applies.
            strName = strInside.section(u':', 0, 0).trimmed();
            strConversion = strInside.contains(u':') ? strInside.section(u':', 1).trimmed() : QString();
            nEnd = nClose;
        } else if (IsNameStart(next)) {
            qsizetype j = i + 1;
            // A plain reference ends at the first character that cannot be in a name, so "$xyz."
            // names "xyz".
            while (j < nSize && IsNameChar(strText.at(j)))
                ++j;
            strName = strText.mid(i + 1, j - i - 1);
            nEnd = j - 1;
        } else {
            strOut += ch;
            continue;
        }
        if (!IsValidName(strName)) {
            // Not a reference after all: keep the text as written.
            strOut += strText.mid(i, nEnd - i + 1);
            i = nEnd;
            continue;
        }
        // An absent or unknown conversion keeps eDefault.
        EWmlEscape eConversion = eDefault;
        if (strConversion == QLatin1String("e") || strConversion == QLatin1String("escape"))
            eConversion = EWmlEscape::Escape;
        else if (strConversion == QLatin1String("u") || strConversion == QLatin1String("unesc"))
            eConversion = EWmlEscape::Unescape;
        else if (strConversion == QLatin1String("n") || strConversion == QLatin1String("noesc"))
            eConversion = EWmlEscape::None;
        QString strValue = Get(strName);
        switch (eConversion) {
        case EWmlEscape::Escape: strValue = Escape(strValue); break;
        case EWmlEscape::Unescape: strValue = Unescape(strValue); break;
        case EWmlEscape::None: break;
        }
        // HTML escaping follows the conversion, so a value "<b>" shows as the text "<b>" in rich
        // text.
        strOut += bHtml ? strValue.toHtmlEscaped() : strValue;
        // The scan resumes after the reference's last character, which is the ')' or the last name
        // character.
        i = nEnd;
    }
    return strOut;
}
