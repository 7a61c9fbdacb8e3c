#pragma once
// A pushed Service Indication (a short message with a link) or Service
// Loading (an address to load), read from its XML text, and the card the
// browser shows for it. The card never loads anything by itself: a link the
// user follows does.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

class CWmlServiceMessage {
public:
    enum EKind { Indication, Loading };

    // Reads an <si> or <sl> document; FALSE with ErrorText() when it is
    // neither or malformed. Entities other than XML's own are refused, and
    // nesting stops at the depth a deck may have.
    bool Load(const QByteArray& bytes);

    EKind Kind() const { return m_eKind; }
    QString Href() const { return m_strHref; }
    QString Action() const { return m_strAction; } // lower case; the default when absent
    QString Text() const { return m_strText; }
    QDateTime Created() const { return m_created; }  // invalid when absent or unreadable
    QDateTime Expires() const { return m_expires; }  // invalid when absent or unreadable
    QString ErrorText() const { return m_strError; }

    // The WML deck of one card shown for the message at time now, times in zone.
    QByteArray ToDeck(const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

private:
    EKind m_eKind = Indication;
    QString m_strHref;
    QString m_strAction;
    QString m_strText;
    QDateTime m_created;
    QDateTime m_expires;
    QString m_strError;
};
