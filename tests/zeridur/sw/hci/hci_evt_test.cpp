// Event parser: every event of the parse table with its record, the same
// events cut short (no record, never read past: the packets here are heap
// buffers of their exact size, so the address sanitizer catches any read
// beyond them), the advertising-report walkers, and the side effects on the
// core and the command window.
#include "hci_test_support.hpp"

#include <cstring>
#include <functional>
#include <memory>

#include "hci_cmd.h"

using namespace hcitest;

namespace
{

// Runs the parser on an event packet (code, length, parameters) held in a
// heap buffer of exactly its size.
void process(const Bytes &packet)
{
    // Copies the packet into a heap buffer of exactly its size, which is freed when the parser
    // returns.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[packet.size()]);
    std::memcpy(buf.get(), packet.data(), packet.size());
    hciEvtProcessMsg(buf.get());
}

// Puts the event code and a one-byte parameter length in front of params. For example,
// packet(0x10, {0x2A}) gives 10 01 2A. The length is cast to 8 bits.
Bytes packet(uint8_t code, const Bytes &params)
{
    return cat({{code, static_cast<uint8_t>(params.size())}, params});
}

// Command Complete parameters: a packet count of 1, the opcode little-endian, then the return
// bytes. For example, cc(0x2018, {0x00}) gives 01 18 20 00.
Bytes cc(uint16_t opcode, const Bytes &ret)
{
    return cat({{0x01}, le16(opcode), ret});
}

// LE Meta parameters: the subevent byte followed by that subevent's parameters.
Bytes le(uint8_t sub, const Bytes &params)
{
    return cat({{sub}, params});
}

const Bytes kAddrA = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
const Bytes kAddrB = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
const Bytes kAddrC = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};

