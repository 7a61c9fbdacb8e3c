#pragma once
// Reads the .reg text format into a list of operations. Nothing is applied
// here, so a malformed file can be refused whole.
//
// Accepted: header "Windows Registry Editor Version 5.00" or "REGEDIT4";
// [KEY] and [-KEY]; "name"="text" and @="text" with \\ and \" escapes;
// dword:XXXXXXXX; hex:..., hex(N):... (continued over lines with a trailing
// backslash); "name"=- ; blank lines and ; comments. Text in UTF-8 (BOM
// optional) or UTF-16LE with BOM.
#include "RegPath.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct SRegOperation {
    enum EKind { CreateKey, DeleteKey, SetValue, DeleteValue };
    EKind kind = CreateKey;
    SRegPath key;
    QString strName;
    DWORD nType = REG_NONE;
    QByteArray data;
    int nLine = 0;
};

class CRegFileParser {
public:
    // Returns false with m_strError = "FILE:LINE: what is wrong".
    bool Parse(const QString& strFileName, const QByteArray& bytes);
    const std::vector<SRegOperation>& Operations() const { return m_operations; }
    const QString& Error() const { return m_strError; }

private:
    bool Fail(int nLine, const QString& strWhat);
    bool ParseLine(const QString& strLine, int nLine);
    bool ParseData(const QString& strData, int nLine, SRegOperation& op);

    QString m_strFileName;
    QString m_strError;
    std::vector<SRegOperation> m_operations;
    bool m_bHaveKey = false;
    bool m_bKeyDeleted = false;
    SRegPath m_currentKey;
};

// Decodes "text" with \\ and \" escapes starting at strText[nPos] == '"';
// nPos ends after the closing quote. False on a bad escape or no closing quote.
bool ReadQuoted(const QString& strText, qsizetype& nPos, QString& strOut);
