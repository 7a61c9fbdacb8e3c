// Writes the agent's generated resources into one directory:
//   icons/<id>.png (16 x 16), icons/<id>-<size>.png (the other sizes of
//   CIconArt::Sizes), icons/<id>.svg (not compiled in; installed),
//   cursors/<id>.png (32 x 32, hot spot inside), sound/111.wav,
//   layer/<id>.ini (the choice lists, the countries from the table given),
//   pictures/<id>.png (dialog pictures at their own size),
//   and vedavadod.qrc listing them all.
// With --preview DIR it also writes every picture enlarged 8 times, for
// looking at the pixels.
#include "ChimeWave.h"
#include "CursorArt.h"
#include "IconArt.h"
#include "LayerText.h"
#include "PictureArt.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <utility>

namespace {

// Opens with truncation, so an existing file is replaced. A short write counts as failure, just as
// a failed open does, and the path is reported on stderr.
bool WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        return false;
    }
    return true;
}

// Writes the image as PNG and reports the path on stderr if QImage::save fails.
bool SavePng(const QImage& image, const QString& strPath)
{
    if (!image.save(strPath, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString strPreview;
    // --preview DIR may appear anywhere. It is removed together with its value so that only the
    // two positional arguments remain. A trailing --preview with no DIR stays in the list and
    // makes the count check below fail.
    int nPreview = args.indexOf(QStringLiteral("--preview"));
    if (nPreview >= 0 && nPreview + 1 < args.size()) {
        strPreview = args.at(nPreview + 1);
        args.remove(nPreview, 2);
    }
    // Exit code 2 means bad usage; 1 is used for every failure after this point.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vedavadod-make-resources OUTDIR COUNTRIES.tsv [--preview DIR]\n");
        return 2;
    }
    QDir out(args.first());
    // mkpath also creates OUTDIR itself when it does not exist yet.
    if (!out.mkpath(QStringLiteral("icons")) || !out.mkpath(QStringLiteral("cursors"))
        || !out.mkpath(QStringLiteral("sound")) || !out.mkpath(QStringLiteral("layer"))
        || !out.mkpath(QStringLiteral("pictures"))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    if (!strPreview.isEmpty())
        QDir().mkpath(strPreview);

    QStringList files;
    for (unsigned nId : CIconArt::Ids()) {
        const QImage image = CIconArt::Draw(nId);
        const QString strBase = QStringLiteral("icons/%1").arg(nId);
        for (int nSize : CIconArt::Sizes()) {
            // The 16-pixel size keeps the plain name and every other size gets a suffix; for
            // example, id 2201 at 32 becomes icons/2201-32.png.
            const QString strFile = nSize == 16 ? strBase + ".png" : QStringLiteral("%1-%2.png").arg(strBase).arg(nSize);
            const QImage sized = CIconArt::DrawAt(nId, nSize);
            // A null image counts as failure. The run stops at the first error and leaves the
            // files already written in place.
            if (sized.isNull() || !SavePng(sized, out.filePath(strFile)))
                return 1;
            files << strFile;
            // Previews are scaled 8 times for 16-pixel icons and 4 times for larger sizes.
            if (!strPreview.isEmpty()
                && !SavePng(CIconArt::Enlarge(sized, nSize == 16 ? 8 : 4),
                            QDir(strPreview).filePath(QStringLiteral("%1-%2.png").arg(nId).arg(nSize))))
                return 1;
        }
        // The SVG is not added to files, so it stays out of the generated qrc.
        if (!WriteFile(out.filePath(strBase + ".svg"), CIconArt::Svg(nId)))
            return 1;
    }
    // The application's icon at the menu and software-centre sizes; for
    // installing only, not compiled in.
    for (int nSize : {128, 256}) {
        // These large PNGs are also left out of files, so the qrc does not list them.
        const QImage large = CIconArt::DrawAt(2201, nSize);
        if (large.isNull() || !SavePng(large, out.filePath(QStringLiteral("icons/2201-%1.png").arg(nSize))))
            return 1;
    }
    for (unsigned nId : CCursorArt::Ids()) {
        const QImage image = CCursorArt::Draw(nId);
        const QString strFile = QStringLiteral("cursors/%1.png").arg(nId);
        if (image.isNull() || !SavePng(image, out.filePath(strFile)))
            return 1;
        files << strFile;
        // Cursor previews are named by id alone, while icon previews carry a size suffix.
        if (!strPreview.isEmpty()
            && !SavePng(CIconArt::Enlarge(image, 8), QDir(strPreview).filePath(QStringLiteral("%1.png").arg(nId))))
            return 1;
    }
    for (unsigned nId : CPictureArt::Ids()) {
        const QImage image = CPictureArt::Draw(nId);
        const QString strFile = QStringLiteral("pictures/%1.png").arg(nId);
        if (!SavePng(image, out.filePath(strFile)))
            return 1;
        files << strFile;
        if (!strPreview.isEmpty()
            && !SavePng(CIconArt::Enlarge(image, 8), QDir(strPreview).filePath(QStringLiteral("picture-%1.png").arg(nId))))
            return 1;
    }
    // The chime bytes are written as they are, and the file is listed under a fixed name.
    if (!WriteFile(out.filePath(QStringLiteral("sound/111.wav")), CChimeWave::Make()))
        return 1;
    files << QStringLiteral("sound/111.wav");

    QFile countries(args.at(1));
    if (!countries.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QString strError;
    // An empty result means the table was refused, and strError then holds the reason.
    const QByteArray countryText = CLayerText::Countries(countries.readAll(), &strError);
    if (countryText.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args.at(1)), qPrintable(strError));
        return 1;
    }
    // Each entry pairs a layer id with its INI text; the id becomes the file name, for example
    // layer/131.ini for the countries.
    const std::pair<unsigned, QByteArray> layers[] = {
        {130, CLayerText::Occupations()},
        {131, countryText},
        {139, CLayerText::Genders()},
    };
    for (const auto& [nId, text] : layers) {
        const QString strFile = QStringLiteral("layer/%1.ini").arg(nId);
        if (!WriteFile(out.filePath(strFile), text))
            return 1;
        files << strFile;
    }

    // Every path collected in files is listed in the order it was written, under the /vedavadod
    // prefix.
    QByteArray qrc;
    QTextStream stream(&qrc);
    stream << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/vedavadod\">\n";
    for (const QString& strFile : files)
        stream << "  <file>" << strFile << "</file>\n";
    stream << "</qresource>\n</RCC>\n";
    // QTextStream buffers its output, so it must be flushed before qrc holds the whole text.
    stream.flush();
    // Returns 0 only when the qrc file is written too.
    return WriteFile(out.filePath(QStringLiteral("vedavadod.qrc")), qrc) ? 0 : 1;
}