// Consecutive byte values from first. seq(0x61, 8) gives 61 through 68, wrapping past 0xFF.
Bytes seq(uint8_t first, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
    {
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}

// Compares b.size() bytes at p, so p must have at least that many.
bool same(const uint8_t *p, const Bytes &b)
{
    return std::memcmp(p, b.data(), b.size()) == 0;
}

// One test vector per callback code. params is the whole event parameter block, and params.size()
// - prefix is the record layout's length that the parser's table must agree with.
struct Entry
{
    const char *name;
    uint8_t evtCode;
    Bytes params;  // exactly the bytes the record's layout needs
    size_t prefix; // bytes that select the record (CC: count and opcode; LE: subevent)
    uint8_t code;  // callback code
    Dest dest;
    uint16_t hdrParam;
    uint8_t hdrStatus;
    // Optional extra checks on the delivered record. It is null where the header fields say
    // everything.
    std::function<void(const hciEvt_t &)> check;
};

// Each row builds its event from the helpers above. The code field is the key that the coverage
// test compares with the parser table.
std::vector<Entry> table()
{
    return {
        {"LE Connection Complete", 0x3E,
         le(0x01, cat({{0x00},
                       le16(0x0041),
                       {0x01, 0x01},
                       kAddrA,
                       le16(0x0028),
                       le16(0x0003),
                       le16(0x01F4),
                       {0x05}})),
         1, 1, Dest::Evt, 0x0041, 0x00,
         [](const hciEvt_t &e)
         {
             // Signed bytes come back as negatives in rows below, for example 0xC4 as rssi -60 and
             // 0xF8 as power -8.
             const hciLeConnCmplEvt_t &r = e.leConnCmpl;
             EXPECT_EQ(0x0041, r.handle);
             EXPECT_EQ(1, r.role);
             EXPECT_EQ(1, r.addrType);
             EXPECT_TRUE(same(r.peerAddr, kAddrA));
             EXPECT_EQ(0x0028, r.connInterval);
             EXPECT_EQ(3, r.connLatency);
             EXPECT_EQ(0x01F4, r.supTimeout);
             EXPECT_EQ(5, r.clockAccuracy);
             // The legacy subevent has no RPA fields, so both come out as six zero bytes.
             EXPECT_TRUE(same(r.localRpa, Bytes(6, 0)));
             EXPECT_TRUE(same(r.peerRpa, Bytes(6, 0)));
         }},
        {"LE Enhanced Connection Complete", 0x3E,
         le(0x0A, cat({{0x00},
                       le16(0x0042),
                       {0x00, 0x03},
                       kAddrA,
                       kAddrB,
                       kAddrC,
                       le16(0x0018),
                       le16(0x0001),
                       le16(0x0C80),
                       {0x02}})),
         1, 2, Dest::Evt, 0x0042, 0x00,
         [](const hciEvt_t &e)
         {
             const hciLeConnCmplEvt_t &r = e.leConnCmpl;
             EXPECT_EQ(0, r.role);
             EXPECT_EQ(3, r.addrType);
             EXPECT_TRUE(same(r.peerAddr, kAddrA));
             EXPECT_TRUE(same(r.localRpa, kAddrB));
             EXPECT_TRUE(same(r.peerRpa, kAddrC));
             EXPECT_EQ(0x0018, r.connInterval);
             EXPECT_EQ(1, r.connLatency);
             EXPECT_EQ(0x0C80, r.supTimeout);
             EXPECT_EQ(2, r.clockAccuracy);
         }},
        {"Disconnection Complete", 0x05, cat({{0x00}, le16(0x0043), {0x13}}), 0, 3, Dest::Evt,
         0x0043, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(0x0043, e.disconnectCmpl.handle);
             EXPECT_EQ(0x13, e.disconnectCmpl.reason);
         }},
        {"LE Connection Update Complete", 0x3E,
         le(0x03, cat({{0x00}, le16(0x0044), le16(0x0050), le16(0x0004), le16(0x0258)})), 1, 4,
         Dest::Evt, 0x0044, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(0x0050, e.leConnUpdateCmpl.connInterval);
             EXPECT_EQ(4, e.leConnUpdateCmpl.connLatency);
             EXPECT_EQ(0x0258, e.leConnUpdateCmpl.supTimeout);
         }},
        {"CC LE Create Connection Cancel", 0x0E, cc(0x200E, {0x0C}), 3, 5, Dest::Evt, 0, 0x0C,
         [](const hciEvt_t &e) { EXPECT_EQ(0x0C, e.leCreateConnCancelCmdCmpl.status); }},
        {"CC Read RSSI", 0x0E, cc(0x1405, cat({{0x00}, le16(0x0045), {0xC4}})), 3, 7, Dest::Evt,
         0x0045, 0, [](const hciEvt_t &e) { EXPECT_EQ(-60, e.readRssiCmdCmpl.rssi); }},
        {"CC LE Read Channel Map", 0x0E,
         cc(0x2015, cat({{0x00}, le16(0x0046), {0xFF, 0xFE, 0xFD, 0xFC, 0x1F}})), 3, 8, Dest::Evt,
         0x0046, 0,
         [](const hciEvt_t &e) {
             EXPECT_TRUE(same(e.readChanMapCmdCmpl.chanMap, {0xFF, 0xFE, 0xFD, 0xFC, 0x1F}));
         }},
        {"CC Read Transmit Power Level", 0x0E, cc(0x0C2D, {0x00, 0x47, 0x01, 0xF8}), 3, 9,
         Dest::Evt, 0x0047, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(0x47, e.readTxPwrLvlCmdCmpl.handle); // the high byte is skipped
             EXPECT_EQ(-8, e.readTxPwrLvlCmdCmpl.pwrLvl);
         }},
        {"Read Remote Version Information Complete", 0x0C,
         cat({{0x00}, le16(0x0048), {0x09}, le16(0x025A), le16(0x1234)}), 0, 10, Dest::Evt, 0x0048,
         0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(9, e.readRemoteVerInfoCmpl.version);
             EXPECT_EQ(0x025A, e.readRemoteVerInfoCmpl.mfrName);
             EXPECT_EQ(0x1234, e.readRemoteVerInfoCmpl.subversion);
         }},
        {"LE Read Remote Features Complete", 0x3E,
         le(0x04, cat({{0x00}, le16(0x0049), seq(0x61, 8)})), 1, 11, Dest::Evt, 0x0049, 0,
         [](const hciEvt_t &e)
         { EXPECT_TRUE(same(e.leReadRemoteFeatCmpl.features, seq(0x61, 8))); }},
        {"CC LE LTK Request Reply", 0x0E, cc(0x201A, cat({{0x00}, le16(0x004A)})), 3, 12, Dest::Evt,
         0x004A, 0, [](const hciEvt_t &e) { EXPECT_EQ(0x004A, e.leLtkReqReplCmdCmpl.handle); }},
        {"CC LE LTK Request Negative Reply", 0x0E, cc(0x201B, cat({{0x02}, le16(0x004B)})), 3, 13,
         Dest::Evt, 0x004B, 0x02,
         [](const hciEvt_t &e) { EXPECT_EQ(0x004B, e.leLtkReqNegReplCmdCmpl.handle); }},
        {"Encryption Key Refresh Complete", 0x30, cat({{0x00}, le16(0x004C)}), 0, 14, Dest::Evt,
         0x004C, 0, [](const hciEvt_t &e) { EXPECT_EQ(0x004C, e.encKeyRefreshCmpl.handle); }},
        {"Encryption Change", 0x08, cat({{0x00}, le16(0x004D), {0x01}}), 0, 15, Dest::Evt, 0x004D,
         0, [](const hciEvt_t &e) { EXPECT_EQ(1, e.encChange.enabled); }},
        {"LE LTK Request", 0x3E, le(0x05, cat({le16(0x004E), seq(0x71, 8), le16(0xBEEF)})), 1, 16,
         Dest::Evt, 0x004E, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_TRUE(same(e.leLtkReq.randNum, seq(0x71, 8)));
             EXPECT_EQ(0xBEEF, e.leLtkReq.encDiversifier);
         }},
        {"CC vendor specific", 0x0E, cc(0xFC26, {0x00}), 3, 18, Dest::Evt, 0, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(0xFC26, e.vendorSpecCmdCmpl.opcode);
             // cc(0xFC26, {0x00}) carries only a status, so the whole parameter area of the record
             // is zero.
             EXPECT_TRUE(same(e.vendorSpecCmdCmpl.param, Bytes(HCI_VS_PARAM_LEN, 0)));
         }},
        {"CC LE Transmitter Test refused", 0x0E, cc(0x201E, {0x0C}), 3, 58, Dest::Evt, 0, 0x0C,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(0x201E, e.leTestCmdCmpl.opcode);
             EXPECT_EQ(0, e.leTestCmdCmpl.numPackets);
         }},
        {"Vendor specific event",
         0xFF,
         {0x01, 0x02, 0x03},
         0,
         19,
         Dest::Evt,
         0,
         0,
         [](const hciEvt_t &e) {
             // Three event bytes are copied, and the fourth record byte, not in the event, reads
             // as zero.
             EXPECT_TRUE(same(e.vendorSpec.param, {0x01, 0x02, 0x03, 0x00}));
         }},
        {"Hardware Error",
         0x10,
         {0x2A},
         0,
         20,
         Dest::Evt,
         0,
         0,
         [](const hciEvt_t &e) { EXPECT_EQ(0x2A, e.hwError.code); }},
        {"CC LE Add Device To Resolving List", 0x0E, cc(0x2027, {0x07}), 3, 21, Dest::Evt, 0, 0x07,
         nullptr},
        {"CC LE Remove Device From Resolving List", 0x0E, cc(0x2028, {0x02}), 3, 22, Dest::Evt, 0,
         0x02, nullptr},
        {"CC LE Clear Resolving List", 0x0E, cc(0x2029, {0x00}), 3, 23, Dest::Evt, 0, 0, nullptr},
        {"CC LE Read Peer Resolvable Address", 0x0E, cc(0x202B, cat({{0x00}, kAddrB})), 3, 24,
         Dest::Evt, 0, 0,
         [](const hciEvt_t &e) { EXPECT_TRUE(same(e.leReadPeerResAddrCmdCmpl.peerRpa, kAddrB)); }},
        {"CC LE Read Local Resolvable Address", 0x0E, cc(0x202C, cat({{0x00}, kAddrC})), 3, 25,
         Dest::Evt, 0, 0,
         [](const hciEvt_t &e)
         { EXPECT_TRUE(same(e.leReadLocalResAddrCmdCmpl.localRpa, kAddrC)); }},
        {"CC LE Set Address Resolution Enable", 0x0E, cc(0x202D, {0x0C}), 3, 26, Dest::Evt, 0, 0x0C,
         nullptr},
        {"CC LE Encrypt", 0x0E, cc(0x2017, cat({{0x00}, seq(0x01, 16)})), 3, 27, Dest::Sec, 0, 0,
         [](const hciEvt_t &e) { EXPECT_TRUE(same(e.leEncryptCmdCmpl.data, seq(0x01, 16))); }},
        {"CC LE Rand", 0x0E, cc(0x2018, cat({{0x00}, seq(0x51, 8)})), 3, 28, Dest::Sec, 0, 0,
         [](const hciEvt_t &e) { EXPECT_TRUE(same(e.leRandCmdCmpl.randNum, seq(0x51, 8))); }},
        {"CC LE Remote Connection Parameter Request Reply", 0x0E,
         cc(0x2020, cat({{0x00}, le16(0x004F)})), 3, 29, Dest::Evt, 0x004F, 0, nullptr},
        {"CC LE Remote Connection Parameter Request Negative Reply", 0x0E,
         cc(0x2021, cat({{0x00}, le16(0x0050)})), 3, 30, Dest::Evt, 0x0050, 0, nullptr},
        {"CC LE Read Suggested Default Data Length", 0x0E,
         cc(0x2023, cat({{0x00}, le16(0x00FB), le16(0x0848)})), 3, 31, Dest::Evt, 0, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(0x00FB, e.leReadDefDataLenCmdCmpl.suggestedMaxTxOctets);
             EXPECT_EQ(0x0848, e.leReadDefDataLenCmdCmpl.suggestedMaxTxTime);
         }},
        {"CC LE Write Suggested Default Data Length", 0x0E, cc(0x2024, {0x00}), 3, 32, Dest::Evt, 0,
         0, nullptr},
        {"CC LE Set Data Length", 0x0E, cc(0x2022, cat({{0x00}, le16(0x0051)})), 3, 33, Dest::Evt,
         0x0051, 0, nullptr},
        {"CC LE Read Maximum Data Length", 0x0E,
         cc(0x202F, cat({{0x00}, le16(0x00FB), le16(0x0848), le16(0x00FA), le16(0x0847)})), 3, 34,
         Dest::Evt, 0, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(0x00FB, e.leReadMaxDataLenCmdCmpl.supportedMaxTxOctets);
             EXPECT_EQ(0x0848, e.leReadMaxDataLenCmdCmpl.supportedMaxTxTime);
             EXPECT_EQ(0x00FA, e.leReadMaxDataLenCmdCmpl.supportedMaxRxOctets);
             EXPECT_EQ(0x0847, e.leReadMaxDataLenCmdCmpl.supportedMaxRxTime);
         }},
        {"LE Remote Connection Parameter Request", 0x3E,
         le(0x06, cat({le16(0x0052), le16(0x0006), le16(0x0C80), le16(0x0010), le16(0x0200)})), 1,
         35, Dest::Evt, 0x0052, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(0x0006, e.leRemConnParamReq.intervalMin);
             EXPECT_EQ(0x0C80, e.leRemConnParamReq.intervalMax);
             EXPECT_EQ(0x0010, e.leRemConnParamReq.latency);
             EXPECT_EQ(0x0200, e.leRemConnParamReq.timeout);
         }},
        {"LE Data Length Change", 0x3E,
         le(0x07, cat({le16(0x0053), le16(0x00FB), le16(0x0848), le16(0x001B), le16(0x0148)})), 1,
         36, Dest::Evt, 0x0053, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(0x00FB, e.leDataLenChange.maxTxOctets);
             EXPECT_EQ(0x0848, e.leDataLenChange.maxTxTime);
             EXPECT_EQ(0x001B, e.leDataLenChange.maxRxOctets);
             EXPECT_EQ(0x0148, e.leDataLenChange.maxRxTime);
         }},
        {"LE Read Local P-256 Public Key Complete", 0x3E, le(0x08, cat({{0x00}, seq(0x80, 64)})), 1,
         37, Dest::Sec, 0, 0,
         [](const hciEvt_t &e) { EXPECT_TRUE(same(e.leP256.key, seq(0x80, 64))); }},
        {"LE Generate DHKey Complete", 0x3E, le(0x09, cat({{0x00}, seq(0x20, 32)})), 1, 38,
         Dest::Sec, 0, 0,
         [](const hciEvt_t &e) { EXPECT_TRUE(same(e.leGenDHKey.key, seq(0x20, 32))); }},
        {"CC Write Authenticated Payload Timeout", 0x0E, cc(0x0C7C, cat({{0x00}, le16(0x0054)})), 3,
         39, Dest::Evt, 0x0054, 0, nullptr},
        {"Authenticated Payload Timeout Expired", 0x57, le16(0x0055), 0, 40, Dest::Evt, 0x0055, 0,
         [](const hciEvt_t &e) { EXPECT_EQ(0x0055, e.authPayloadToExpired.handle); }},
        {"CC LE Read PHY", 0x0E, cc(0x2030, cat({{0x00}, le16(0x0056), {0x02, 0x01}})), 3, 41,
         Dest::Evt, 0x0056, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(2, e.leReadPhyCmdCmpl.txPhy);
             EXPECT_EQ(1, e.leReadPhyCmdCmpl.rxPhy);
         }},
        {"CC LE Set Default PHY", 0x0E, cc(0x2031, {0x11}), 3, 42, Dest::Evt, 0, 0x11, nullptr},
        {"LE PHY Update Complete", 0x3E, le(0x0C, cat({{0x00}, le16(0x0057), {0x01, 0x02}})), 1, 43,
         Dest::Evt, 0x0057, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(1, e.lePhyUpdate.txPhy);
             EXPECT_EQ(2, e.lePhyUpdate.rxPhy);
         }},
        {"LE Scan Timeout", 0x3E, le(0x11, {}), 1, 45, Dest::Evt, 0, 0, nullptr},
        {"LE Advertising Set Terminated", 0x3E, le(0x12, cat({{0x3C, 0x01}, le16(0x0058), {0x07}})),
         1, 46, Dest::Evt, 0x0058, 0x3C,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(1, e.leAdvSetTerm.advHandle);
             EXPECT_EQ(0x0058, e.leAdvSetTerm.handle);
             EXPECT_EQ(7, e.leAdvSetTerm.numComplEvts);
         }},
        {"LE Scan Request Received", 0x3E, le(0x13, cat({{0x02, 0x01}, kAddrC})), 1, 47, Dest::Evt,
         0, 0,
         [](const hciEvt_t &e)
         {
             EXPECT_EQ(2, e.leScanReqRcvd.advHandle);
             EXPECT_EQ(1, e.leScanReqRcvd.scanAddrType);
             EXPECT_TRUE(same(e.leScanReqRcvd.scanAddr, kAddrC));
         }},
        {"LE Periodic Advertising Sync Established", 0x3E,
         le(0x0E, cat({{0x00}, le16(0x0102), {0x03, 0x01}, kAddrA, {0x02}, le16(0x0640), {0x04}})),
         1, 48, Dest::Evt, 0, 0,
         [](const hciEvt_t &e)
         {
             const hciLePerAdvSyncEstEvt_t &r = e.lePerAdvSyncEst;
             EXPECT_EQ(0x0102, r.syncHandle);
             EXPECT_EQ(3, r.advSid);
             EXPECT_EQ(1, r.advAddrType);
             EXPECT_TRUE(same(r.advAddr, kAddrA));
             EXPECT_EQ(2, r.advPhy);
             EXPECT_EQ(0x0640, r.perAdvInterval);
             EXPECT_EQ(4, r.clockAccuracy);
         }},
        {"LE Periodic Advertising Sync Lost", 0x3E, le(0x10, le16(0x0103)), 1, 50, Dest::Evt, 0, 0,
         [](const hciEvt_t &e) { EXPECT_EQ(0x0103, e.lePerAdvSyncLost.syncHandle); }},
        {"CC LE Set Scan Enable", 0x0E, cc(0x200C, {0x0C}), 3, 52, Dest::Evt, 0, 0x0C, nullptr},
        {"CC LE Set Advertising Enable", 0x0E, cc(0x200A, {0x00}), 3, 53, Dest::Evt, 0, 0, nullptr},
        {"CC LE Set Extended Scan Enable", 0x0E, cc(0x2042, {0x12}), 3, 54, Dest::Evt, 0, 0x12,
         nullptr},
        {"CC LE Set Extended Advertising Enable", 0x0E, cc(0x2039, {0x0D}), 3, 55, Dest::Evt, 0,
         0x0D, nullptr},
        {"CC LE Set Periodic Advertising Enable", 0x0E, cc(0x2040, {0x00}), 3, 56, Dest::Evt, 0, 0,
         nullptr},
    };
}

