#pragma once
// Reading a small file named by the user or the administrator (a CA file, a
// key) whole, without ever blocking or reading without end on what is not a
// regular file: a FIFO, a device such as /dev/zero, a directory.
#include <QByteArray>
#include <QString>

// The whole file, at most nMaxBytes; false with the reason in strWhy
// ("No such file or directory", "not a regular file", "larger than ...").
bool ReadRegularFile(const QString& strPath, qint64 nMaxBytes, QByteArray& data, QString& strWhy);
