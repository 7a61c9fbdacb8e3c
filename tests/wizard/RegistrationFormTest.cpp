// The registration form as the personal registration service receives it:
// byte for byte, with a fixed clock.
#include "RegistrationForm.h"

#include <gtest/gtest.h>

namespace {

// Each call of the returned clock gives the same reading. The lambda captures the four values by
// copy, so it stays valid after FixedClock returns.
RegistrationClock FixedClock(int nLocalHour, int nLocalMinute, int nUtcHour, int nUtcMinute)
{
    // The local time comes first and UTC second. The form's gmt_diff pairs are local minus UTC, so
    // 14:20 against 11:20 gives hour 3 and minute 0.
    return [=] { return SClockReading {QTime(nLocalHour, nLocalMinute), QTime(nUtcHour, nUtcMinute)}; };
}

// Anna Maria Smith at 55°45' north, 37°30' west, the third gender entry,
// the occupation and country prompts, nothing else typed.
SRegistrationData AnnaMaria()
{
    // Age, city, state and zip stay at their defaults. The example form shows them as bare pairs
    // such as "age=&".
    SRegistrationData data;
    data.strFirstName = QStringLiteral("Anna Maria");
    data.strLastName = QStringLiteral("Smith");
    data.strEmail = QStringLiteral("anna@example.net");
    data.nGender = 2;
    data.nOccupation = 0;
    // The coordinates are text and reach the form unchanged, sign and three decimals included.
    data.strLatitude = QStringLiteral("55.750");
    data.strLongitude = QStringLiteral("-37.500");
    data.strCountryKey = QStringLiteral("00");
    data.strPassword = QStringLiteral("abc");
    return data;
}

// The value of one pair of a form.
QString Pair(const QString& strForm, const QString& strKey)
{
    // Appending "=" to the key keeps it from matching a longer key that begins with it. The value
    // is returned still escaped, as the form carries it.
    for (const QString& strPair : strForm.split(QLatin1Char('&'))) {
        if (strPair.startsWith(strKey + QLatin1Char('=')))
            return strPair.mid(strKey.size() + 1);
    }
    // A missing key gives "<missing>" instead of an empty value. Otherwise it could not be told
    // apart from a present but empty pair such as "age=".
    return QStringLiteral("<missing>");
}

} // namespace

// The whole form is checked in order. Spaces become %20 and "@" becomes %40, and the untyped
// fields are bare "key=" pairs. The 14:20 local and 11:20 UTC clock yields
// "gmt_diff_hour=3&gmt_diff_min=0" at the end.
TEST(RegistrationForm, ExampleFormByteForByte)
{
    // "abc" scrambles to SEpI2gRH3iTmgpq3NmH1qj/MUrjI9gdA4ZHVNW82AZQ= (the
    // scrambler's worked example): its "/" and "=" arrive escaped.
    EXPECT_EQ(BuildRegistrationForm(AnnaMaria(), FixedClock(14, 20, 11, 20)).toStdString(),
              "first_name=Anna%20Maria&last_name=Smith&email=anna%40example.net&age=&gender=2&occupation=0"
              "&latitude=55.750&longitude=-37.500&city=&state=&zip=&country=00"
              "&password=SEyX8cXS5uPdzah3SfR3ye%2FMUrjI9gdA4ZHVNW82AZQ%3D&plain_password=abc"
              "&gmt_diff_hour=3&gmt_diff_min=0");
}

// Hours and minutes are subtracted separately, with no borrowing and no day wrap. For example,
// 10:15 local against 4:45 UTC gives 10-4=6 and 15-45=-30, not 5 and 30. Likewise 1:30 against
// 22:30 gives -21 rather than 3.
TEST(RegistrationForm, TimeZonePairSubtractsFieldByField)
{
    struct SCase {
        int nLocalHour, nLocalMinute, nUtcHour, nUtcMinute;
        const char* pszHour;
        const char* pszMinute;
    };
    const SCase cases[] = {
        {14, 20, 11, 20, "3", "0"},
        {10, 15, 4, 45, "6", "-30"},
        {1, 30, 22, 30, "-21", "0"}, // UTC still on the previous day
        {8, 0, 13, 0, "-5", "0"},
        {0, 0, 23, 59, "-23", "-59"},
        {23, 59, 0, 0, "23", "59"},
    };
    for (const SCase& c : cases) {
        const QString strForm =
            BuildRegistrationForm(AnnaMaria(), FixedClock(c.nLocalHour, c.nLocalMinute, c.nUtcHour, c.nUtcMinute));
        // strCase names the failing row by its clock so that one loop can check all of them.
        const std::string strCase = QStringLiteral("%1:%2 local, %3:%4 UTC")
                                        .arg(c.nLocalHour)
                                        .arg(c.nLocalMinute)
                                        .arg(c.nUtcHour)
                                        .arg(c.nUtcMinute)
                                        .toStdString();
        EXPECT_EQ(Pair(strForm, QStringLiteral("gmt_diff_hour")).toStdString(), c.pszHour) << strCase;
        EXPECT_EQ(Pair(strForm, QStringLiteral("gmt_diff_min")).toStdString(), c.pszMinute) << strCase;
        // This check also requires that the two offset pairs are the last of the form, hour before
        // minute.
        EXPECT_TRUE(strForm.endsWith(QStringLiteral("&gmt_diff_hour=%1&gmt_diff_min=%2")
                                         .arg(QLatin1String(c.pszHour), QLatin1String(c.pszMinute))))
            << strCase;
    }
}