class HciEvt : public HciTest
{
  protected:
    void SetUp() override
    {
        // Every test starts with the command window closed, so a value of 1 afterwards shows that
        // the event reopened it.
        HciTest::SetUp();
        // Keep the command window observable: closed before each event.
        hciCmdCb.numCmdPkts = 0;
    }
};

} // namespace

// Each row must yield exactly one record with its code, destination, header param and status.
// Every Command Complete also sets the window to 1.
TEST_F(HciEvt, EveryEventOfTheTableDeliversItsRecord)
{
    for (const Entry &t : table())
    {
        drv.records.clear();
        hciCmdCb.numCmdPkts = 0;
        process(packet(t.evtCode, t.params));
        ASSERT_EQ(1u, drv.records.size()) << t.name;
        const Record &r = drv.records[0];
        EXPECT_EQ(t.code, r.evt.hdr.event) << t.name;
        EXPECT_EQ(t.dest, r.dest) << t.name;
        EXPECT_EQ(t.hdrParam, r.evt.hdr.param) << t.name;
        EXPECT_EQ(t.hdrStatus, r.evt.hdr.status) << t.name;
        if (t.check)
        {
            SCOPED_TRACE(t.name);
            t.check(r.evt);
        }
        if (t.evtCode == HCI_CMD_CMPL_EVT)
        {
            EXPECT_EQ(1, hciCmdCb.numCmdPkts) << t.name << ": the window reopens";
        }
    }
}

