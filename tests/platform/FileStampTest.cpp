#include "FileStamp.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
void Write(const QString& strPath, const QByteArray& bytes)
{
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}
} // namespace

TEST(FileStamp, AnyChangeOrAChangeTooRecentToJudgeIsSeen)
{
    QTemporaryDir tmp;
    const QString strPath = tmp.filePath(QStringLiteral("hive"));
    const CFileStamp missing = CFileStamp::Of(strPath);
    EXPECT_FALSE(missing.Exists());
    EXPECT_TRUE(missing.IsSettled());
    EXPECT_EQ(missing, CFileStamp::Of(strPath));

    Write(strPath, "one");
    const CFileStamp written = CFileStamp::Of(strPath);
    EXPECT_TRUE(written.Exists());
    EXPECT_NE(written, missing);
    // Just written: a rewrite of the same size may keep every time stamp.
    EXPECT_FALSE(written.IsSettled());
    EXPECT_EQ(written, CFileStamp::Of(strPath));
    Write(strPath, "four");
    EXPECT_NE(CFileStamp::Of(strPath), written);

    // Replaced by another file of the same size.
    const CFileStamp before = CFileStamp::Of(strPath);
    Write(tmp.filePath(QStringLiteral("new")), "four");
    ASSERT_TRUE(QFile::remove(strPath));
    ASSERT_TRUE(QFile::rename(tmp.filePath(QStringLiteral("new")), strPath));
    EXPECT_NE(CFileStamp::Of(strPath), before);
    // The same file under another name is another stamp.
    EXPECT_NE(CFileStamp::Of(tmp.filePath(QStringLiteral("other"))), missing);
}

TEST(FileStamp, AFileLeftAloneIsSettled)
{
    // Installed with the system, long before this test.
    const QString strPath = QStringLiteral("/bin/sh");
    const CFileStamp stamp = CFileStamp::Of(strPath);
    ASSERT_TRUE(stamp.Exists());
    EXPECT_TRUE(stamp.IsSettled());
    EXPECT_EQ(stamp, CFileStamp::Of(strPath));
}
