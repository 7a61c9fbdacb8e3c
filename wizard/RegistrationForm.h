#pragma once
// The body of the first registration request: sixteen key=value pairs in a
// fixed order, as the personal registration service reads them.
#include <QString>
#include <QTime>
#include <functional>

// What the Personal, Location and Password pages hold when a run starts.
struct SRegistrationData {
    QString strFirstName;
    QString strLastName;
    QString strEmail;
    QString strAge;            // as typed: digits only, possibly empty
    int nGender = -1;          // list positions: 0 is the prompt, -1 nothing selected
    int nOccupation = -1;
    QString strLatitude;       // signed decimal degrees, three decimals
    QString strLongitude;
    QString strCity;
    QString strState;
    QString strZip;
    QString strCountryKey;     // two letters, or "00" for the prompt
    QString strPassword;       // plain, as typed
};

// The local time of day and the UTC time of day of one moment.
struct SClockReading {
    QTime local;
    QTime utc;
};
using RegistrationClock = std::function<SClockReading()>;

// The system clock, read once for both times so they cannot straddle a minute.
SClockReading ReadSystemClock();

// The form text. Typed values and the password pair are URL-encoded, list
// positions are decimal, the country key goes as stored; the time-zone pair
// is local minus UTC, hour from hour and minute from minute.
QString BuildRegistrationForm(const SRegistrationData& data, const RegistrationClock& fnClock = ReadSystemClock);