// Marks each code that has a row, and checks each row's length against hciEvtParamLen.
TEST_F(HciEvt, TheTableCoversEveryParsedCodeWithItsLayoutLength)
{
    // The test vectors are the layouts; the parser's length table agrees.
    std::vector<bool> seen(HCI_NUM_CBACK_EVT, false);
    for (const Entry &t : table())
    {
        seen[t.code] = true;
        if (t.code == HCI_VENDOR_SPEC_CBACK_EVT)
        {
            continue; // any length
        }
        // LE Connection Complete has 19 parameter bytes with prefix 1, giving 18. CC Read RSSI has
        // 3 + 4 bytes with prefix 3, giving 4.
        EXPECT_EQ(t.params.size() - t.prefix, hciEvtParamLen[t.code]) << t.name;
    }
    // Every code with a parse function must have a row, so a new parser cannot go untested.
    for (unsigned code = 0; code < HCI_NUM_CBACK_EVT; code++)
    {
        if (hciEvtParseFcnTbl[code] != nullptr)
        {
            EXPECT_TRUE(seen[code]) << "code " << code << " has a parser but no test vector";
        }
    }
}

// Every length from prefix up to one byte short keeps the selecting bytes, so the parser reaches
// the record and must refuse it. The exact-size buffers expose any read past the end.
TEST_F(HciEvt, EventsCutShortDeliverNothingAndAreNeverReadPast)
{
    for (const Entry &t : table())
    {
        if (t.code == HCI_VENDOR_SPEC_CBACK_EVT)
        {
            continue; // any length is whole
        }
        for (size_t len = t.prefix; len < t.params.size(); len++)
        {
            drv.records.clear();
            hciCmdCb.numCmdPkts = 0;
            process(packet(t.evtCode, Bytes(t.params.begin(), t.params.begin() + len)));
            EXPECT_TRUE(drv.records.empty()) << t.name << " cut to " << len;
            if (t.evtCode == HCI_CMD_CMPL_EVT)
            {
                // The answer still counts for the command window.
                EXPECT_EQ(1, hciCmdCb.numCmdPkts) << t.name << " cut to " << len;
            }
        }
    }
}

