/*
 * Helpers that run the real agent in end-to-end tests: settings go in as .reg text through the
 * registry tool (ImportReg, with ServiceUrlsReg as the usual text), StartAgent launches the agent
 * in a prepared environment without waiting for it, and WaitForStderr polls its error output for a
 * trace line.
 */
#include "AgentProcess.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

int ImportReg(const QString& strDir, const QString& strRegText)
{
    const QString strPath = QDir(strDir).filePath(QStringLiteral("provision.reg"));
    QFile file(strPath);
    // Every failure gives -1: an unwritable file, a tool not done within 20 s, or a crash.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    file.write(strRegText.toUtf8());
    file.close();
    QProcess tool;
    tool.start(BuildPath(QStringLiteral("tools/vedavadod-reg/vedavadod-reg")), {QStringLiteral("import"), strPath});
    if (!tool.waitForFinished(20000))
        return -1;
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QString ServiceUrlsReg()
{
    return QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Ondrix\\VedaVadod\\URL]\r\n"
        "\"Personal Reg\"=\"http://127.0.0.1:1/personal/reg\"\r\n"
        "\"Nic\"=\"http://127.0.0.1:1/nic\"\r\n"
        "\"Password\"=\"http://127.0.0.1:1/password\"\r\n"
        "\"Mailer\"=\"http://127.0.0.1:1/mailer\"\r\n"
        "\"Personal Nic\"=\"http://127.0.0.1:1/personal/nic\"\r\n"
        "\"Geo Information\"=\"http://127.0.0.1:1/geo\"\r\n");
}

void StartAgent(QProcess& process, const QStringList& args, bool bAnswerBoxes,
                const std::function<void(QProcessEnvironment&)>& fnEnvironment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEDAVADOD_TRACE"), QStringLiteral("1"));
    // Removing it also drops a value inherited from the test runner, so boxes really stay open.
    if (bAnswerBoxes)
        env.insert(QStringLiteral("VEDAVADOD_NONINTERACTIVE"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("VEDAVADOD_NONINTERACTIVE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Runs after the defaults above, so its changes win, for example a different QT_QPA_PLATFORM.
    if (fnEnvironment)
        fnEnvironment(env);
    process.setProcessEnvironment(env);
    process.start(BuildPath(QStringLiteral("app/vedavadod")), args);
}

bool WaitForStderr(QProcess& process, QString& strErr, const QString& strNeedle, int nTimeoutMs)
{
    QDeadlineTimer deadline(nTimeoutMs);
    // Earlier output already in strErr counts, so a needle seen before returns at once.
    while (!strErr.contains(strNeedle)) {
        if (deadline.hasExpired())
            return false;
        // An ended process is read one last time and checked, instead of looping until the
        // deadline.
        if (process.state() == QProcess::NotRunning) {
            strErr += QString::fromUtf8(process.readAllStandardError());
            return strErr.contains(strNeedle);
        }
        process.waitForReadyRead(100);
        strErr += QString::fromUtf8(process.readAllStandardError());
    }
    return true;
}
