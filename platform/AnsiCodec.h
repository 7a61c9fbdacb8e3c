#pragma once
// Text <-> bytes of the ANSI code page the original platform used for its
// texts (CP1252 unless VEDAVADOD_CODEPAGE names another iconv code page).
// Characters the code page cannot hold become '?', as the platform's
// conversion did.
#include <QByteArray>
#include <QString>

QString AnsiCodePage();
QByteArray ToAnsi(const QString& strText);
QString FromAnsi(const QByteArray& bytes);

// Windows-1252 as the web reads it: the five bytes the code page leaves
// unassigned keep their Latin-1 meaning, so every byte decodes.
QString FromCp1252(const QByteArray& bytes);
