#pragma once
// The pictures of the deck shown: which may be fetched, and the decoded
// ones, within limits on their number, their download size and their
// decoded size. Only the deck shown holds pictures; leaving it releases them.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QUrl>

class CWmlPictures {
public:
    // At most this many fetches for one deck, each of at most MAX_BYTES.
    static constexpr int MAX_PER_DECK = 16;
    static constexpr qint64 MAX_BYTES = 64 * 1024;
    // One picture's pixels, and all pictures of the deck shown together
    // (4 Mi pixels, 16 MiB at 32 bits), checked before decoding.
    static constexpr qint64 MAX_PIXELS = 1024 * 1024;
    static constexpr qint64 MAX_DECK_PIXELS = 4 * 1024 * 1024;

    // The deck shown is now deck: the pictures of any other are released.
    // FALSE when it already was.
    bool EnterDeck(const QUrl& deck);
    // True when url is to be fetched now (counted against the deck's
    // number); false when it is held, failed, pending or over the budget.
    bool Request(const QUrl& url);
    // A fetch of url ended: its bytes decoded within the limits. FALSE
    // with the reason when it is not shown.
    bool Arrived(const QUrl& url, const QByteArray& bytes, bool bFetched, QString* pstrWhyNot = nullptr);
    // A picture decoded elsewhere (a picture opened as a page), counted as the deck's.
    bool Add(const QUrl& url, const QImage& image);
    QImage Image(const QUrl& url) const { return m_images.value(url); }
    qint64 PixelsHeld() const { return m_nPixels; }
    int Requested() const { return m_nRequested; }

    // The picture in bytes, refused before decoding when it has more than
    // nMaxPixels; a null image with the reason on failure.
    static QImage Decode(const QByteArray& bytes, qint64 nMaxPixels, QString* pstrWhyNot = nullptr);

private:
    QUrl m_deck;
    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_pending;
    QSet<QUrl> m_failed;
    int m_nRequested = 0;
    qint64 m_nPixels = 0;
};
