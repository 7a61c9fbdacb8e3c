#pragma once
// Runs the real agent executable in a test environment.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// Writes a .reg text and imports it with vedavadod-reg; returns the tool's exit code.
int ImportReg(const QString& strDir, const QString& strRegText);

// The six service URL values as .reg text.
QString ServiceUrlsReg();

// Starts vedavadod with tracing on and, unless bAnswerBoxes is false (then
// they stay open until the process ends), message boxes answered automatically.
// fnEnvironment may change the environment it gets (the platform, the bus).
void StartAgent(QProcess& process, const QStringList& args = {}, bool bAnswerBoxes = true,
                const std::function<void(QProcessEnvironment&)>& fnEnvironment = {});

// Waits until the process's standard error (accumulated in strErr) contains strNeedle.
bool WaitForStderr(QProcess& process, QString& strErr, const QString& strNeedle, int nTimeoutMs = 10000);