// Two trailing bytes after the layout are ignored, and the record is still delivered.
TEST_F(HciEvt, LongerEventsStillDeliver)
{
    for (const Entry &t : table())
    {
        drv.records.clear();
        process(packet(t.evtCode, cat({t.params, {0xEE, 0xEE}})));
        EXPECT_EQ(1u, drv.records.size()) << t.name;
    }
}

// Without the bytes that select a record, nothing is delivered. The window also stays closed,
// because the count never arrives.
TEST_F(HciEvt, EventsWithoutTheirFixedPartAreDroppedWhole)
{
    const Bytes cases[] = {
        packet(0x0E, {}),                 // no count
        packet(0x0E, {0x01, 0x03}),       // no whole opcode
        packet(0x0F, {0x00, 0x01, 0x03}), // Command Status without whole opcode
        packet(0x3E, {}),                 // LE Meta without subevent
        packet(0x13, {}),                 // Number Of Completed Packets without count
    };
    for (const Bytes &c : cases)
    {
        process(c);
    }
    EXPECT_TRUE(drv.records.empty());
    // Stays 0, because none of these events carries a whole count and opcode.
    EXPECT_EQ(0, hciCmdCb.numCmdPkts);
}

// Command Status of any status reopens the window. No callback record is built for it.
TEST_F(HciEvt, CommandStatusReopensTheWindowButBuildsNoRecord)
{
    for (uint8_t status : {uint8_t(0x00), uint8_t(0x0C), uint8_t(0x12)})
    {
        hciCmdCb.numCmdPkts = 0;
        process(packet(0x0F, cat({{status, 0x01}, le16(0x2026)})));
        EXPECT_EQ(1, hciCmdCb.numCmdPkts);
    }
    EXPECT_TRUE(drv.records.empty());
}

TEST_F(HciEvt, CommandCompleteOfAnOpcodeOutsideTheTableReopensTheWindowOnly)
{
    // 0x0C03 is HCI Reset. It has no row in the table, so only the window changes.
    process(packet(0x0E, cc(0x0C03, {0x00})));
    EXPECT_TRUE(drv.records.empty());
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
}

TEST_F(HciEvt, VendorCommandCompleteShorterThanItsHeaderIsDropped)
{
    // Count and opcode, but no status.
    process(packet(0x0E, {0x01, 0x26, 0xFC}));
    EXPECT_TRUE(drv.records.empty());
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
}

// The vendor record keeps 64 parameter bytes in both cases. Bytes past that are dropped, and the
// record is still delivered.
TEST_F(HciEvt, VendorParametersBeyondTheRecordAreCut)
{
    // 70 return bytes after the status; the record keeps 64.
    process(packet(0x0E, cc(0xFC11, cat({{0x05}, seq(0x00, 70)}))));
    // 80 event bytes; the record keeps 64.
    process(packet(0xFF, seq(0x40, 80)));
    ASSERT_EQ(2u, drv.records.size());
    EXPECT_EQ(0x05, drv.records[0].evt.hdr.status);
    EXPECT_EQ(0xFC11, drv.records[0].evt.vendorSpecCmdCmpl.opcode);
    EXPECT_TRUE(same(drv.records[0].evt.vendorSpecCmdCmpl.param, seq(0x00, 64)));
    EXPECT_TRUE(same(drv.records[1].evt.vendorSpec.param, seq(0x40, 64)));
}

