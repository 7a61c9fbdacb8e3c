// Writes the agent's generated resources into one directory:
//   icons/<id>.png (16 x 16), icons/<id>-32.png, icons/<id>-48.png,
//   sound/111.wav, and vedavadod.qrc listing them all.
// With --preview DIR it also writes every picture enlarged 8 times, for
// looking at the pixels.
#include "ChimeWave.h"
#include "IconArt.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

bool WriteFile(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        return false;
    }
    return true;
}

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
    int nPreview = args.indexOf(QStringLiteral("--preview"));
    if (nPreview >= 0 && nPreview + 1 < args.size()) {
        strPreview = args.at(nPreview + 1);
        args.remove(nPreview, 2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vedavadod-make-resources OUTDIR [--preview DIR]\n");
        return 2;
    }
    QDir out(args.first());
    if (!out.mkpath(QStringLiteral("icons")) || !out.mkpath(QStringLiteral("sound"))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    if (!strPreview.isEmpty())
        QDir().mkpath(strPreview);

    QStringList files;
    for (unsigned nId : CIconArt::Ids()) {
        QImage image = CIconArt::Draw(nId);
        const QString strBase = QStringLiteral("icons/%1").arg(nId);
        if (!SavePng(image, out.filePath(strBase + ".png"))
            || !SavePng(CIconArt::Enlarge(image, 2), out.filePath(strBase + "-32.png"))
            || !SavePng(CIconArt::Enlarge(image, 3), out.filePath(strBase + "-48.png")))
            return 1;
        files << strBase + ".png" << strBase + "-32.png" << strBase + "-48.png";
        if (!strPreview.isEmpty()
            && !SavePng(CIconArt::Enlarge(image, 8), QDir(strPreview).filePath(QStringLiteral("%1.png").arg(nId))))
            return 1;
    }
    if (!WriteFile(out.filePath(QStringLiteral("sound/111.wav")), CChimeWave::Make()))
        return 1;
    files << QStringLiteral("sound/111.wav");

    QByteArray qrc;
    QTextStream stream(&qrc);
    stream << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/vedavadod\">\n";
    for (const QString& strFile : files)
        stream << "  <file>" << strFile << "</file>\n";
    stream << "</qresource>\n</RCC>\n";
    stream.flush();
    return WriteFile(out.filePath(QStringLiteral("vedavadod.qrc")), qrc) ? 0 : 1;
}
