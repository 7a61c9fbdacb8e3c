/*
 * Turns the values collected from the Personal, Location and Password pages into the urlencoded
 * body of the first registration request, adding a time-zone offset taken from one clock reading.
 * ReadSystemClock supplies that reading unless a clock function is passed in. The pairs are
 * appended in a fixed order, and the offset is worked out from the hour and minute fields alone.
 */
#include "RegistrationForm.h"

#include "ScrambledPassword.h"
#include "UrlEncode.h"

#include <QDateTime>

SClockReading ReadSystemClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Both times come from the one `now`, so they describe the same instant.
    return {now.time(), now.toUTC().time()};
}

QString BuildRegistrationForm(const SRegistrationData& data, const RegistrationClock& fnClock)
{
    auto encoded = [](const QString& strValue) { return UrlEncode(strValue, '%'); };
    // An empty clock function falls back to the system clock.
    const SClockReading clock = fnClock ? fnClock() : ReadSystemClock();
    // The dates are not compared: a receiver takes the offset modulo a day.
    const int nHourDiff = clock.local.hour() - clock.utc.hour();
    // Example: local 05:30 with UTC 23:00 gives an hour part of 5 - 23 = -18 and a minute part of
    // 30 - 0 = 30.
    const int nMinuteDiff = clock.local.minute() - clock.utc.minute();

    QString strForm = QStringLiteral("first_name=") + encoded(data.strFirstName);
    strForm += QStringLiteral("&last_name=") + encoded(data.strLastName);
    strForm += QStringLiteral("&email=") + encoded(data.strEmail);
    strForm += QStringLiteral("&age=") + encoded(data.strAge);
    strForm += QStringLiteral("&gender=") + QString::number(data.nGender);
    strForm += QStringLiteral("&occupation=") + QString::number(data.nOccupation);
    strForm += QStringLiteral("&latitude=") + encoded(data.strLatitude);
    strForm += QStringLiteral("&longitude=") + encoded(data.strLongitude);
    strForm += QStringLiteral("&city=") + encoded(data.strCity);
    strForm += QStringLiteral("&state=") + encoded(data.strState);
    strForm += QStringLiteral("&zip=") + encoded(data.strZip);
    // The country key is appended without encoding.
    strForm += QStringLiteral("&country=") + data.strCountryKey;
    // The password goes twice, once as CScrambledPassword's text and once as typed, both encoded.
    strForm += QStringLiteral("&password=") + encoded(CScrambledPassword(data.strPassword).Text());
    strForm += QStringLiteral("&plain_password=") + encoded(data.strPassword);
    strForm += QStringLiteral("&gmt_diff_hour=") + QString::number(nHourDiff);
    strForm += QStringLiteral("&gmt_diff_min=") + QString::number(nMinuteDiff);
    return strForm;
}
