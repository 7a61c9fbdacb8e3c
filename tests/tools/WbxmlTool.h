#pragma once
// Binary WAP documents for the tests, made by Debian's xml2wbxml at test time.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// xml compiled by xml2wbxml with its options, white space kept; empty (and
// a test failure) when the tool failed.
inline QByteArray CompileWbxml(const QByteArray& xml, QStringList options = {})
{
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("in.xml")));
    if (!in.open(QIODevice::WriteOnly) || in.write(xml) != xml.size())
        return QByteArray();
    in.close();
    const QString strOut = dir.filePath(QStringLiteral("out.wbxml"));
    QProcess tool;
    tool.start(QStringLiteral("xml2wbxml"), options << QStringLiteral("-k") << QStringLiteral("-o") << strOut
                                                    << in.fileName());
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        ADD_FAILURE() << "xml2wbxml: " << tool.readAllStandardError().toStdString() << tool.errorString().toStdString();
        return QByteArray();
    }
    QFile out(strOut);
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}
