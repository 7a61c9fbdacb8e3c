/*
 * Tracks the pictures of one deck at a time, within a budget on fetch count and total pixels.
 * EnterDeck resets everything when the deck URL changes. Request admits a URL into the pending
 * set, and Arrived later moves it into either the decoded images or the failed set. Add charges
 * each image's pixels to the deck total. Request, Arrived and Add share the counters, so each call
 * sees the budget the others have used.
 */
#include "WmlPictures.h"

#include <QBuffer>
#include <QImageReader>

bool CWmlPictures::EnterDeck(const QUrl& deck)
{
    // Returning false for the same deck keeps the pictures already held, so a card drawn again
    // fetches nothing.
    if (deck == m_deck)
        return false;
    m_deck = deck;
    m_images.clear();
    m_pending.clear();
    m_failed.clear();
    m_nRequested = 0;
    m_nPixels = 0;
    return true;
}

bool CWmlPictures::Request(const QUrl& url)
{
    // A URL held, pending or failed is never requested twice; the 17th distinct URL of a deck is
    // refused because MAX_PER_DECK is 16.
    if (m_images.contains(url) || m_pending.contains(url) || m_failed.contains(url) || m_nRequested >= MAX_PER_DECK
        || m_nPixels >= MAX_DECK_PIXELS)
        return false;
    ++m_nRequested;
    m_pending.insert(url);
    return true;
}

bool CWmlPictures::Arrived(const QUrl& url, const QByteArray& bytes, bool bFetched, QString* pstrWhyNot)
{
    // A URL no longer pending was cleared by EnterDeck, so its bytes are dropped.
    if (!m_pending.remove(url))
        return false; // a picture of a deck left
    QImage image;
    if (bFetched)
        image = Decode(bytes, qMin(MAX_PIXELS, MAX_DECK_PIXELS - m_nPixels), pstrWhyNot);
    // A fetch that failed, would not decode or exceeds the budget goes into m_failed, so Request
    // refuses it from then on.
    if (image.isNull() || !Add(url, image)) {
        m_failed.insert(url);
        return false;
    }
    return true;
}

bool CWmlPictures::Add(const QUrl& url, const QImage& image)
{
    const qint64 nPixels = qint64(image.width()) * image.height();
    if (image.isNull() || m_nPixels + nPixels > MAX_DECK_PIXELS)
        return false;
    // Replacing a URL already held charges only the difference from the old image's pixels.
    m_nPixels += nPixels - (m_images.contains(url) ? qint64(m_images[url].width()) * m_images[url].height() : 0);
    m_images.insert(url, image);
    return true;
}

QImage CWmlPictures::Decode(const QByteArray& bytes, qint64 nMaxPixels, QString* pstrWhyNot)
{
    const auto fail = [pstrWhyNot](const QString& strWhy) {
        if (pstrWhyNot)
            *pstrWhyNot = strWhy;
        return QImage();
    };
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return fail(QStringLiteral("not a picture this browser reads"));
    // The size from the header, before a pixel is allocated.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > nMaxPixels)
        return fail(QStringLiteral("%1 x %2 pixels is too large").arg(size.width()).arg(size.height()));
    const QImage image = reader.read();
    if (image.isNull())
        return fail(QStringLiteral("the picture cannot be decoded"));
    if (qint64(image.width()) * image.height() > nMaxPixels)
        return fail(QStringLiteral("%1 x %2 pixels is too large").arg(image.width()).arg(image.height()));
    return image;
}
