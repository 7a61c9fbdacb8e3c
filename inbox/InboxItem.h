#pragma once
// One pushed page kept for later: its bytes, title and arrival time.
#include "WinTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

class CInboxItem {
public:
    virtual ~CInboxItem() = default;
    // Keeps every byte of the content, NULs included, so the page opens as it
    // arrived. Always TRUE.
    virtual BOOL Set(const QString& strTitle, const BYTE* pContent, DWORD nLength);
    // The menu text: arrival time in the given strftime format, a blank, the title.
    QString MenuText(const QString& strTimeFormat) const;

    // Empty while the content is kept in the inbox store (m_nStoreId >= 0),
    // where it is read when the entry is opened.
    QByteArray m_strContent;
    QString m_strTitle;
    QDateTime m_timeArrived;
    qint64 m_nStoreId = -1;
};

// Index order is arrival order: index 0 is the oldest entry.
using CInboxItemArray = std::vector<std::unique_ptr<CInboxItem>>;

// strftime formatting of a local time (the inbox format is "%H:%M").
QString FormatLocalTime(const QDateTime& time, const QString& strFormat);
