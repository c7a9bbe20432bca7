// HCI commands: golden bytes of every builder, the one-command window, the
// 10-second guard and its radio reboot, and HCI Reset's flush.
#include "hci_test_support.hpp"

#include <functional>

#include "hci_cmd.h"

using namespace hcitest;

namespace
{

const uint8_t kAddr[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
const uint8_t kKey[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                          0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
const uint8_t kKey2[16] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                           0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F};
const uint8_t kRand[8] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};
const uint8_t kMask[8] = {0x90, 0x88, 0x00, 0x02, 0x00, 0x80, 0x00, 0x20};
// The six 16-bit fields appear in the golden bytes low byte first, e.g. 0x01F4 as 0xF4, 0x01, as
// in the spec vector in goldenTable.
const hciConnSpec_t kSpec = {0x0018, 0x0028, 0x0004, 0x01F4, 0x0002, 0x0010};

// Returns n consecutive values from first, wrapping at 256 through the cast; range(0x40, 3) is
// {0x40, 0x41, 0x42}.
Bytes range(uint8_t first, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
    {
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}

// One builder call and the exact command packet it must hand the driver.
struct Golden
{
    const char *name;
    std::function<void()> build;
    Bytes expected; // opcode, length, parameters
};

// Each expected vector is the opcode low byte first, then the parameter length, then the
// parameters. For example, HciReadRssiCmd(0x0123) gives {0x05, 0x14, 2, 0x23, 0x01}: opcode
// 0x1405, two parameter bytes, and handle 0x0123 low byte first.
std::vector<Golden> goldenTable()
{
    // x and y are captured by value in the DH key entry's lambda, so they stay valid after this
    // function returns.
    const Bytes x = range(0x40, 32);
    const Bytes y = range(0x80, 32);
    // kSpec as it goes on the wire, shared by the create-connection and connection-update entries.
    const Bytes spec = {0x18, 0x00, 0x28, 0x00, 0x04, 0x00, 0xF4, 0x01, 0x02, 0x00, 0x10, 0x00};
    const Bytes addr = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const Bytes key = Bytes(kKey, kKey + 16);
    const Bytes key2 = Bytes(kKey2, kKey2 + 16);
    // static, so the lambdas, which capture nothing, can still use it.
    static const uint8_t kAdv[3] = {0x02, 0x01, 0x06};

    return {
        {"HciReadLocalVerInfoCmd", [] { HciReadLocalVerInfoCmd(); }, {0x01, 0x10, 0x00}},
        {"HciReadBdAddrCmd", [] { HciReadBdAddrCmd(); }, {0x09, 0x10, 0x00}},
        {"HciLeReadBufSizeCmd", [] { HciLeReadBufSizeCmd(); }, {0x02, 0x20, 0x00}},
        {"HciLeReadLocalSupFeatCmd", [] { HciLeReadLocalSupFeatCmd(); }, {0x03, 0x20, 0x00}},
        {"HciLeCreateConnCancelCmd", [] { HciLeCreateConnCancelCmd(); }, {0x0E, 0x20, 0x00}},
        {"HciLeReadWhiteListSizeCmd", [] { HciLeReadWhiteListSizeCmd(); }, {0x0F, 0x20, 0x00}},
        {"HciLeClearWhiteListCmd", [] { HciLeClearWhiteListCmd(); }, {0x10, 0x20, 0x00}},
        {"HciLeRandCmd", [] { HciLeRandCmd(); }, {0x18, 0x20, 0x00}},
        {"HciLeReadSupStatesCmd", [] { HciLeReadSupStatesCmd(); }, {0x1C, 0x20, 0x00}},
        {"HciLeTestEndCmd", [] { HciLeTestEndCmd(); }, {0x1F, 0x20, 0x00}},
        {"HciLeReadLocalP256PubKey", [] { HciLeReadLocalP256PubKey(); }, {0x25, 0x20, 0x00}},
        {"HciLeClearResolvingList", [] { HciLeClearResolvingList(); }, {0x29, 0x20, 0x00}},
        {"HciLeReadResolvingListSize", [] { HciLeReadResolvingListSize(); }, {0x2A, 0x20, 0x00}},
        {"HciLeReadMaxDataLen", [] { HciLeReadMaxDataLen(); }, {0x2F, 0x20, 0x00}},
        {"HciResetCmd", [] { HciResetCmd(); }, {0x03, 0x0C, 0x00}},

        {"HciDisconnectCmd",
         [] { HciDisconnectCmd(0x0E42, 0x13); },
         {0x06, 0x04, 3, 0x42, 0x0E, 0x13}},
        {"HciSetEventMaskCmd",
         [] { HciSetEventMaskCmd(kMask); },
         {0x01, 0x0C, 8, 0x90, 0x88, 0x00, 0x02, 0x00, 0x80, 0x00, 0x20}},
        {"HciSetEventMaskPage2Cmd",
         [] { HciSetEventMaskPage2Cmd(kRand); },
         {0x63, 0x0C, 8, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38}},
        {"HciWriteAuthPayloadTimeout",
         [] { HciWriteAuthPayloadTimeout(0x0041, 0x0BB8); },
         {0x7C, 0x0C, 4, 0x41, 0x00, 0xB8, 0x0B}},
        {"HciReadRssiCmd", [] { HciReadRssiCmd(0x0123); }, {0x05, 0x14, 2, 0x23, 0x01}},
        {"HciLeSetEventMaskCmd",
         [] { HciLeSetEventMaskCmd(kMask); },
         {0x01, 0x20, 8, 0x90, 0x88, 0x00, 0x02, 0x00, 0x80, 0x00, 0x20}},
        {"HciLeSetRandAddrCmd", [] { HciLeSetRandAddrCmd(kAddr); }, cat({{0x05, 0x20, 6}, addr})},
        {"HciLeSetAdvParamCmd",
         [] { HciLeSetAdvParamCmd(0x0030, 0x0060, 0x00, 0x01, 0x01, kAddr, 0x07, 0x02); },
         cat({{0x06, 0x20, 15, 0x30, 0x00, 0x60, 0x00, 0x00, 0x01, 0x01}, addr, {0x07, 0x02}})},
        {"HciLeSetAdvParamCmd without peer",
         [] { HciLeSetAdvParamCmd(0x0800, 0x0800, 0x03, 0x00, 0x00, nullptr, 0x07, 0x00); },
         {0x06, 0x20, 15, 0x00, 0x08, 0x00, 0x08, 0x03, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x07, 0x00}},
        {"HciLeSetAdvDataCmd", [] { HciLeSetAdvDataCmd(3, kAdv); },
         cat({{0x08, 0x20, 32, 3, 0x02, 0x01, 0x06}, Bytes(28, 0)})},
        {"HciLeSetAdvDataCmd full",
         []
         {
             // The data field is always a length byte plus 31 data bytes. The 3-byte data above is
             // padded with 28 zeros, and this full case with none.
             static const Bytes d = range(0xC0, 31);
             HciLeSetAdvDataCmd(31, d.data());
         },
         cat({{0x08, 0x20, 32, 31}, range(0xC0, 31)})},
        {"HciLeSetScanRespDataCmd", [] { HciLeSetScanRespDataCmd(0, kAdv); },
         cat({{0x09, 0x20, 32, 0}, Bytes(31, 0)})},
        {"HciLeSetAdvEnableCmd", [] { HciLeSetAdvEnableCmd(1); }, {0x0A, 0x20, 1, 0x01}},
        {"HciLeSetScanParamCmd",
         [] { HciLeSetScanParamCmd(0x01, 0x0010, 0x0008, 0x01, 0x00); },
         {0x0B, 0x20, 7, 0x01, 0x10, 0x00, 0x08, 0x00, 0x01, 0x00}},
        {"HciLeSetScanEnableCmd", [] { HciLeSetScanEnableCmd(1, 0); }, {0x0C, 0x20, 2, 0x01, 0x00}},
        {"HciLeCreateConnCmd",
         [] { HciLeCreateConnCmd(0x0060, 0x0030, 0x00, 0x01, kAddr, 0x00, &kSpec); },
         cat({{0x0D, 0x20, 25, 0x60, 0x00, 0x30, 0x00, 0x00, 0x01}, addr, {0x00}, spec})},
        {"HciLeAddDevWhiteListCmd", [] { HciLeAddDevWhiteListCmd(0x01, kAddr); },
         cat({{0x11, 0x20, 7, 0x01}, addr})},
        {"HciLeConnUpdateCmd", [] { HciLeConnUpdateCmd(0x0042, &kSpec); },
         cat({{0x13, 0x20, 14, 0x42, 0x00}, spec})},
        {"HciLeReadRemoteFeatCmd",
         [] { HciLeReadRemoteFeatCmd(0x0043); },
         {0x16, 0x20, 2, 0x43, 0x00}},
        {"HciLeEncryptCmd", [] { HciLeEncryptCmd(kKey, kKey2); },
         cat({{0x17, 0x20, 32}, key, key2})},
        {"HciLeStartEncryptionCmd", [] { HciLeStartEncryptionCmd(0x0044, kRand, 0xBEEF, kKey); },
         cat({{0x19, 0x20, 28, 0x44, 0x00}, Bytes(kRand, kRand + 8), {0xEF, 0xBE}, key})},
        {"HciLeLtkReqReplCmd", [] { HciLeLtkReqReplCmd(0x0045, kKey2); },
         cat({{0x1A, 0x20, 18, 0x45, 0x00}, key2})},
        {"HciLeLtkReqNegReplCmd",
         [] { HciLeLtkReqNegReplCmd(0x0046); },
         {0x1B, 0x20, 2, 0x46, 0x00}},
        {"HciLeReceiverTestCmd", [] { HciLeReceiverTestCmd(0x27); }, {0x1D, 0x20, 1, 0x27}},
        {"HciLeTransmitterTestCmd",
         [] { HciLeTransmitterTestCmd(0x13, 0x25, 0x02); },
         {0x1E, 0x20, 3, 0x13, 0x25, 0x02}},
        {"HciLeRemoteConnParamReqReply",
         []
         { HciLeRemoteConnParamReqReply(0x0047, 0x0006, 0x0C80, 0x01F3, 0x0C80, 0x0001, 0x0002); },
         {0x20, 0x20, 14, 0x47, 0x00, 0x06, 0x00, 0x80, 0x0C, 0xF3, 0x01, 0x80, 0x0C, 0x01, 0x00,
          0x02, 0x00}},
        {"HciLeRemoteConnParamReqNegReply",
         [] { HciLeRemoteConnParamReqNegReply(0x0048, 0x3B); },
         {0x21, 0x20, 3, 0x48, 0x00, 0x3B}},
        {"HciLeSetDataLen",
         [] { HciLeSetDataLen(0x0049, 0x00FB, 0x0848); },
         {0x22, 0x20, 6, 0x49, 0x00, 0xFB, 0x00, 0x48, 0x08}},
        {"HciLeWriteDefDataLen",
         [] { HciLeWriteDefDataLen(0x00FB, 0x4290); },
         {0x24, 0x20, 4, 0xFB, 0x00, 0x90, 0x42}},
        {"HciLeGenerateDHKey", [x, y] { HciLeGenerateDHKey(x.data(), y.data()); },
         cat({{0x26, 0x20, 64}, x, y})},
        {"HciLeAddDeviceToResolvingListCmd",
         [] { HciLeAddDeviceToResolvingListCmd(0x01, kAddr, kKey, kKey2); },
         cat({{0x27, 0x20, 39, 0x01}, addr, key, key2})},
        {"HciLeRemoveDeviceFromResolvingList",
         [] { HciLeRemoveDeviceFromResolvingList(0x00, kAddr); },
         cat({{0x28, 0x20, 7, 0x00}, addr})},
        {"HciLeSetAddrResolutionEnable",
         [] { HciLeSetAddrResolutionEnable(1); },
         {0x2D, 0x20, 1, 0x01}},
        {"HciLeSetPrivacyModeCmd", [] { HciLeSetPrivacyModeCmd(0x01, kAddr, 0x01); },
         cat({{0x4E, 0x20, 8, 0x01}, addr, {0x01}})},
        {"HciVendorSpecificCmd",
         []
         {
             // Vendor-specific parameters follow the opcode and length as given, with no padding;
             // the next case shows a length of 0 with a null pointer.
             static const uint8_t p[4] = {0xDE, 0xAD, 0xBE, 0xEF};
             HciVendorSpecificCmd(0xFC26, 4, p);
         },
         {0x26, 0xFC, 4, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"HciVendorSpecificCmd without parameters",
         [] { HciVendorSpecificCmd(0xFC12, 0, nullptr); },
         {0x12, 0xFC, 0}},
    };
}

} // namespace

TEST_F(HciTest, EveryBuilderWritesItsGoldenBytes)
{
    for (const Golden &g : goldenTable())
    {
        const size_t before = drv.writes.size();
        g.build();
        // Exactly one write per builder: a command left waiting behind a closed window would show
        // as none.
        ASSERT_EQ(before + 1, drv.writes.size()) << g.name;
        EXPECT_EQ(HCI_CMD_TYPE, drv.writes.back().type) << g.name;
        EXPECT_EQ(g.expected, drv.writes.back().bytes) << g.name;
        // Reopen the window for the next one.
        feed(cmdCmpl(drv.writes.back().opcode(), {0}));
    }
}

TEST_F(HciTest, AdvertisingDataLongerThanItsFieldIsNotSent)
{
    // 32 is one more than the 31-byte data field, and 0xFF far more, so neither call may reach the
    // driver.
    const Bytes d(32, 0x77);
    HciLeSetAdvDataCmd(32, d.data());
    HciLeSetScanRespDataCmd(0xFF, d.data());
    EXPECT_TRUE(drv.writes.empty());
}

TEST_F(HciTest, CommandsGoOutOneAtATimeEachAfterTheAnswerToTheOneBefore)
{
    HciReadBdAddrCmd();
    HciLeReadBufSizeCmd();
    HciLeRandCmd();
    // Only the first command is written. The other two wait, and numCmdPkts 0 shows the window
    // closed.
    EXPECT_EQ((std::vector<uint16_t>{0x1009}), writtenOpcodes());
    EXPECT_EQ(0, hciCmdCb.numCmdPkts);
    EXPECT_EQ(0x1009, hciCmdCb.cmdOpcode);

    // An event that answers nothing leaves the window closed.
    feed(evt(0x08, {0x00, 0x40, 0x00, 0x01}));
    EXPECT_EQ((std::vector<uint16_t>{0x1009}), writtenOpcodes());

    feed(cmdCmpl(0x1009, {0, 1, 2, 3, 4, 5, 6}));
    // The answer to 0x1009 reopens the window, and the first queued command, 0x2002, goes out at
    // once.
    EXPECT_EQ((std::vector<uint16_t>{0x1009, 0x2002}), writtenOpcodes());

    // A Command Status (even with an error) reopens the window as well.
    feed(cmdStatus(0x0C, 0x2002));
    EXPECT_EQ((std::vector<uint16_t>{0x1009, 0x2002, 0x2018}), writtenOpcodes());

    feed(cmdCmpl(0x2018, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(3u, writtenOpcodes().size());
    // With the queue empty, the last answer leaves one credit: the window stays open.
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
}

TEST_F(HciTest, AnswerWithCommandCountZeroStillReopensTheWindow)
{
    HciLeRandCmd();
    HciReadBdAddrCmd();
    // A controller's no-operation Command Complete (opcode 0, no commands
    // allowed) reopens the window just the same.
    feed(cmdCmpl(0x0000, {}, 0));
    // Opcode 0 answers no command, yet the queued 0x1009 is written after it.
    EXPECT_EQ((std::vector<uint16_t>{0x2018, 0x1009}), writtenOpcodes());
    feed(cmdStatus(0x00, 0x1009, 0));
    // Even an explicit count of 0 in the status leaves one credit.
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
}

TEST_F(HciTest, AnAnswerStopsTheGuard)
{
    HciLeRandCmd();
    // 9990 ms stays under the 10-second guard. The answer then stops it, so even 30 more seconds
    // bring no driver calls.
    advanceMs(9990);
    feed(cmdCmpl(0x2018, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    advanceMs(30000);
    EXPECT_TRUE(drv.calls.empty());
}

TEST_F(HciTest, TenSecondsWithoutAnswerRebootTheRadioAndResetTheStack)
{
    HciLeRandCmd();
    HciReadBdAddrCmd();
    advanceMs(9990);
    EXPECT_TRUE(drv.calls.empty());
    // The last 10 ms complete the ten seconds. Shutdown, boot and device-manager reset follow, in
    // that order.
    advanceMs(10);
    EXPECT_EQ(
        (std::vector<std::string>{"HciDrvRadioShutdown", "HciDrvRadioBoot(FALSE)", "DmDevReset"}),
        drv.calls);
    // The stack reset flushed the queued command and sent HCI Reset.
    EXPECT_EQ((std::vector<uint16_t>{0x2018, 0x0C03}), writtenOpcodes());
    EXPECT_TRUE(hciCb.resetting);
    // The security service was told to drop its requests first.
    const std::vector<Record> hw = recordsOf(HCI_HW_ERROR_CBACK_EVT);
    ASSERT_EQ(1u, hw.size());
    EXPECT_EQ(Dest::Sec, hw[0].dest);
}

TEST_F(HciTest, ARebootAskedForOutsideTheGuardIsTheSameSequence)
{
    // The application framework reboots the radio on a Hardware Error.
    HciLeRandCmd();
    // The same state as in the guard test, one command outstanding and one queued, so both paths
    // give the same calls and writes.
    HciReadBdAddrCmd();
    HciRadioReboot();
    EXPECT_EQ(
        (std::vector<std::string>{"HciDrvRadioShutdown", "HciDrvRadioBoot(FALSE)", "DmDevReset"}),
        drv.calls);
    EXPECT_EQ((std::vector<uint16_t>{0x2018, 0x0C03}), writtenOpcodes());
    EXPECT_TRUE(hciCb.resetting);
}

TEST_F(HciTest, AControllerThatNeverAnswersResetIsRebootedEveryTenSeconds)
{
    // With drv.silent set, no Reset is answered, so each Reset's own guard runs out in turn.
    drv.silent = true;
    HciResetSequence();
    for (int i = 1; i <= 3; i++)
    {
        advanceMs(10000);
        // Each expiry adds three driver calls (shutdown, boot, reset): 3, 6 and 9 after 10, 20 and
        // 30 s.
        EXPECT_EQ(3u * i, drv.calls.size()) << "after " << i * 10 << " s";
    }
    // Four Resets: the first from HciResetSequence, then one after each of the three reboots.
    EXPECT_EQ((std::vector<uint16_t>{0x0C03, 0x0C03, 0x0C03, 0x0C03}), writtenOpcodes());
}

TEST_F(HciTest, ResetDropsQueuedCommandsAndGoesOutPastAnOutstandingOne)
{
    HciLeRandCmd();        // written, outstanding
    HciReadBdAddrCmd();    // queued
    HciLeReadBufSizeCmd(); // queued
    HciResetCmd();
    // Reset is written although 0x2018 is still unanswered, and the two queued commands never are.
    EXPECT_EQ((std::vector<uint16_t>{0x2018, 0x0C03}), writtenOpcodes());
    ASSERT_FALSE(drv.records.empty());
    // The first record is a hardware-error event for the security side, with param and status both
    // 0.
    EXPECT_EQ(HCI_HW_ERROR_CBACK_EVT, drv.records[0].evt.hdr.event);
    EXPECT_EQ(Dest::Sec, drv.records[0].dest);
    EXPECT_EQ(0, drv.records[0].evt.hdr.param);
    EXPECT_EQ(0, drv.records[0].evt.hdr.status);

    // The answers to the old command and to Reset send nothing more: the
    // queued commands were dropped (the fixture checks their buffers).
    feed(cmdCmpl(0x2018, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Neither the late answer to 0x2018 nor Reset's own answer brings the dropped commands out.
    feed(cmdCmpl(0x0C03, {0}));
    EXPECT_EQ(2u, writtenOpcodes().size());
}

TEST_F(HciTest, NoBufferMeansTheCommandIsSilentlyNotSent)
{
    std::vector<void *> taken;
    void *p;
    // Allocation repeats until WsfBufAlloc returns null, leaving no buffer for any command.
    while ((p = WsfBufAlloc(1)) != nullptr)
    {
        taken.push_back(p);
    }
    HciLeRandCmd();
    HciDisconnectCmd(0x40, 0x13);
    HciResetCmd();
    for (void *q : taken)
    {
        // The buffers are given back before the checks, so the fixture's pool accounting balances.
        WsfBufFree(q);
    }
    EXPECT_TRUE(drv.writes.empty());
    // Commands that found no buffer never used the window: numCmdPkts is still 1.
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
}

namespace
{

// A refusal the device manager would otherwise wait on for ever goes up with
// the refused command's opcode and connection handle.
TEST_F(HciTest, RefusedCommandsTheDeviceManagerWaitsOnArePassedUp)
{
    // A case names the failure message, the call that sends the command, its opcode, and the
    // handle expected in hdr.param. Create connection has no handle yet, so its expected param is
    // 0.
    struct Case
    {
        const char *name;
        std::function<void()> send;
        uint16_t opcode;
        uint16_t param;
    } cases[] = {
        {"disconnect", [] { HciDisconnectCmd(0x0041, 0x13); }, 0x0406, 0x0041},
        {"create connection",
         []
         {
             uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
             hciConnSpec_t spec = {6, 12, 0, 200, 0, 0};
             HciLeCreateConnCmd(0x10, 0x10, 0, 0, addr, 0, &spec);
         },
         0x200D, 0},
        {"connection update",
         []
         {
             hciConnSpec_t spec = {6, 12, 0, 200, 0, 0};
             HciLeConnUpdateCmd(0x0042, &spec);
         },
         0x2013, 0x0042},
        {"remote features", [] { HciLeReadRemoteFeatCmd(0x0043); }, 0x2016, 0x0043},
    };
    for (const Case &t : cases)
    {
        // Cleared for each case, so recordsOf sees only this command's reply.
        drv.records.clear();
        t.send();
        // A failing status that names the command just sent, which the layer must turn into a
        // failure event for the event callback.
        feed(cmdStatus(0x0C, t.opcode));
        const std::vector<Record> up = recordsOf(HCI_CMD_STATUS_FAIL_CBACK_EVT);
        ASSERT_EQ(1u, up.size()) << t.name;
        EXPECT_EQ(Dest::Evt, up[0].dest) << t.name;
        EXPECT_EQ(0x0C, up[0].evt.hdr.status) << t.name;
        EXPECT_EQ(t.param, up[0].evt.hdr.param) << t.name;
        EXPECT_EQ(t.opcode, up[0].evt.cmdStatusFail.opcode) << t.name;
    }

    // Success, a command nobody waits on, and an answer to a command that is
    // not the one out: nothing goes up.
    drv.records.clear();
    // Three non-cases follow. Status 0 for the disconnect is success. HciLeRandCmd's failure
    // concerns a command the device manager does not wait on. And 0x2013 fails while the
    // disconnect, 0x0406, is the command outstanding.
    HciDisconnectCmd(0x0041, 0x13);
    feed(cmdStatus(0x00, 0x0406));
    HciLeRandCmd();
    feed(cmdStatus(0x0C, 0x2018));
    HciDisconnectCmd(0x0041, 0x13);
    feed(cmdStatus(0x0C, 0x2013));
    EXPECT_TRUE(recordsOf(HCI_CMD_STATUS_FAIL_CBACK_EVT).empty());
}

} // namespace
