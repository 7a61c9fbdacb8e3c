#pragma once
// Byte layouts of the AMP protocol, both directions. Every integer is 32-bit
// little-endian and the two position floats travel as their raw IEEE 754 bits;
// everything is encoded and decoded explicitly, never by casting structs.
#include "WinTypes.h"

#include <QByteArray>

// Packet types sent by the agent.
enum : DWORD {
    AMP_LOGIN = 0,
    AMP_LOGOUT = 1,
    AMP_PUSH_ACK = 4,
};

// The protocol version the agent speaks (bytes 4 and 5 of the login).
constexpr BYTE AMP_VERSION_MAJOR = 1;
constexpr BYTE AMP_VERSION_MINOR = 0;

// Fixed sizes of every message and text field.
enum : DWORD {
    AMP_LOGIN_SIZE = 88,
    AMP_LOGOUT_SIZE = 8,
    AMP_ACK_SIZE = 8,
    AMP_LOGIN_REPLY_SIZE = 16,
    AMP_LOGOUT_REPLY_SIZE = 4,
    AMP_PUSH_HEADER_SIZE = 268,
    AMP_LOGIN_PSN_OFFSET = 6,
    AMP_LOGIN_PSN_FIELD = 17,
    AMP_LOGIN_PASSWORD_OFFSET = 23,
    AMP_LOGIN_PASSWORD_FIELD = 65,
    AMP_PUSH_TITLE_OFFSET = 12,
    AMP_PUSH_TITLE_FIELD = 256,
};

// The longest PSN the login field holds (its NUL takes the 17th byte).
constexpr int AMP_MAX_PSN = AMP_LOGIN_PSN_FIELD - 1;

DWORD AmpGetDword(const BYTE* p);
void AmpPutDword(BYTE* p, DWORD nValue);
float AmpGetFloat(const BYTE* p);
void AmpPutFloat(BYTE* p, float fValue);

// Agent -> server. Text fields are cut to their field size less the NUL;
// the caller refuses a PSN that does not fit before it gets here.
QByteArray BuildAmpLogin(const QByteArray& psn, const QByteArray& scrambledPassword);
QByteArray BuildAmpLogout(DWORD nSessionId);
QByteArray BuildAmpAck();

struct SAmpLogin {
    DWORD nType = 0;
    BYTE nVersionMajor = 0;
    BYTE nVersionMinor = 0;
    QByteArray psn;      // up to the first NUL of its field
    QByteArray password; // likewise
};
// Reads an AMP_LOGIN_SIZE-byte login.
SAmpLogin ParseAmpLogin(const BYTE* p);

// Server -> agent.
struct SAmpLoginReply {
    LONG nResult = 0;
    DWORD nSessionId = 0;
    float fLatitude = 0.0f;
    float fLongitude = 0.0f;
};
SAmpLoginReply ParseAmpLoginReply(const BYTE* p);
QByteArray BuildAmpLoginReply(const SAmpLoginReply& reply);

LONG ParseAmpLogoutReply(const BYTE* p);
QByteArray BuildAmpLogoutReply(LONG nResult);

struct SAmpPushHeader {
    DWORD nField0 = 0;      // not interpreted by the agent
    DWORD nLength = 0;      // body length
    DWORD nField8 = 0;      // not interpreted by the agent
    const char* pszTitle = nullptr; // points into the parsed header
    bool bTitleTerminated = false;  // a NUL lies within the 256 title bytes
};
SAmpPushHeader ParseAmpPushHeader(const BYTE* p);
// The title is cut to 255 bytes so that its NUL always fits.
QByteArray BuildAmpPushHeader(DWORD nField0, DWORD nLength, DWORD nField8, const QByteArray& title);
