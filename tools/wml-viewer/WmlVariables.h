#pragma once
// The browser context's variables and their substitution into text:
// $name, $(name) and $(name:conversion), conversions escape (e), unesc (u)
// and noesc (n); "$$" is a dollar sign. Names are letters, digits and '_',
// not starting with a digit. An unset variable substitutes as empty text.
#include <QHash>
#include <QString>

enum class EWmlEscape { None, Escape, Unescape };

class CWmlVariables {
public:
    QString Get(const QString& strName) const { return m_values.value(strName); }
    // Setting a variable to the empty text unsets it.
    void Set(const QString& strName, const QString& strValue);
    void Clear() { m_values.clear(); }
    bool IsEmpty() const { return m_values.isEmpty(); }

    // Substitutes every reference in strText; eDefault is the conversion of
    // references that name none (escape in href and src, none elsewhere).
    QString Substitute(const QString& strText, EWmlEscape eDefault = EWmlEscape::None) const;
    // The same in rich text: each value goes in as text, never as markup.
    QString SubstituteHtml(const QString& strHtml) const;

    static bool IsValidName(const QString& strName);
    // URL escaping as WML asks of "escape": every byte of the UTF-8 form
    // except letters, digits and "-_.!~*'()" as %XX.
    static QString Escape(const QString& strValue);
    static QString Unescape(const QString& strValue);

private:
    QString SubstituteWith(const QString& strText, EWmlEscape eDefault, bool bHtml) const;

    QHash<QString, QString> m_values;
};
