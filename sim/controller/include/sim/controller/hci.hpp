// HCI numbers the simulated controller and its scripted hosts share: packet
// indicators, opcodes, event codes, status codes, and small byte helpers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim::controller
{

using BdAddr = std::array<uint8_t, 6>; // as carried in HCI: least significant byte first

namespace h4
{
// Indicator byte in front of each packet on the H4 stream; it tells the reader how to frame the
// rest as a command, ACL data or an event.
constexpr uint8_t kCommand = 1;
constexpr uint8_t kAcl = 2;
constexpr uint8_t kEvent = 4;
} // namespace h4

namespace op
{
// Opcodes are the 16-bit value in a command header: the upper 6 bits are the group and the lower
// 10 bits the command within it, so 0x0406 is group 1, command 6.
constexpr uint16_t kDisconnect = 0x0406;
constexpr uint16_t kReadRemoteVersion = 0x041D;
constexpr uint16_t kSetEventMask = 0x0C01;
constexpr uint16_t kReset = 0x0C03;
constexpr uint16_t kReadTxPowerLevel = 0x0C2D;
constexpr uint16_t kSetEventMaskPage2 = 0x0C63;
constexpr uint16_t kReadAuthPayloadTimeout = 0x0C7B;
constexpr uint16_t kWriteAuthPayloadTimeout = 0x0C7C;
constexpr uint16_t kReadLocalVersion = 0x1001;
constexpr uint16_t kReadLocalCommands = 0x1002;
constexpr uint16_t kReadLocalFeatures = 0x1003;
constexpr uint16_t kReadBufferSize = 0x1005;
constexpr uint16_t kReadBdAddr = 0x1009;
constexpr uint16_t kReadRssi = 0x1405;
constexpr uint16_t kLeSetEventMask = 0x2001;
constexpr uint16_t kLeReadBufferSize = 0x2002;
constexpr uint16_t kLeReadLocalFeatures = 0x2003;
constexpr uint16_t kLeSetRandomAddr = 0x2005;
constexpr uint16_t kLeSetAdvParams = 0x2006;
constexpr uint16_t kLeReadAdvTxPower = 0x2007;
constexpr uint16_t kLeSetAdvData = 0x2008;
constexpr uint16_t kLeSetScanRspData = 0x2009;
constexpr uint16_t kLeSetAdvEnable = 0x200A;
constexpr uint16_t kLeSetScanParams = 0x200B;
constexpr uint16_t kLeSetScanEnable = 0x200C;
constexpr uint16_t kLeCreateConn = 0x200D;
constexpr uint16_t kLeCreateConnCancel = 0x200E;
constexpr uint16_t kLeReadWhiteListSize = 0x200F;
constexpr uint16_t kLeClearWhiteList = 0x2010;
constexpr uint16_t kLeAddWhiteList = 0x2011;
constexpr uint16_t kLeRemoveWhiteList = 0x2012;
constexpr uint16_t kLeConnUpdate = 0x2013;
constexpr uint16_t kLeSetHostChannelClass = 0x2014;
constexpr uint16_t kLeReadChannelMap = 0x2015;
constexpr uint16_t kLeReadRemoteFeatures = 0x2016;
constexpr uint16_t kLeEncrypt = 0x2017;
constexpr uint16_t kLeRand = 0x2018;
constexpr uint16_t kLeStartEncryption = 0x2019;
constexpr uint16_t kLeLtkReply = 0x201A;
constexpr uint16_t kLeLtkNegReply = 0x201B;
constexpr uint16_t kLeReadSupportedStates = 0x201C;
constexpr uint16_t kLeReceiverTest = 0x201D;
constexpr uint16_t kLeTransmitterTest = 0x201E;
constexpr uint16_t kLeTestEnd = 0x201F;
constexpr uint16_t kLeRemConnParamReply = 0x2020;
constexpr uint16_t kLeRemConnParamNegReply = 0x2021;
constexpr uint16_t kLeSetDataLength = 0x2022;
constexpr uint16_t kLeReadDefaultDataLength = 0x2023;
constexpr uint16_t kLeWriteDefaultDataLength = 0x2024;
constexpr uint16_t kLeReadLocalP256 = 0x2025;
constexpr uint16_t kLeGenerateDhKey = 0x2026;
constexpr uint16_t kLeAddResolvingList = 0x2027;
constexpr uint16_t kLeRemoveResolvingList = 0x2028;
constexpr uint16_t kLeClearResolvingList = 0x2029;
constexpr uint16_t kLeReadResolvingListSize = 0x202A;
constexpr uint16_t kLeReadPeerRpa = 0x202B;
constexpr uint16_t kLeReadLocalRpa = 0x202C;
constexpr uint16_t kLeSetAddrResEnable = 0x202D;
constexpr uint16_t kLeSetRpaTimeout = 0x202E;
constexpr uint16_t kLeReadMaxDataLength = 0x202F;
constexpr uint16_t kLeReadPhy = 0x2030;
constexpr uint16_t kLeSetDefaultPhy = 0x2031;
constexpr uint16_t kLeSetPrivacyMode = 0x204E;
// Shifts out the 10-bit command field and leaves the 6-bit group: 0x2006 gives 8, and any opcode
// in the vendor group gives kVendorOgf.
constexpr uint16_t ogf(uint16_t opcode)
{
    return opcode >> 10;
}
constexpr uint16_t kVendorOgf = 0x3F;
} // namespace op

namespace evt
{
// Event codes, carried in the first byte of an event packet's header.
constexpr uint8_t kDisconnectionComplete = 0x05;
constexpr uint8_t kEncryptionChange = 0x08;
constexpr uint8_t kReadRemoteVersionComplete = 0x0C;
constexpr uint8_t kCommandComplete = 0x0E;
constexpr uint8_t kCommandStatus = 0x0F;
constexpr uint8_t kHardwareError = 0x10;
constexpr uint8_t kNumCompletedPackets = 0x13;
constexpr uint8_t kDataBufferOverflow = 0x1A;
constexpr uint8_t kEncryptionKeyRefresh = 0x30;
constexpr uint8_t kLeMeta = 0x3E;
constexpr uint8_t kAuthPayloadTimeoutExpired = 0x57;
constexpr uint8_t kVendor = 0xFF;

// LE subevent codes reuse numbers from the event codes above (0x05 is both kDisconnectionComplete
// and kLeLtkRequest). They appear only as the first parameter byte of a kLeMeta event, so they are
// meant to be compared with that byte, not with the event code.
constexpr uint8_t kLeConnComplete = 0x01;
constexpr uint8_t kLeAdvReport = 0x02;
constexpr uint8_t kLeConnUpdateComplete = 0x03;
constexpr uint8_t kLeReadRemoteFeaturesComplete = 0x04;
constexpr uint8_t kLeLtkRequest = 0x05;
constexpr uint8_t kLeRemConnParamRequest = 0x06;
constexpr uint8_t kLeDataLengthChange = 0x07;
constexpr uint8_t kLeReadLocalP256Complete = 0x08;
constexpr uint8_t kLeGenerateDhKeyComplete = 0x09;
constexpr uint8_t kLeEnhancedConnComplete = 0x0A;
} // namespace evt

namespace status
{
// Status codes go in Command Status, as the first return parameter of Command Complete, and in the
// status field of completion events such as Connection Complete.
constexpr uint8_t kSuccess = 0x00;
constexpr uint8_t kUnknownCommand = 0x01;
constexpr uint8_t kUnknownConnection = 0x02;
constexpr uint8_t kHardwareFailure = 0x03;
constexpr uint8_t kAuthFailure = 0x05;
constexpr uint8_t kPinOrKeyMissing = 0x06;
constexpr uint8_t kMemoryExceeded = 0x07;
constexpr uint8_t kConnectionTimeout = 0x08;
constexpr uint8_t kCommandDisallowed = 0x0C;
constexpr uint8_t kInvalidParams = 0x12;
constexpr uint8_t kRemoteUserTerminated = 0x13;
constexpr uint8_t kLocalHostTerminated = 0x16;
constexpr uint8_t kUnsupportedRemoteFeature = 0x1A;
constexpr uint8_t kUnspecifiedError = 0x1F;
constexpr uint8_t kUnsupportedLlParam = 0x20;
constexpr uint8_t kLlResponseTimeout = 0x22;
constexpr uint8_t kLlProcedureCollision = 0x23;
constexpr uint8_t kInstantPassed = 0x28;
constexpr uint8_t kUnacceptableConnParams = 0x3B;
constexpr uint8_t kAdvertisingTimeout = 0x3C;
constexpr uint8_t kMicFailure = 0x3D;
constexpr uint8_t kConnFailedToEstablish = 0x3E;
} // namespace status

// Little-endian packet builder.
class Bytes
{
  public:
    // The bytes built so far; each writer appends to the end and returns *this, so calls can be
    // chained.
    std::vector<uint8_t> v;
    Bytes &u8(uint8_t x)
    {
        v.push_back(x);
        return *this;
    }
    // Writes the low byte first: u16(0x1234) appends 34 12.
    Bytes &u16(uint16_t x)
    {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
        return *this;
    }
    // Writes three bytes, low byte first. Bits above 23 are dropped, so u24(0x123456) and
    // u24(0xFF123456) both append 56 34 12.
    Bytes &u24(uint32_t x)
    {
        u16(static_cast<uint16_t>(x));
        return u8(static_cast<uint8_t>(x >> 16));
    }
    // Built from two u16 calls, so the whole value stays little-endian: u32(0x12345678) appends 78
    // 56 34 12.
    Bytes &u32(uint32_t x)
    {
        u16(static_cast<uint16_t>(x));
        return u16(static_cast<uint16_t>(x >> 16));
    }
    // Low word first: u64(0x0102030405060708) appends 08 07 06 05 04 03 02 01.
    Bytes &u64(uint64_t x)
    {
        u32(static_cast<uint32_t>(x));
        return u32(static_cast<uint32_t>(x >> 32));
    }
    // Appends a container's bytes in their stored order without reversing them. A BdAddr, already
    // least significant byte first, goes out as is; a crypto *Msb array must be reversed by the
    // caller first.
    template <typename C> Bytes &put(const C &c)
    {
        v.insert(v.end(), std::begin(c), std::end(c));
        return *this;
    }
    // Raw form of put; p must point at n readable bytes.
    Bytes &put(const uint8_t *p, std::size_t n)
    {
        v.insert(v.end(), p, p + n);
        return *this;
    }
};

// Little-endian readers that undo Bytes; p must have 2, 3, 4 or 8 readable bytes respectively. For
// example, le16 of 34 12 gives 0x1234.
inline uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t le24(const uint8_t *p)
{
    // p[2] is widened to 32 bits before the shift; bytes 56 34 12 give 0x123456.
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t le32(const uint8_t *p)
{
    // p[3] is widened before the 24-bit shift, so a top byte of 0x80 or more does not land in the
    // sign bit of an int.
    return le24(p) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t le64(const uint8_t *p)
{
    // Takes the low four bytes, then the high four shifted up by 32; the cast keeps that shift in
    // 64 bits.
    return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

} // namespace sim::controller
