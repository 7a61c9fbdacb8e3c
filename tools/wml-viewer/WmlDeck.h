#pragma once
// A WML deck read into cards of simple rich text and links, for showing it.
// Parsing never touches the network and never loads external entities.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct SWmlLink {
    QString strLabel;
    QString strHref;    // as written; "#id" names a card of the same deck
    bool bBack = false; // a <prev/> task: go back to the previous card
};

class CWmlCard {
public:
    QString m_strId;
    QString m_strTitle;
    // One entry per paragraph, as rich text. Links inside the text point to
    // "vvlink:N", N being the index in m_links.
    QStringList m_astrParagraphs;
    QList<SWmlLink> m_links;
};

class CWmlDeck {
public:
    // Parses a deck; FALSE when it is not well-formed WML (see the error
    // accessors). A deck without cards is not an error.
    bool Load(const QByteArray& bytes);
    bool LoadFile(const QString& strPath);

    const QList<CWmlCard>& Cards() const { return m_cards; }
    // Index of the card with that id, or -1.
    int FindCard(const QString& strId) const;
    // The card a link leads to within this deck ("#id"), or -1 when the link
    // leads elsewhere or names no card of the deck.
    int CardForHref(const QString& strHref) const;

    QString ErrorText() const { return m_strError; }
    qint64 ErrorLine() const { return m_nErrorLine; }
    qint64 ErrorColumn() const { return m_nErrorColumn; }

    // The text of the document's bytes: as the document declares, else UTF-8,
    // else (bytes that are not valid UTF-8) Windows-1252.
    static QString DecodeText(const QByteArray& bytes);

private:
    void SetError(const QString& strText, qint64 nLine, qint64 nColumn);

    QList<CWmlCard> m_cards;
    QString m_strError;
    qint64 m_nErrorLine = 0;
    qint64 m_nErrorColumn = 0;
};
