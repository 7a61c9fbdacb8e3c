#pragma once
// One blocking HTML-form exchange over HTTP(S): a POST (or a GET) with the caller's
// header line and body, the reply read up to a limit. Progress is reported
// with the status codes and failures with the error numbers the account
// services were written against.
#include "WinTypes.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Progress stages, raised on the calling thread in this order (stages that do
// not happen are left out): 60, 10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 100, 70.
// Redirects are not followed (110 is never raised): a 3xx reply is a failure.
enum : DWORD {
    INTERNET_STATUS_RESOLVING_NAME = 10,
    INTERNET_STATUS_NAME_RESOLVED = 11,
    INTERNET_STATUS_CONNECTING_TO_SERVER = 20,
    INTERNET_STATUS_CONNECTED_TO_SERVER = 21,
    INTERNET_STATUS_SENDING_REQUEST = 30,
    INTERNET_STATUS_REQUEST_SENT = 31,
    INTERNET_STATUS_RECEIVING_RESPONSE = 40,
    INTERNET_STATUS_RESPONSE_RECEIVED = 41,
    INTERNET_STATUS_CLOSING_CONNECTION = 50,
    INTERNET_STATUS_CONNECTION_CLOSED = 51,
    INTERNET_STATUS_HANDLE_CREATED = 60,
    INTERNET_STATUS_HANDLE_CLOSING = 70,
    INTERNET_STATUS_REQUEST_COMPLETE = 100,
    INTERNET_STATUS_REDIRECT = 110,
};

// Error numbers of the common failures; any other transport failure carries
// the libcurl code (below 100), a reply whose status is not 2xx the status.
enum : DWORD {
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_OPERATION_CANCELLED = 12017, // the abort check said stop
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
    ERROR_INTERNET_CONNECTION_ABORTED = 12030,
    ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152,
};

// How the proxy is chosen.
enum : DWORD {
    INTERNET_OPEN_TYPE_PRECONFIG = 0, // the environment's (http_proxy, https_proxy, no_proxy, ...)
    INTERNET_OPEN_TYPE_DIRECT = 1,    // never a proxy
    INTERNET_OPEN_TYPE_PROXY = 3,     // strProxyName, except for the hosts of strProxyBypass
};

// Session flag: nothing of an exchange is kept (there is no cache here at all).
enum : DWORD { INTERNET_FLAG_DONT_CACHE = 0x04000000 };

constexpr const char* FORM_CONTENT_TYPE_HEADER = "Content-Type: application/x-www-form-urlencoded";

struct SHttpFormRequest {
    QString strScheme = QStringLiteral("http"); // "http" or "https"
    QString strServer;                          // host name or address (IPv6 without brackets)
    quint16 nPort = 0;                          // 0: the scheme's default
    QString strObject = QStringLiteral("/");    // path and query
    // Header lines sent as given; several are separated by "\r\n".
    QByteArray headers = FORM_CONTENT_TYPE_HEADER;
    QByteArray body;                            // sent as it is, nothing appended
    bool bGet = false;                          // a GET instead of the POST; no body is sent
    QString strUserAgent;
    // Bytes of the reply body to keep; reading stops once they have arrived. -1: all.
    qint64 nMaxRead = -1;
    int nConnectTimeoutMs = 30000;              // name lookup and connection (TLS included)
    int nStallTimeoutMs = 60000;                // longest time without a byte moving either way
    int nTotalTimeoutMs = 120000;               // longest time of the whole exchange, however it trickles
    DWORD nAccessType = INTERNET_OPEN_TYPE_PRECONFIG;
    QString strProxyName;                       // INTERNET_OPEN_TYPE_PROXY: "host:port"
    QString strProxyBypass;                     // INTERNET_OPEN_TYPE_PROXY: hosts separated by ',', ';' or blanks
    QString strCaFile;                          // https: PEM authorities to trust instead of the system's
    // Receives each progress stage; called on the thread that runs the exchange.
    std::function<void(DWORD nStatus)> fnStatus;
    // Asked at least every 100 ms while the exchange runs; true ends it at once
    // as aborted. May read flags that another thread sets.
    std::function<bool()> fnAborted;
};

struct SHttpFormResult {
    // TRUE when a reply with a 2xx status arrived (up to nMaxRead bytes of it).
    BOOL bSuccess = FALSE;
    // TRUE when fnAborted ended the exchange (nError is then
    // ERROR_INTERNET_OPERATION_CANCELLED); an abort is never reported as a timeout.
    BOOL bAborted = FALSE;
    long nHttpStatus = 0;   // status of the final reply; 0 when none arrived
    QByteArray reply;       // the body read, also when the status is not 2xx
    QByteArray contentType; // the reply's Content-Type as sent; empty when it had none
    QString strLocation;    // a 3xx reply: where it points, resolved against the request's URL
    DWORD nError = 0;       // 0 on success; see the error numbers above
    QString strError;       // libcurl's text for a transport failure; the status line for a non-2xx reply
};

// Carries out one exchange and blocks until it has ended. Never throws.
// Safe to call from any thread, several at a time.
SHttpFormResult HttpFormPost(const SHttpFormRequest& request);
