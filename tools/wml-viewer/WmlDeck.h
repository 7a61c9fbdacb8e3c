#pragma once
// A WML deck read into cards: paragraphs of rich text, form controls and
// images, the links and soft keys with their tasks, the card's events and
// timer, and the template shared by every card. Variables stay unsubstituted
// ("$(name)") until the browser shows or runs something. Parsing never
// touches the network and never loads external entities.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

using WmlNameValues = QList<QPair<QString, QString>>;

enum class EWmlTask { None, Go, Prev, Refresh, Noop };

// <go>, <prev/>, <refresh>, <noop/>, as written.
struct SWmlTask {
    EWmlTask eType = EWmlTask::None;
    QString strHref;            // go
    bool bPost = false;         // go method="post"
    bool bSendReferer = false;  // go sendreferer="true"
    QString strEnctype;         // go enctype, empty for the default
    WmlNameValues postfields;   // go
    WmlNameValues setvars;      // go, prev, refresh
};

struct SWmlLink {
    QString strLabel;
    QString strAccessKey; // one character, or empty
    SWmlTask task; // for <a href>: a go to the href
};

// A soft key: <do type label name>.
struct SWmlDo {
    QString strType;
    QString strLabel;
    QString strName; // by which a card's <do> overrides the template's
    SWmlTask task;
};

struct SWmlInput {
    QString strName;
    QString strValue;   // the default when the variable is unset
    QString strFormat;  // empty: any text
    QString strTitle;
    int nMaxLength = 0; // 0: no limit
    bool bPassword = false;
    bool bEmptyOk = false;     // emptyok="true"
    bool bEmptyRefused = false; // emptyok="false": an empty entry never goes on, whatever the format
};

struct SWmlOption {
    QString strValue;
    QString strLabel;
    QString strOnPick; // href to go to when picked
    SWmlTask onPick;   // <onevent type="onpick"> inside the option
};

struct SWmlSelect {
    QString strName;
    QString strValue;
    QString strIName;
    QString strIValue;
    QString strTitle;
    bool bMultiple = false;
    QList<SWmlOption> options;
};

struct SWmlImage {
    QString strSrc;
    QString strAlt;
    int nWidth = 0;
    int nHeight = 0;
    int nLink = -1; // inside a link: its index in the card's m_links
};

// One piece of a paragraph, shown in order: text, a control or an image.
struct SWmlPiece {
    enum EKind { Text, Input, Select, Image } eKind = Text;
    // Text: rich text whose links point to "vvlink:N", N the index in the
    // card's m_links.
    QString strHtml;
    int nControl = -1; // Input or Select: index in the card's m_inputs or m_selects
    SWmlImage image;
};

struct SWmlParagraph {
    enum EAlign { Left, Center, Right } eAlign = Left;
    bool bWrap = true;  // mode="wrap"; a paragraph without mode keeps the one before
    bool bPre = false;  // <pre>: whitespace as written
    QList<SWmlPiece> pieces;
};

// The events of a card (or of the template) as tasks.
struct SWmlEvents {
    SWmlTask onEnterForward;
    SWmlTask onEnterBackward;
    SWmlTask onTimer;
};

class CWmlCard {
public:
    QString m_strId;
    QString m_strTitle;
    bool m_bNewContext = false;
    QList<SWmlParagraph> m_paragraphs;
    QList<SWmlLink> m_links;
    QList<SWmlDo> m_dos;
    QList<SWmlInput> m_inputs;
    QList<SWmlSelect> m_selects;
    SWmlEvents m_events;
    // <timer>: its variable name (may be empty) and value in tenths of a second.
    bool m_bTimer = false;
    QString m_strTimerName;
    QString m_strTimerValue;

    // Each paragraph's text as rich text, images by their alt text and
    // controls left out: what a reader without a form sees.
    QStringList TextParagraphs() const;
};

class CWmlDeck {
public:
    // Parses a deck; FALSE when it is not well-formed WML (see the error
    // accessors), also when its elements are nested deeper than MAX_DEPTH.
    // A deck without cards is not an error.
    static constexpr int MAX_DEPTH = 200;
    bool Load(const QByteArray& bytes);
    bool LoadFile(const QString& strPath);

    const QList<CWmlCard>& Cards() const { return m_cards; }
    // The template's soft keys and events, shared by every card.
    const QList<SWmlDo>& TemplateDos() const { return m_templateDos; }
    const SWmlEvents& TemplateEvents() const { return m_templateEvents; }
    // Index of the card with that id, or -1.
    int FindCard(const QString& strId) const;
    // The card a link leads to within this deck ("#id"), or -1 when the link
    // leads elsewhere or names no card of the deck.
    int CardForHref(const QString& strHref) const;
    // The soft keys of a card: its own, then the template's it does not override.
    QList<SWmlDo> DosOf(int nCard) const;
    // The task of an event of a card, else the template's.
    SWmlTask EventOf(int nCard, SWmlTask SWmlEvents::*pEvent) const;
    // True when the deck uses WMLScript somewhere (which is not run).
    bool UsesScript() const { return m_bUsesScript; }
    // <access domain path>: who may reach this deck. Without <access> anyone may.
    bool HasAccessControl() const { return m_bAccess; }
    QString AccessDomain() const { return m_strAccessDomain; }
    QString AccessPath() const { return m_strAccessPath; }

    QString ErrorText() const { return m_strError; }
    qint64 ErrorLine() const { return m_nErrorLine; }
    qint64 ErrorColumn() const { return m_nErrorColumn; }

    // The text of the document's bytes: as the document declares, else UTF-8,
    // else (bytes that are not valid UTF-8) Windows-1252.
    static QString DecodeText(const QByteArray& bytes);

private:
    friend class CWmlParser;
    void SetError(const QString& strText, qint64 nLine, qint64 nColumn);

    QList<CWmlCard> m_cards;
    QList<SWmlDo> m_templateDos;
    SWmlEvents m_templateEvents;
    bool m_bUsesScript = false;
    bool m_bAccess = false;
    QString m_strAccessDomain;
    QString m_strAccessPath;
    QString m_strError;
    qint64 m_nErrorLine = 0;
    qint64 m_nErrorColumn = 0;
};
