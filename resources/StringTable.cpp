/*
 * Maps each string resource id to its English text through one hash table built on first use and
 * never changed afterwards. LoadResString is the only way in, and it answers an id the table lacks
 * with an empty string rather than an error. The ids have gaps, so code that adds an offset to the
 * start of a range reaches only the entries listed here.
 */
#include "StringTable.h"

#include <QHash>

namespace {
// A function-local static is initialised once, on the first call, and the language makes that
// initialisation safe against concurrent first calls; being const, the table is only read
// afterwards.
const QHash<UINT, QString>& Table()
{
    // Not every value is a message: 110 holds a font name and 118 a time format with %H and %M
    // fields. Ranges are read by offset: result code 3 reaches 134 + 3 = 137, the overload text.
    // 116, 117, 130 and 133 are absent and come back empty.
    static const QHash<UINT, QString> s_table = {
        {1, QStringLiteral("Tavelo Veda Vadod")},
        {108, QStringLiteral("Socket initialization failed.")},
        {109, QStringLiteral("Personal Subscriber Number Wizard")},
        {110, QStringLiteral("MS Sans Serif")},
        {111, QStringLiteral("The passwords do not match.")},
        {112, QStringLiteral("Unable to complete retrieval of PSN. Probably there is network or server failure. Please try later.")},
        {113, QStringLiteral("Settings")},
        {114, QStringLiteral("Connecting...")},
        {115, QStringLiteral("Not connected")},
        {118, QStringLiteral("%H:%M")},
        {119, QStringLiteral("Retrieval of PSN was aborted.")},
        {120, QStringLiteral("&Logout")},
        {121, QStringLiteral("&Login")},
        {122, QStringLiteral("Password was successfuly sent to you. Please check email soon.")},
        {123, QStringLiteral("Server is unable to send password. Please try later.")},
        {124, QStringLiteral("Please fill out all required fields with apropriate values.")},
        {125, QStringLiteral("Incorrect information entered.")},
        {126, QStringLiteral("Unable to unload password.")},
        {127, QStringLiteral("Unable to connect. Please try to login later.")},
        {128, QStringLiteral("Changing password failed. It must be that invalid password was entered.")},
        {129, QStringLiteral("Password was successfuly changed.")},
        {131, QStringLiteral("The Tavelo could not be launched because of this error:")},
        {132, QStringLiteral("Tavelo was not found on this computer.")},
        {134, QStringLiteral("You are lucky!")},
        {135, QStringLiteral("Server does not know the AMP version used by push agent.")},
        {136, QStringLiteral("Invalid PSN and/or password.")},
        {137, QStringLiteral("Server is overloaded, try later")},
        {138, QStringLiteral("Incorrect login information.")},
        {139, QStringLiteral("Push agent is unable to store so huge push data.")},
        {140, QStringLiteral("Push agent does not know how to handle this push type.")},
        {141, QStringLiteral("Something is wrong, try later.")},
        {142, QStringLiteral("Catastrophical failure!")},
        {143, QStringLiteral("Connection to server could not be established because of the error:")},
        {144, QStringLiteral("Finding host...")},
        {145, QStringLiteral("Host found.")},
        {146, QStringLiteral("Connecting to server")},
        {147, QStringLiteral("Connected to server")},
        {148, QStringLiteral("Sending request...")},
        {149, QStringLiteral("Request sent")},
        {150, QStringLiteral("Receiving response...")},
        {151, QStringLiteral("Response received")},
        {152, QStringLiteral("Closing connection...")},
        {153, QStringLiteral("Connection closed")},
        {154, QStringLiteral("Request complete")},
        {155, QStringLiteral("Redirected")},
        {156, QStringLiteral("Starting...")},
        {157, QStringLiteral("Finishing...")},
        {158, QStringLiteral("Password length must not be be more than 32 characters.")},
        {159, QStringLiteral("Password was successfuly changed.\nYour old password will be unloaded.")},
    };
    return s_table;
}
} // namespace

// QHash::value gives a default-constructed, hence empty, QString for a missing key, so an id such
// as 130 yields an empty string and no error.
QString LoadResString(UINT nId)
{
    return Table().value(nId);
}
