// What the user is told of the server's refusals and of failed connects.
#include "SessionMessages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

// Each row calls ShowLoginResultMessage once and must get exactly one box with that text and MB_OK
// plus the row's icon. Codes 0 to 8 each have their own text, while 9 and 0xFFFFFFFF, beyond the
// known codes, expect an empty text with the exclamation icon.
TEST(SessionMessages, ResultMessagesAndIcons)
{
    // A row holds the result code, the UTF-8 text the box must show, and the icon flag expected
    // beside MB_OK.
    const struct {
        DWORD nCode;
        const char* pszText;
        UINT nIcon;
    } rows[] = {
        {0, "You are lucky!", MB_ICONINFORMATION},
        {1, "Server does not know the AMP version used by push agent.", MB_ICONINFORMATION},
        {2, "Invalid PSN and/or password.", MB_ICONEXCLAMATION},
        {3, "Server is overloaded, try later", MB_ICONINFORMATION},
        {4, "Incorrect login information.", MB_ICONEXCLAMATION},
        {5, "Push agent is unable to store so huge push data.", MB_ICONEXCLAMATION},
        {6, "Push agent does not know how to handle this push type.", MB_ICONEXCLAMATION},
        {7, "Something is wrong, try later.", MB_ICONEXCLAMATION},
        {8, "Catastrophical failure!", MB_ICONSTOP},
        // No icon named: the framework's box shows its exclamation icon.
        {9, "", MB_ICONEXCLAMATION},
        {0xFFFFFFFFu, "", MB_ICONEXCLAMATION},
    };
    // The recorder collects each message box call in m_calls, so the loop can read what would have
    // been shown.
    CMessageBoxRecorder boxes;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.nCode);
        // Cleared per row, so the size check of 1 counts only the box raised by this row's code.
        boxes.m_calls.clear();
        ShowLoginResultMessage(row.nCode);
        ASSERT_EQ(boxes.m_calls.size(), 1u);
        EXPECT_EQ(boxes.m_calls[0].strText, QString::fromUtf8(row.pszText));
        // The whole style word is compared, so a wrong button flag fails the row just as a wrong
        // icon does.
        EXPECT_EQ(boxes.m_calls[0].nType, UINT(MB_OK | row.nIcon));
    }
}

// The failure kind picks the wording and icon. A non-empty detail follows the CannotConnect text
// after a newline. With no detail, ConnectFailed shows the errno text and its hex value
// (ECONNREFUSED, 111, prints as 0x6F). With a detail, TlsFailed shows the detail instead, and
// CertificateRefused places it inside its own sentence.
TEST(SessionMessages, ConnectFailures)
{
    // A row holds the failure kind, the errno passed along, the detail text, and the text and full
    // style word the box must show.
    const struct {
        EAmpFailure failure;
        DWORD nError;
        const char* pszDetail;
        const char* pszText;
        UINT nType;
    } rows[] = {
        // The call names no icon; the framework's box adds its exclamation icon.
        {EAmpFailure::CannotConnect, 0, "", "Unable to connect. Please try to login later.", MB_OK | MB_ICONEXCLAMATION},
        {EAmpFailure::CannotConnect, 0, "Name or service not known",
         "Unable to connect. Please try to login later.\nName or service not known", MB_OK | MB_ICONEXCLAMATION},
        {EAmpFailure::ConnectFailed, ECONNREFUSED, "",
         "Connection to server could not be established because of the error:\nConnection refused (0x6F)", MB_OK | MB_ICONSTOP},
        {EAmpFailure::PsnTooLong, 0, "", "The PSN is too long: it must not be more than 16 characters.", MB_OK | MB_ICONWARNING},
        {EAmpFailure::TlsFailed, ECONNABORTED, "wrong version number",
         "Connection to server could not be established because of the error:\nwrong version number", MB_OK | MB_ICONSTOP},
        {EAmpFailure::CertificateRefused, EACCES, "certificate has expired",
         "The push server could not be verified: certificate has expired.\nThe agent does not connect to it until this is mended.",
         MB_OK | MB_ICONSTOP},
    };
    CMessageBoxRecorder boxes;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszText);
        boxes.m_calls.clear();
        // An empty detail string stands for a failure that came with no detail text.
        ShowConnectFailureMessage(row.failure, row.nError, QString::fromLatin1(row.pszDetail));
        ASSERT_EQ(boxes.m_calls.size(), 1u);
        EXPECT_EQ(boxes.m_calls[0].strText, QString::fromUtf8(row.pszText));
        EXPECT_EQ(boxes.m_calls[0].nType, row.nType);
    }
}
