// The compiled-in pictures and sound, looked up from a program that only links
// the resources library.
#include "Resources.h"
#include "TestSupport.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

quint32 Le32(const QByteArray& bytes, int nOffset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + nOffset);
}

quint16 Le16(const QByteArray& bytes, int nOffset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + nOffset);
}

} // namespace

TEST(ResourcesTest, EveryIconIdHasEveryPanelSize)
{
    const QList<QSize> sizes{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    for (UINT nId : {106u, 2101u, 2102u, 2103u, 2201u, 2301u, 2304u}) {
        SCOPED_TRACE(nId);
        QIcon icon = LoadResIcon(nId);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.availableSizes(), sizes);
        QImage image = LoadResImage(nId);
        ASSERT_EQ(image.size(), QSize(16, 16));
        EXPECT_TRUE(image.hasAlphaChannel());
        // Each size is drawn, not scaled from another: a pixmap asked for at
        // that size comes back at it untouched.
        for (const QSize& size : sizes) {
            const QImage drawn(QStringLiteral(":/vedavadod/icons/%1%2.png")
                                   .arg(nId)
                                   .arg(size.width() == 16 ? QString() : QStringLiteral("-%1").arg(size.width())));
            ASSERT_EQ(drawn.size(), size);
            EXPECT_EQ(icon.pixmap(size).toImage().convertToFormat(drawn.format()), drawn);
        }
    }
}

TEST(ResourcesTest, StillPicturesAreSharpAtEverySize)
{
    // Without the animation's arcs every edge lies on a pixel border: each
    // pixel is fully transparent or one palette colour, never a blend.
    const QSet<QRgb> palette{qRgb(0, 0, 0), qRgb(128, 0, 0), qRgb(0, 128, 0), qRgb(0, 255, 0), qRgb(192, 192, 192)};
    for (UINT nId : {106u, 2201u, 2301u, 2304u}) {
        for (int nSize : {16, 22, 24, 32, 48, 64}) {
            SCOPED_TRACE(testing::Message() << nId << " at " << nSize);
            const QImage image = LoadResIcon(nId).pixmap(nSize, nSize).toImage().convertToFormat(QImage::Format_ARGB32);
            int nOpaque = 0;
            for (int y = 0; y < nSize; ++y)
                for (int x = 0; x < nSize; ++x) {
                    const QRgb rgb = image.pixel(x, y);
                    if (qAlpha(rgb) == 0)
                        continue;
                    ++nOpaque;
                    ASSERT_EQ(qAlpha(rgb), 255) << x << "," << y;
                    ASSERT_TRUE(palette.contains(rgb | 0xff000000u)) << x << "," << y << " " << std::hex << rgb;
                }
            // The picture fills a good part of its square at every size.
            EXPECT_GT(nOpaque, nSize * nSize / 4);
        }
    }
}

TEST(ResourcesTest, PicturesDifferWhereTheStatesDiffer)
{
    // Each state has a picture of its own, so a wrong id shows as a wrong icon.
    const QList<UINT> ids{106, 2101, 2102, 2103, 2201, 2301, 2304};
    for (int i = 0; i < ids.size(); ++i)
        for (int j = i + 1; j < ids.size(); ++j)
            EXPECT_TRUE(LoadResImage(ids[i]) != LoadResImage(ids[j])) << ids[i] << " looks like " << ids[j];
}

TEST(ResourcesTest, IconIsLoadedOnceAndShared)
{
    QIcon first = LoadResIcon(2201);
    QIcon second = LoadResIcon(2201);
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_NE(first.cacheKey(), LoadResIcon(2301).cacheKey());
}

TEST(ResourcesTest, UnknownIdsGiveNothing)
{
    EXPECT_TRUE(LoadResIcon(1).isNull());
    EXPECT_TRUE(LoadResImage(1).isNull());
    EXPECT_TRUE(LoadResWave(106).isEmpty());
}

TEST(ResourcesTest, ArrivalSoundIsMonoPcmOfExactSize)
{
    const QByteArray wave = LoadResWave(111);
    ASSERT_EQ(wave.size(), 44 + 54062);
    EXPECT_EQ(wave.left(4), "RIFF");
    EXPECT_EQ(Le32(wave, 4), quint32(36 + 54062));
    EXPECT_EQ(wave.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(wave, 16), 16u);
    EXPECT_EQ(Le16(wave, 20), 1);      // PCM
    EXPECT_EQ(Le16(wave, 22), 1);      // one channel
    EXPECT_EQ(Le32(wave, 24), 16000u); // samples per second
    EXPECT_EQ(Le32(wave, 28), 32000u); // bytes per second
    EXPECT_EQ(Le16(wave, 32), 2);      // block align
    EXPECT_EQ(Le16(wave, 34), 16);     // bits per sample
    EXPECT_EQ(wave.mid(36, 4), "data");
    EXPECT_EQ(Le32(wave, 40), 54062u);

    // A chime, not silence; well below clipping; starts and ends quietly so
    // playing it makes no click.
    int nPeak = 0;
    for (int i = 44; i < wave.size(); i += 2)
        nPeak = std::max(nPeak, std::abs(int(qFromLittleEndian<qint16>(wave.constData() + i))));
    EXPECT_GT(nPeak, 8000);
    EXPECT_LT(nPeak, 30000);
    EXPECT_LT(std::abs(int(qFromLittleEndian<qint16>(wave.constData() + 44))), 100);
    EXPECT_LT(std::abs(int(qFromLittleEndian<qint16>(wave.constData() + wave.size() - 2))), 100);
}