// LE Test End carries its packet count little-endian, so 34 12 gives 0x1234. When refused, it has
// no count and reports 0. Each of the three opcodes keeps its own value in the record.
TEST_F(HciEvt, DirectTestModeCompletionsNameTheirCommandAndTheEndItsCount)
{
    struct Case
    {
        uint16_t opcode;
        Bytes ret;
        uint8_t status;
        uint16_t packets;
    };
    const Case cases[] = {
        {0x201D, {0x00}, 0x00, 0},                // LE Receiver Test
        {0x201E, {0x12}, 0x12, 0},                // LE Transmitter Test, refused
        {0x201F, {0x00, 0x34, 0x12}, 0x00, 0x1234}, // LE Test End with its count
        {0x201F, {0x0C}, 0x0C, 0},                // LE Test End refused, no count
    };
    for (const Case &c : cases)
    {
        drv.records.clear();
        process(packet(0x0E, cc(c.opcode, c.ret)));
        ASSERT_EQ(1u, drv.records.size()) << std::hex << c.opcode;
        const hciEvt_t &e = drv.records[0].evt;
        EXPECT_EQ(HCI_LE_TEST_CMD_CMPL_CBACK_EVT, e.hdr.event);
        EXPECT_EQ(c.opcode, e.leTestCmdCmpl.opcode);
        EXPECT_EQ(c.status, e.hdr.status) << std::hex << c.opcode;
        EXPECT_EQ(c.packets, e.leTestCmdCmpl.numPackets) << std::hex << c.opcode;
    }
}

// Unused event codes, subevent 0, subevents without a parser and an opcode without a row all give
// no record.
TEST_F(HciEvt, UnusedEventsAndSubeventsAreIgnored)
{
    const Bytes cases[] = {
        packet(0x1A, {0x01}),             // Data Buffer Overflow
        packet(0x03, seq(0, 11)),         // Connection Complete (BR/EDR)
        packet(0x3E, {0x00, 0x01}),       // subevent 0
        packet(0x3E, {0x14, 0x01, 0x02}), // first subevent not used
        packet(0x3E, {0x3F}),
        packet(0x0E, cc(0x1001, {0x00, 1, 2, 3, 4, 5, 6, 7, 8})), // Read Local Version: no record
    };
    for (const Bytes &c : cases)
    {
        process(c);
    }
    EXPECT_TRUE(drv.records.empty());
}

// Status 0x3C still delivers the event, but no connection is opened in the core. The enhanced
// event with status 0 does open one.
TEST_F(HciEvt, FailedConnectionCompleteIsDeliveredWithoutARecordInTheCore)
{
    process(packet(0x3E, le(0x01, cat({{0x3C},
                                       le16(0x0041),
                                       {0x01, 0x00},
                                       kAddrA,
                                       le16(0x28),
                                       le16(0),
                                       le16(0x1F4),
                                       {0x01}}))));
    ASSERT_EQ(1u, drv.records.size());
    EXPECT_EQ(HCI_LE_CONN_CMPL_CBACK_EVT, drv.records[0].evt.hdr.event);
    EXPECT_EQ(0x3C, drv.records[0].evt.hdr.status);
    EXPECT_EQ(nullptr, hciCoreConnByHandle(0x0041));

    process(packet(0x3E, le(0x0A, cat({{0x00},
                                       le16(0x0042),
                                       {0x00, 0x00},
                                       kAddrA,
                                       kAddrB,
                                       kAddrC,
                                       le16(0x28),
                                       le16(0),
                                       le16(0x1F4),
                                       {0x01}}))));
    EXPECT_NE(nullptr, hciCoreConnByHandle(0x0042));
}

// Status 0x0C leaves the connection in the core. Only the successful disconnection removes it.
TEST_F(HciEvt, DisconnectionClosesTheRecordOnlyWhenItSucceeded)
{
    hciCoreConnOpen(0x0041);
    process(packet(0x05, cat({{0x0C}, le16(0x0041), {0x16}})));
    ASSERT_EQ(1u, drv.records.size());
    EXPECT_EQ(0x0C, drv.records[0].evt.hdr.status);
    EXPECT_NE(nullptr, hciCoreConnByHandle(0x0041)) << "a failed disconnection leaves the link up";

    process(packet(0x05, cat({{0x00}, le16(0x0041), {0x16}})));
    EXPECT_EQ(nullptr, hciCoreConnByHandle(0x0041));
}

TEST_F(HciEvt, WithoutARecordBufferTheSideEffectsStillHappen)
{
    hciCoreConnOpen(0x0041);
    std::vector<void *> taken;
    void *p;
    // Takes every buffer the pools can give, so no record can be allocated while the three events
    // run.
    while ((p = WsfBufAlloc(1)) != nullptr)
    {
        taken.push_back(p);
    }
    process(packet(0x3E, le(0x01, cat({{0x00},
                                       le16(0x0042),
                                       {0x01, 0x00},
                                       kAddrA,
                                       le16(0x28),
                                       le16(0),
                                       le16(0x1F4),
                                       {0x01}}))));
    process(packet(0x05, cat({{0x00}, le16(0x0041), {0x13}})));
    process(packet(0x0E, cc(0x2018, cat({{0x00}, seq(0, 8)}))));
    // Gives the buffers back before the checks, so later tests find full pools.
    for (void *q : taken)
    {
        WsfBufFree(q);
    }
    // No records, yet the connection 0x0042 was opened, 0x0041 was closed and the window reopened.
    EXPECT_TRUE(drv.records.empty());
    EXPECT_NE(nullptr, hciCoreConnByHandle(0x0042));
    EXPECT_EQ(nullptr, hciCoreConnByHandle(0x0041));
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
}

TEST_F(HciEvt, NoCallbackRegisteredIsNotAProblem)
{
    HciEvtRegister(nullptr);
    HciSecRegister(nullptr);
    for (const Entry &t : table())
    {
        process(packet(t.evtCode, t.params));
    }
    // A legacy advertising report too, since reports use their own delivery path. With no
    // callbacks registered, nothing is recorded.
    process(packet(0x3E, le(0x02, cat({{1, 0x00, 0x00}, kAddrA, {2, 0x01, 0x02, 0xC0}}))));
    EXPECT_TRUE(drv.records.empty());
}

