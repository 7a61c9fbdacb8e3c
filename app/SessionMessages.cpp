/*
 * Shows the user the boxes for login results and for connection attempts that failed before the
 * server answered; each call shows at most one box.
 */
#include "SessionMessages.h"

#include "AmpPackets.h"
#include "MessageBox.h"
#include "ReportSystemError.h"
#include "StringTable.h"

#include <iterator>

void ShowLoginResultMessage(DWORD nCode)
{
    // One icon per result code, indexed by the code; codes 0 to 8 have a message, the string of
    // code n being IDS_RESULT_FIRST + n.
    static const UINT s_anIcons[] = {
        MB_ICONINFORMATION, MB_ICONINFORMATION, MB_ICONEXCLAMATION, MB_ICONINFORMATION, MB_ICONEXCLAMATION,
        MB_ICONEXCLAMATION, MB_ICONEXCLAMATION, MB_ICONEXCLAMATION, MB_ICONSTOP,
    };
    // A code beyond the table shows an empty box rather than reading past it.
    if (nCode >= std::size(s_anIcons)) {
        AfxMessageBox(QString(), MB_OK);
        return;
    }
    ShowMessageBox(LoadResString(IDS_RESULT_FIRST + nCode), MB_OK | s_anIcons[nCode]);
}

void ShowConnectFailureMessage(EAmpFailure failure, DWORD nSystemError, const QString& strDetail)
{
    // Each shown case displays one box; a failure value not listed here shows nothing.
    switch (failure) {
    case EAmpFailure::PsnTooLong:
        ShowMessageBox(PsnTooLongText(), MB_OK | MB_ICONWARNING);
        break;
    case EAmpFailure::CannotConnect:
        // The detail names why, a failed lookup of the server's name above all.
        if (strDetail.isEmpty())
            AfxMessageBox(LoadResString(IDS_UNABLE_TO_CONNECT), MB_OK);
        else
            AfxMessageBox(LoadResString(IDS_UNABLE_TO_CONNECT) + QLatin1Char('\n') + strDetail, MB_OK);
        break;
    case EAmpFailure::ConnectFailed: {
        const QString strPrefix = LoadResString(IDS_CONNECT_FAILED);
        ReportSystemError(nSystemError, &strPrefix);
        break;
    }
    case EAmpFailure::TlsFailed:
        // The detail is appended on its own line, after the same text ConnectFailed uses as its
        // prefix.
        ShowMessageBox(LoadResString(IDS_CONNECT_FAILED) + QLatin1Char('\n') + strDetail, MB_OK | MB_ICONSTOP);
        break;
    case EAmpFailure::CertificateRefused:
        ShowMessageBox(QStringLiteral("The push server could not be verified: %1.\nThe agent does not connect to it until this is mended.")
                           .arg(strDetail),
                       MB_OK | MB_ICONSTOP);
        break;
    }
}

QString PsnTooLongText()
{
    return QStringLiteral("The PSN is too long: it must not be more than %1 characters.").arg(AMP_MAX_PSN);
}
