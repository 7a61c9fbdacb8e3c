/*
 * Checks the byte layout of each AMP packet the agent builds or parses: the 88-byte login, the
 * logout and acknowledgement, the login reply with its two floats, the logout reply and the
 * 268-byte push header. Each test builds a packet and compares it with bytes written out by hand,
 * usually as hex so that a mismatch shows which byte differs, and most also parse the packet back
 * to see every field return unchanged. Bytes is the one helper: it hands a QByteArray's data to
 * the parsers as the BYTE pointer they take.
 */
#include "AmpPackets.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The pointer aims into the array's own storage, so it is valid only while that array lives
// unchanged; every call here passes a named array or a temporary that lasts until the parse call
// has returned.
const BYTE* Bytes(const QByteArray& a) { return reinterpret_cast<const BYTE*>(a.constData()); }

} // namespace

TEST(AmpPackets, LoginWithLongestPsnKeepsPasswordAtItsOffset)
{
    // Sixteen characters fill the PSN field to the last byte before its NUL at offset 22, so this
    // is the case where the password must start exactly at 23 and not one byte later.
    const QByteArray psn("1234567890123456");
    const QByteArray password("SEbP9eHB7bDrqjn4XiU1rb/NLsyA1kiN1SFOZH56YHD=");
    const QByteArray packet = BuildAmpLogin(psn, password);

    // Built field by field: bytes 0 to 3 stay zero, byte 4 is 1, the PSN fills 6 to 21, its NUL
    // sits at 22, the 44-character password fills 23 to 66 and the rest up to 87 is zero.
    QByteArray expected(88, '\0');
    expected[4] = 1;
    expected.replace(6, 16, psn);
    expected.replace(23, 44, password);
    EXPECT_EQ(packet.toHex(), expected.toHex());
    EXPECT_EQ(packet[22], '\0'); // the PSN's NUL, right before the password
}

TEST(AmpPackets, LoginWithShortPsnIsZeroFilled)
{
    // Short values are padded with zeros to fixed fields: the PSN field runs 6 to 22 (17 bytes,
    // "42" and 15 zeros) and the password field 23 to 87 (65 bytes), so 6 + 17 + 65 = 88.
    const QByteArray packet = BuildAmpLogin("42", "pw");
    ASSERT_EQ(packet.size(), 88);
    EXPECT_EQ(packet.mid(0, 6), QByteArray::fromHex("000000000100"));
    EXPECT_EQ(packet.mid(6, 17), QByteArray("42") + QByteArray(15, '\0'));
    EXPECT_EQ(packet.mid(23, 65), QByteArray("pw") + QByteArray(63, '\0'));
}

TEST(AmpPackets, LogoutAndAckAreLittleEndian)
{
    // 0xA1B2C3D4 comes out as d4c3b2a1, lowest byte first, after a first field of 1; the
    // acknowledgement is 4 in its first field and zero in its second.
    EXPECT_EQ(BuildAmpLogout(0xA1B2C3D4u).toHex(), QByteArray("01000000d4c3b2a1"));
    EXPECT_EQ(BuildAmpAck().toHex(), QByteArray("0400000000000000"));
}

TEST(AmpPackets, LoginReplyFloatsPassBitForBit)
{
    // A NaN with a payload and a negative zero survive only a bit copy.
    const QByteArray reply = QByteArray::fromHex("00000000" "78563412" "4523c17f" "00000080");
    // Read little-endian, the latitude bytes give 0x7FC12345 and the longitude bytes 0x80000000;
    // FloatBits compares raw bits because a NaN never equals itself and -0.0 equals +0.0.
    const SAmpLoginReply parsed = ParseAmpLoginReply(Bytes(reply));
    EXPECT_EQ(parsed.nResult, 0);
    EXPECT_EQ(parsed.nSessionId, 0x12345678u);
    EXPECT_EQ(FloatBits(parsed.fLatitude), 0x7FC12345u);
    EXPECT_EQ(FloatBits(parsed.fLongitude), 0x80000000u);
    // Building from the parsed struct must give back the very same 16 bytes.
    EXPECT_EQ(BuildAmpLoginReply(parsed), reply);

    // 55.75 and -37.5 are exact in a float, so plain float equality is enough for this round trip.
    SAmpLoginReply position;
    position.nResult = -2;
    position.fLatitude = 55.75f;
    position.fLongitude = -37.5f;
    const SAmpLoginReply back = ParseAmpLoginReply(Bytes(BuildAmpLoginReply(position)));
    EXPECT_EQ(back.nResult, -2);
    EXPECT_EQ(back.fLatitude, 55.75f);
    EXPECT_EQ(back.fLongitude, -37.5f);
}

TEST(AmpPackets, LogoutReply)
{
    // The logout reply is a single 4-byte little-endian result: 05000000 reads as 5.
    EXPECT_EQ(ParseAmpLogoutReply(Bytes(QByteArray::fromHex("05000000"))), 5);
    EXPECT_EQ(BuildAmpLogoutReply(0).toHex(), QByteArray("00000000"));
}

TEST(AmpPackets, PushHeaderLayoutAndTitleLimits)
{
    // The first three fields are little-endian words (7, then the length 0x01020304 as 04030201,
    // then 9) and the title starts at offset 12; 12 + 256 title bytes = 268.
    const QByteArray header = BuildAmpPushHeader(7, 0x01020304u, 9, "News");
    ASSERT_EQ(header.size(), 268);
    EXPECT_EQ(header.left(16).toHex(), QByteArray("07000000" "04030201" "09000000" "4e657773"));
    const SAmpPushHeader parsed = ParseAmpPushHeader(Bytes(header));
    EXPECT_EQ(parsed.nLength, 0x01020304u);
    EXPECT_STREQ(parsed.pszTitle, "News");
    EXPECT_TRUE(parsed.bTitleTerminated);

    // A 300-byte title is cut to 255 so that its NUL still fits.
    const QByteArray longTitle(300, 'x');
    // The builder keeps 255 of the 300 characters so that byte 255 of the 256-byte title field can
    // hold the NUL.
    const QByteArray cutHeader = BuildAmpPushHeader(0, 0, 0, longTitle);
    const SAmpPushHeader cut = ParseAmpPushHeader(Bytes(cutHeader));
    EXPECT_TRUE(cut.bTitleTerminated);
    EXPECT_EQ(QByteArray(cut.pszTitle), longTitle.left(255));

    // Filling all 256 title bytes with 'y' leaves no NUL anywhere in the field, which the parser
    // must report through bTitleTerminated.
    QByteArray unterminated = header;
    unterminated.replace(12, 256, QByteArray(256, 'y'));
    EXPECT_FALSE(ParseAmpPushHeader(Bytes(unterminated)).bTitleTerminated);
}

TEST(AmpPackets, LoginParsesBack)
{
    // Parsing the built login recovers the type, version 1.0, and the PSN and password without
    // their zero padding.
    const SAmpLogin login = ParseAmpLogin(Bytes(BuildAmpLogin("1234567890123456", "secret")));
    EXPECT_EQ(login.nType, AMP_LOGIN);
    EXPECT_EQ(login.nVersionMajor, 1);
    EXPECT_EQ(login.nVersionMinor, 0);
    EXPECT_EQ(login.psn, QByteArray("1234567890123456"));
    EXPECT_EQ(login.password, QByteArray("secret"));
}