// ---- Advertising reports ----

namespace
{

// Layout: event type, address type 0, address, data length, data, RSSI. That is 10 bytes plus the
// data.
Bytes legacyReport(uint8_t type, const Bytes &addr, const Bytes &data, uint8_t rssi)
{
    return cat({{type, 0x00}, addr, {static_cast<uint8_t>(data.size())}, data, {rssi}});
}

// Layout: type, address type, address, five bytes (primary PHY 1, secondary PHY 3, SID 5, 0xF6 as
// tx power -10, 0xB5 as RSSI -75), interval, direct address type, direct address, data length,
// data. The fixed part is 24 bytes.
Bytes extReport(uint16_t type, const Bytes &addr, const Bytes &data)
{
    return cat({le16(type),
                {0x01},
                addr,
                {0x01, 0x03, 0x05, 0xF6, 0xB5},
                le16(0x0010),
                {0x00},
                kAddrC,
                {static_cast<uint8_t>(data.size())},
                data});
}

} // namespace

TEST_F(HciEvt, LegacyReportsAreDeliveredOneByOneWithTheirData)
{
    const Bytes d1 = seq(0x10, 3);
    const Bytes d2 = seq(0x20, 31);
    // RSSI bytes 0xC0 and 0xB0 come out as -64 and -80.
    process(packet(0x3E, le(0x02, cat({{2},
                                       legacyReport(0x00, kAddrA, d1, 0xC0),
                                       legacyReport(0x04, kAddrB, d2, 0xB0)}))));
    ASSERT_EQ(2u, drv.records.size());
    const hciLeAdvReportEvt_t &r1 = drv.records[0].evt.leAdvReport;
    EXPECT_EQ(HCI_LE_ADV_REPORT_CBACK_EVT, r1.hdr.event);
    EXPECT_EQ(0, r1.eventType);
    EXPECT_TRUE(same(r1.addr, kAddrA));
    EXPECT_EQ(3, r1.len);
    EXPECT_EQ(d1, drv.records[0].data);
    EXPECT_EQ(-64, r1.rssi);
    EXPECT_EQ(0, r1.directAddrType);
    EXPECT_TRUE(same(r1.directAddr, Bytes(6, 0)));
    const hciLeAdvReportEvt_t &r2 = drv.records[1].evt.leAdvReport;
    EXPECT_EQ(4, r2.eventType);
    EXPECT_EQ(31, r2.len);
    EXPECT_EQ(d2, drv.records[1].data);
    EXPECT_EQ(-80, r2.rssi);
}

TEST_F(HciEvt, LegacyReportWalkStopsAtOverlongDataAndAtTheEndOfTheEvent)
{
    // The second report announces 40 data bytes: only the first is delivered.
    process(packet(0x3E, le(0x02, cat({{2},
                                       legacyReport(0x00, kAddrA, {1, 2}, 0xC0),
                                       legacyReport(0x00, kAddrB, seq(0, 40), 0xC0)}))));
    EXPECT_EQ(1u, drv.records.size());

    // The event claims three reports but ends inside the second.
    drv.records.clear();
    const Bytes second = legacyReport(0x00, kAddrB, seq(0, 10), 0xC0);
    // Claims three reports, but the second is cut by its last byte, so only the first is delivered
    // and the walker reads no further.
    process(packet(0x3E, le(0x02, cat({{3},
                                       legacyReport(0x00, kAddrA, {1, 2}, 0xC0),
                                       Bytes(second.begin(), second.end() - 1)}))));
    EXPECT_EQ(1u, drv.records.size());
}

// As many reports as an event holds: 25 legacy reports without data, 15
// directed ones, 10 extended ones without data. Events of 16 or more
// reports were dropped whole.
TEST_F(HciEvt, EveryReportThatFitsTheEventIsDelivered)
{
    // 25 legacy reports of 10 bytes plus the subevent and count make 252 bytes, and a 26th would
    // make 262. Directed reports are 16 bytes: 15 make 242. Extended reports are 24 bytes: 10 make
    // 242.
    struct Case
    {
        uint8_t sub;
        Bytes report;
        size_t fits;
    } cases[] = {
        {0x02, legacyReport(0x00, kAddrA, {}, 0xC0), 25},
        {0x0B, cat({{0x01, 0x01}, kAddrA, {0x02}, kAddrB, {0xC8}}), 15},
        {0x0D, extReport(0x0013, kAddrA, {}), 10},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.sub);
        Bytes reports;
        for (size_t i = 0; i < c.fits; i++)
        {
            reports = cat({reports, c.report});
        }
        // Claimed as many as there are, or more than the event holds.
        for (uint8_t claimed : {static_cast<uint8_t>(c.fits), uint8_t(0xFF)})
        {
            drv.records.clear();
            process(packet(0x3E, le(c.sub, cat({{claimed}, reports}))));
            EXPECT_EQ(c.fits, drv.records.size()) << "claimed " << int(claimed);
        }
    }
}