TEST(RegistrationForm, TypedValuesAreEscapedAsUtf8AndTheCountryKeyIsNot)
{
    SRegistrationData data = AnnaMaria();
    data.strFirstName = QStringLiteral("Zoë");
    data.strLastName = QStringLiteral("O'Brien-Smith & Sons");
    data.strEmail = QStringLiteral("zoe+news@example.net");
    data.strAge = QStringLiteral("42");
    data.strCity = QStringLiteral("São Paulo");
    data.strState = QStringLiteral("SP");
    data.strZip = QStringLiteral("01000-000");
    data.strLatitude = QStringLiteral("-23.550");
    data.strLongitude = QStringLiteral("0.000");
    data.strCountryKey = QStringLiteral("BR");
    // Out-of-range choices still go through as plain decimals: -1 for gender and 17 for
    // occupation.
    data.nGender = -1;
    data.nOccupation = 17;
    // 9:00 local against 12:00 UTC gives hour -3 and minute 0.
    const QString strForm = BuildRegistrationForm(data, FixedClock(9, 0, 12, 0));

    struct SExpected {
        const char* pszKey;
        const char* pszValue;
    };
    // Typed text is escaped as UTF-8 bytes, so "ë" becomes %C3%AB and "ã" becomes %C3%A3. Letters,
    // digits, "-", "." and "'" stay as they are. Space, "&", "+" and "@" are escaped. The country
    // key BR and the coordinates arrive untouched.
    const SExpected expected[] = {
        {"first_name", "Zo%C3%AB"},
        {"last_name", "O'Brien-Smith%20%26%20Sons"},
        {"email", "zoe%2Bnews%40example.net"},
        {"age", "42"},
        {"gender", "-1"},
        {"occupation", "17"},
        {"latitude", "-23.550"},
        {"longitude", "0.000"},
        {"city", "S%C3%A3o%20Paulo"},
        {"state", "SP"},
        {"zip", "01000-000"},
        {"country", "BR"},
        {"gmt_diff_hour", "-3"},
        {"gmt_diff_min", "0"},
    };
    for (const SExpected& e : expected)
        EXPECT_EQ(Pair(strForm, QLatin1String(e.pszKey)).toStdString(), e.pszValue) << e.pszKey;
    // The form splits into 16 pieces on "&". That count shows the "&" inside the last name was
    // escaped instead of opening an extra pair.
    EXPECT_EQ(strForm.split(QLatin1Char('&')).size(), 16) << strForm.toStdString();
}

TEST(RegistrationForm, PasswordPairsCarryTheScrambledAndThePlainFormEscaped)
{
    struct SCase {
        const char* pszPassword;
        const char* pszScrambled; // the scrambled text, escaped
        const char* pszPlain;
    };
    // Each row gives the password, its scrambled text after escaping, and the plain password after
    // escaping. The comment above a row is the scrambled text before escaping, so only "+", "/"
    // and "=" differ.
    const SCase cases[] = {
        // LDs+Lj4urCCNCg/87GOblyEvqIjO3jilrKJB0+2EYPw=
        {"secret", "LDs%2BLj4urCCNCg%2F87GOblyEvqIjO3jilrKJB0%2B2EYPw%3D", "secret"},
        // RndHRhJEX0NaFBMAHQMNFW2WXTvhBq7QSF3YLe+FaUA=
        {"p@ss word+/=", "RndHRhJEX0NaFBMAHQMNFW2WXTvhBq7QSF3YLe%2BFaUA%3D", "p%40ss%20word%2B%2F%3D"},
    };
    for (const SCase& c : cases) {
        SRegistrationData data = AnnaMaria();
        data.strPassword = QString::fromLatin1(c.pszPassword);
        const QString strForm = BuildRegistrationForm(data, FixedClock(12, 0, 12, 0));
        // The two password pairs must sit between country and gmt_diff_hour. The 12:00 against
        // 12:00 clock fixes the hour at 0.
        EXPECT_TRUE(strForm.contains(QStringLiteral("&country=00&password=%1&plain_password=%2&gmt_diff_hour=0")
                                         .arg(QLatin1String(c.pszScrambled), QLatin1String(c.pszPlain))))
            << strForm.toStdString();
    }
}
