/*
 * Fills an inbox entry from pushed bytes, stamping its arrival in UTC, and turns that instant into
 * local-time menu text through the C library's localtime_r and strftime.
 */
#include "InboxItem.h"

#include <ctime>

BOOL CInboxItem::Set(const QString& strTitle, const BYTE* pContent, DWORD nLength)
{
    // An instant, shown in local time only when listed: no zone lookup here.
    m_timeArrived = QDateTime::currentDateTimeUtc();
    m_strTitle = strTitle;
    m_strContent = QByteArray(reinterpret_cast<const char*>(pContent), static_cast<qsizetype>(nLength));
    return TRUE;
}

QString CInboxItem::MenuText(const QString& strTimeFormat) const
{
    return QStringLiteral("%1 %2").arg(FormatLocalTime(m_timeArrived, strTimeFormat), m_strTitle);
}

QString FormatLocalTime(const QDateTime& time, const QString& strFormat)
{
    const std::time_t t = static_cast<std::time_t>(time.toSecsSinceEpoch());
    std::tm tmLocal {};
    localtime_r(&t, &tmLocal);
    char buf[128];
    const QByteArray fmt = strFormat.toLocal8Bit();
    // strftime returns 0 when the text would not fit the 128 bytes, so the time part then comes
    // out empty.
    const size_t n = std::strftime(buf, sizeof buf, fmt.constData(), &tmLocal);
    return QString::fromLocal8Bit(buf, static_cast<qsizetype>(n));
}