TEST_F(HciEvt, DirectedReportsCarryTheDirectAddressAndNoData)
{
    // Layout: event type, address type, address, direct address type, direct address, RSSI. There
    // is no data, and 0xC8 comes out as -56.
    const Bytes r1 = cat({{0x01, 0x01}, kAddrA, {0x02}, kAddrB, {0xC8}});
    const Bytes r2 = cat({{0x01, 0x00}, kAddrB, {0x01}, kAddrC, {0xA0}});
    process(packet(0x3E, le(0x0B, cat({{2}, r1, r2}))));
    ASSERT_EQ(2u, drv.records.size());
    const hciLeAdvReportEvt_t &a = drv.records[0].evt.leAdvReport;
    EXPECT_EQ(HCI_LE_ADV_REPORT_CBACK_EVT, a.hdr.event);
    EXPECT_EQ(1, a.eventType);
    EXPECT_EQ(1, a.addrType);
    EXPECT_TRUE(same(a.addr, kAddrA));
    EXPECT_EQ(2, a.directAddrType);
    EXPECT_TRUE(same(a.directAddr, kAddrB));
    EXPECT_EQ(-56, a.rssi);
    EXPECT_EQ(0, a.len);
    EXPECT_EQ(nullptr, a.pData);
    EXPECT_TRUE(same(drv.records[1].evt.leAdvReport.directAddr, kAddrC));

    // Cut inside the second report: only the first.
    drv.records.clear();
    process(packet(0x3E, le(0x0B, cat({{2}, r1, Bytes(r2.begin(), r2.end() - 1)}))));
    EXPECT_EQ(1u, drv.records.size());
}

TEST_F(HciEvt, ExtendedReportsAreDeliveredWithTheirFields)
{
    const Bytes d1 = seq(0x30, 5);
    // 200 data bytes with a 24-byte fixed part next to a 29-byte first report make an event of
    // exactly 255 parameter bytes.
    const Bytes d2 = seq(0x50, 200);
    process(packet(
        0x3E, le(0x0D, cat({{2}, extReport(0x0013, kAddrA, d1), extReport(0x0000, kAddrB, d2)}))));
    ASSERT_EQ(2u, drv.records.size());
    const hciLeExtAdvReportEvt_t &a = drv.records[0].evt.leExtAdvReport;
    EXPECT_EQ(HCI_LE_EXT_ADV_REPORT_CBACK_EVT, a.hdr.event);
    EXPECT_EQ(0x0013, a.eventType);
    EXPECT_EQ(1, a.addrType);
    EXPECT_TRUE(same(a.addr, kAddrA));
    EXPECT_EQ(1, a.priPhy);
    EXPECT_EQ(3, a.secPhy);
    EXPECT_EQ(5, a.advSid);
    EXPECT_EQ(-10, a.txPower);
    EXPECT_EQ(-75, a.rssi);
    EXPECT_EQ(0x0010, a.perAdvInter);
    EXPECT_TRUE(same(a.directAddr, kAddrC));
    EXPECT_EQ(5, a.len);
    EXPECT_EQ(d1, drv.records[0].data);
    EXPECT_EQ(200, drv.records[1].evt.leExtAdvReport.len);
    EXPECT_EQ(d2, drv.records[1].data);
}

TEST_F(HciEvt, ExtendedReportWalkStopsAtOverlongDataAndAtTheEndOfTheEvent)
{
    const Bytes longData = seq(0, 230);
    // 230 bytes cannot be in one event with another report; the walker stops
    // at the data length alone.
    const Bytes overlong = extReport(0, kAddrB, longData);
    // The cut at 24 bytes keeps the second report's whole fixed part, length byte included, but
    // none of its 230 data bytes.
    process(packet(0x3E, le(0x0D, cat({{2},
                                       extReport(0, kAddrA, {1}),
                                       Bytes(overlong.begin(), overlong.begin() + 24)}))));
    EXPECT_EQ(1u, drv.records.size());

    drv.records.clear();
    const Bytes second = extReport(0, kAddrB, seq(0, 10));
    process(packet(
        0x3E,
        le(0x0D, cat({{2}, extReport(0, kAddrA, {1}), Bytes(second.begin(), second.end() - 1)}))));
    EXPECT_EQ(1u, drv.records.size());
}

TEST_F(HciEvt, PeriodicReportCarriesItsDataStatus)
{
    const Bytes d = seq(0x60, 10);
    // Sync handle, 0xF4 as tx power -12, 0xB0 as RSSI -80, one more byte, data status 0x01, length
    // 10 and data. The data status also appears as the header status.
    process(packet(0x3E, le(0x0F, cat({le16(0x0102), {0xF4, 0xB0, 0xFF, 0x01}, {10}, d}))));
    ASSERT_EQ(1u, drv.records.size());
    const hciLePerAdvReportEvt_t &r = drv.records[0].evt.lePerAdvReport;
    EXPECT_EQ(HCI_LE_PER_ADV_REPORT_CBACK_EVT, r.hdr.event);
    EXPECT_EQ(0, r.hdr.param);
    EXPECT_EQ(0x01, r.hdr.status);
    EXPECT_EQ(0x0102, r.syncHandle);
    EXPECT_EQ(-12, r.txPower);
    EXPECT_EQ(-80, r.rssi);
    EXPECT_EQ(0x01, r.status);
    EXPECT_EQ(10, r.len);
    EXPECT_EQ(d, drv.records[0].data);
}

// A 249-byte announcement, an announcement one byte longer than the data, and a cut fixed part
// each give no record.
TEST_F(HciEvt, PeriodicReportsTooLongOrCutShortAreDropped)
{
    // Announcing 249 bytes drops the event whatever follows.
    process(packet(0x3E, le(0x0F, cat({le16(0x0102), {0, 0, 0xFF, 0}, {249}, seq(0, 240)}))));
    // Announcing more than the event holds.
    process(packet(0x3E, le(0x0F, cat({le16(0x0102), {0, 0, 0xFF, 0}, {20}, seq(0, 19)}))));
    // Fixed part cut.
    process(packet(0x3E, le(0x0F, cat({le16(0x0102), {0, 0, 0xFF, 0}}))));
    EXPECT_TRUE(drv.records.empty());
}
