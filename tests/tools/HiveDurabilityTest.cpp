// A writer killed at any moment leaves a hive that opens, passes SQLite's
// integrity check and holds every value with its old or its new data (one
// import is one transaction, so all of them old or all new).
#include "Hive.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sqlite3.h>
#include <thread>

namespace {

constexpr int kValues = 12;

// Generation g of value i: its own text and a length that changes with g, so
// that every import moves pages around.
QByteArray Data(int nGeneration, int nValue)
{
    QByteArray data = QByteArray("g") + QByteArray::number(nGeneration) + "-v" + QByteArray::number(nValue) + '-';
    data += QByteArray(200 + (nGeneration * 397 + nValue * 131) % 4000, char('a' + nGeneration % 26));
    return data;
}

QByteArray ImportFile(int nGeneration)
{
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Durable]\n";
    for (int i = 0; i < kValues; ++i) {
        text += "\"v" + QByteArray::number(i) + "\"=hex:";
        const QByteArray data = Data(nGeneration, i);
        for (qsizetype n = 0; n < data.size(); ++n)
            text += (n ? "," : "") + QByteArray::number(uchar(data[n]), 16).rightJustified(2, '0');
        text += '\n';
    }
    return text;
}

QString Integrity(const QString& strFile)
{
    sqlite3* pDb = nullptr;
    QString strResult = QStringLiteral("cannot open");
    if (sqlite3_open_v2(QFile::encodeName(strFile).constData(), &pDb, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* pStatement = nullptr;
        if (sqlite3_prepare_v2(pDb, "PRAGMA integrity_check", -1, &pStatement, nullptr) == SQLITE_OK
            && sqlite3_step(pStatement) == SQLITE_ROW)
            strResult = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0)));
        sqlite3_finalize(pStatement);
    }
    sqlite3_close(pDb);
    return strResult;
}

// The generation every value holds, or -1 when they differ or one is neither.
int HeldGeneration(int nOld, int nNew)
{
    CRegKey key;
    if (key.Open(EHiveRoot::CurrentUser, QStringLiteral("Durable")) != ERROR_SUCCESS)
        return nOld == 0 ? 0 : -1;
    int nHeld = -2;
    for (int i = 0; i < kValues; ++i) {
        DWORD nSize = 0;
        QByteArray data;
        if (key.QueryValue(QStringLiteral("v%1").arg(i), nullptr, nullptr, &nSize) == ERROR_SUCCESS) {
            data.resize(nSize);
            key.QueryValue(QStringLiteral("v%1").arg(i), nullptr, data.data(), &nSize);
        }
        const int nThis = data == Data(nNew, i) ? nNew : (nOld > 0 && data == Data(nOld, i)) ? nOld : -1;
        if (nThis < 0 || (nHeld != -2 && nThis != nHeld))
            return -1;
        nHeld = nThis;
    }
    return nHeld;
}

} // namespace

TEST(HiveDurability, WriterKilledAtRandomMomentsLeavesOldOrNewData)
{
    CTestEnvironment env;
    const QString strTool = BuildPath(QStringLiteral("tools/vedavadod-reg/vedavadod-reg"));
    std::mt19937 random(20240611u);
    // How long one import takes now, to spread the kills over all of it. It is
    // measured again by every tenth import, which runs unharmed, so a machine
    // that gets busier or quieter meanwhile still sees kills over the whole run.
    qint64 nRunUs = 0;
    int nHeld = 0;
    int nKills = 0;
    int nKilledBeforeCommit = 0;
    int nKilledAfterCommit = 0;
    for (int nGeneration = 1; nKills < 100; ++nGeneration) {
        const QString strFile = env.Dir() + QStringLiteral("/gen.reg");
        {
            QFile file(strFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(ImportFile(nGeneration));
        }
        const bool bMeasure = nGeneration % 10 == 1;
        QProcess writer;
        const auto start = std::chrono::steady_clock::now();
        writer.start(strTool, {QStringLiteral("import"), strFile});
        ASSERT_TRUE(writer.waitForStarted(10000));
        bool bKilled = false;
        if (!bMeasure) {
            // The kill moment itself is what is random here, not a wait for a result.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % nRunUs));
            bKilled = ::kill(pid_t(writer.processId()), SIGKILL) == 0;
        }
        ASSERT_TRUE(writer.waitForFinished(60000));
        if (bMeasure)
            nRunUs = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
        const bool bDied = writer.exitStatus() == QProcess::CrashExit;
        nKills += bKilled && bDied;
        ASSERT_TRUE(bDied || writer.exitCode() == 0) << writer.readAllStandardError().constData();

        // Opened by the hive layer first: a hot journal left by the writer
        // is rolled back on that first open, as the agent would.
        const int nNow = HeldGeneration(nHeld, nGeneration);
        ASSERT_GE(nNow, 0) << "generation " << nGeneration << ": values mixed or neither old nor new";
        EXPECT_EQ(Integrity(env.UserHive()).toStdString(), "ok") << "generation " << nGeneration;
        if (!bDied) {
            EXPECT_EQ(nNow, nGeneration);
        } else if (nNow == nGeneration) {
            ++nKilledAfterCommit;
        } else {
            ++nKilledBeforeCommit;
        }
        nHeld = nNow;
    }
    // Kills landed inside the import. Where the short moment between the
    // commit and the end of the process was hit too is up to the machine's
    // pace, so it is reported, not required.
    EXPECT_GT(nKilledBeforeCommit, 0);
    RecordProperty("killed_after_commit", nKilledAfterCommit);
    RecordProperty("killed_before_commit", nKilledBeforeCommit);
}
