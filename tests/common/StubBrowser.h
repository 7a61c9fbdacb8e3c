#pragma once
// A real browser stand-in: records its arguments, working directory and the
// bytes of the file it was given.
#include <QString>

class CStubBrowser {
public:
    explicit CStubBrowser(const QString& strDir);
    QString Path() const { return m_strPath; }
    // Waits for the n-th run (0-based) and reads one of its records.
    QByteArray Record(int nRun, const char* pszName) const;
    // How many runs have finished.
    int Runs() const;

private:
    QString m_strOut;
    QString m_strPath;
};

// Registers strPath as the browser in the machine hive.
bool RegisterBrowser(const QString& strPath);
