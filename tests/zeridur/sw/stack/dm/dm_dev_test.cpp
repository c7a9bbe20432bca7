// Device reset: links reported closed first, one completion, what stays.
#include "dm_fixture.hpp"

#include "dm_main.h"
#include "hci_main.h"

namespace
{

using namespace dmtest;
using namespace hcitest;

TEST_F(DmTest, ResetWithoutLinksReportsOnlyItsCompletionToTheDeviceCallback)
{
    events.clear();
    // With no link open, a reset only completes, through the device callback with param 0.
    resetDevice();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(DM_RESET_CMPL_IND, events[0].evt.hdr.event);
    EXPECT_FALSE(events[0].viaConn);
    EXPECT_EQ(0, events[0].evt.hdr.param);
}

TEST_F(DmTest, ResetWithALinkOpenReportsItClosedThenCompletes)
{
    dmtest::connect(0x0041, DM_ROLE_SLAVE);
    ASSERT_EQ(1u, eventsOf(DM_CONN_OPEN_IND).size());
    // Marked busy so the test can show that reset clears the idle state with the id.
    DmConnSetIdle(1, DM_IDLE_APP_DISC, DM_CONN_BUSY);
    events.clear();

    resetDevice();
    // The open link is reported closed before the completion arrives.
    ASSERT_EQ((std::vector<uint8_t>{DM_CONN_CLOSE_IND, DM_RESET_CMPL_IND}), eventNumbers());
    const dmEvt_t &close = events[0].evt;
    EXPECT_TRUE(events[0].viaConn);
    EXPECT_EQ(1, close.hdr.param);
    // The close carries the local-termination reason and the link's handle 0x0041.
    EXPECT_EQ(HCI_ERR_LOCAL_TERMINATED, close.connClose.reason);
    EXPECT_EQ(0x0041, close.connClose.handle);
    // The id and its state are gone; the next link takes id 1 afresh.
    EXPECT_EQ(0, DmConnCheckIdle(1));
    EXPECT_EQ(HCI_HANDLE_NONE, DmConnHandle(1));
    dmtest::connect(0x0042, DM_ROLE_SLAVE);
    EXPECT_EQ(1, eventsOf(DM_CONN_OPEN_IND).back().evt.hdr.param);
    // The new link on id 1 starts idle: the old busy bit did not survive.
    EXPECT_EQ(0, DmConnCheckIdle(1));
}

TEST_F(DmTest, AResetCalledWhileOneRunsCompletesOnce)
{
    events.clear();
    drv.autoAnswer = true;
    DmDevReset();
    // Let the sequence get half way, with a command still out.
    for (int i = 0; i < 6; i++)
    {
        wsfOsDispatcher();
    }
    DmDevReset();
    dispatch();
    // Calling reset again mid-sequence still yields one completion.
    EXPECT_EQ((std::vector<uint8_t>{DM_RESET_CMPL_IND}), eventNumbers());
    // The HCI layer ends with no reset in progress.
    EXPECT_FALSE(hciCb.resetting);
}

TEST_F(DmTest, ResetKeepsTheConfigurationAndRegistrations)
{
    DmAdvSetAddrType(DM_ADDR_RANDOM);
    EXPECT_EQ(TRUE, DmDevSetFilterPolicy(DM_FILT_POLICY_MODE_ADV, HCI_ADV_FILT_ALL));
    resetDevice();
    const size_t from = drv.writes.size();
    // Settings made before the reset are used by the advertising configuration after it.
    DmAdvSetInterval(0, 0x20, 0x30);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    dispatch();
    const std::vector<uint16_t> ops = writtenOpcodesFrom(from);
    ASSERT_EQ((std::vector<uint16_t>{0x2006}), ops);
    const Bytes &p = drv.writes[from].bytes;
    // Parameters start after the two opcode bytes and the length byte, so p[3 + n] is parameter
    // byte n.
    EXPECT_EQ(DM_ADDR_RANDOM, p[3 + 5]) << "own address type";
    EXPECT_EQ(HCI_ADV_FILT_ALL, p[3 + 14]) << "filter policy";
}

TEST_F(DmTest, FilterPoliciesOutOfRangeAreRefused)
{
    // Out-of-range policies for the advertising and initiator modes, and an unknown mode 7, return
    // FALSE.
    EXPECT_EQ(FALSE, DmDevSetFilterPolicy(DM_FILT_POLICY_MODE_ADV, 4));
    EXPECT_EQ(FALSE, DmDevSetFilterPolicy(DM_FILT_POLICY_MODE_INIT, 2));
    EXPECT_EQ(FALSE, DmDevSetFilterPolicy(7, 0));
    EXPECT_EQ(TRUE, DmDevSetFilterPolicy(DM_FILT_POLICY_MODE_SCAN, HCI_FILT_RES_INIT));
}

TEST_F(DmTest, HardwareErrorAndVendorCompletionsReachTheDeviceCallback)
{
    events.clear();
    // HCI event 0x10 with code byte 0x07 reaches the device callback as a hardware error.
    feed(evt(0x10, {0x07}));
    // A completion for opcode 0xFC20 reaches the device callback as a vendor completion carrying
    // its parameters.
    feed(cmdCmpl(0xFC20, {0x00, 0x01, 0x02, 0x03, 0x04}));
    ASSERT_EQ((std::vector<uint8_t>{DM_HW_ERROR_IND, DM_VENDOR_SPEC_CMD_CMPL_IND}), eventNumbers());
    EXPECT_EQ(0x07, events[0].evt.hwError.code);
    EXPECT_EQ(0xFC20, events[1].evt.vendorSpecCmdCmpl.opcode);
    EXPECT_EQ(0x04, events[1].evt.vendorSpecCmdCmpl.param[3]);
    EXPECT_FALSE(events[0].viaConn);
    EXPECT_FALSE(events[1].viaConn);
}

TEST_F(DmTest, TestModeCompletionsReachTheDeviceCallbackWithTheirSize)
{
    events.clear();
    feed(cmdCmpl(0x201E, {0x0C}));
    // Status 0, then packet count 7 as a 16-bit little-endian value.
    feed(cmdCmpl(0x201F, {0x00, 0x07, 0x00}));
    ASSERT_EQ((std::vector<uint8_t>{DM_LE_TEST_CMD_CMPL_IND, DM_LE_TEST_CMD_CMPL_IND}),
              eventNumbers());
    EXPECT_EQ(0x201E, events[0].evt.leTestCmdCmpl.opcode);
    EXPECT_EQ(0x0C, events[0].evt.hdr.status);
    EXPECT_EQ(0x201F, events[1].evt.leTestCmdCmpl.opcode);
    EXPECT_EQ(7, events[1].evt.leTestCmdCmpl.numPackets);
    EXPECT_FALSE(events[1].viaConn);
    // The logger copies DmSizeOfEvt bytes, which for this event is the full test completion
    // struct.
    EXPECT_EQ(sizeof(hciLeTestCmdCmplEvt_t), DmSizeOfEvt(&events[1].evt));
}

TEST_F(DmTest, WhiteListAndRandomAddressGoToTheController)
{
    // The top two bits of 0xC6 are 11, marking a static random address.
    uint8_t addr[6] = {1, 2, 3, 4, 5, 0xC6};
    const size_t from = drv.writes.size();
    drv.autoAnswer = true;
    DmDevSetRandAddr(addr);
    DmDevWhiteListAdd(DM_ADDR_PUBLIC, addr);
    DmDevWhiteListClear();
    dispatch();
    EXPECT_EQ((std::vector<uint16_t>{0x2005, 0x2011, 0x2010}), writtenOpcodesFrom(from));
    // White-list add: opcode 0x2011, length 7, address type 0, then the address bytes as given.
    EXPECT_EQ((Bytes{0x11, 0x20, 7, 0, 1, 2, 3, 4, 5, 0xC6}), drv.writes[from + 1].bytes);
}

} // namespace

namespace
{

// Event codes that reached the security and privacy HCI callbacks installed below.
std::vector<uint8_t> g_secRecords;
std::vector<uint8_t> g_privRecords;

TEST_F(DmTest, SecurityAndPrivacyRecordsGoToTheirPartsOnly)
{
    g_secRecords.clear();
    g_privRecords.clear();
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    events.clear();
    // Without the parts, their records are dropped.
    feed(evt(0x08, {0x00, 0x40, 0x00, 0x01}));
    EXPECT_TRUE(events.empty());

    // Installed by assigning the DM's callback fields directly.
    dmCb.secHciCback = [](hciEvt_t *pEvt) { g_secRecords.push_back(pEvt->hdr.event); };
    dmCb.privHciCback = [](hciEvt_t *pEvt) { g_privRecords.push_back(pEvt->hdr.event); };
    feed(evt(0x08, {0x00, 0x40, 0x00, 0x01}));
    // LE meta subevent 0x05: handle, eight random bytes, then a 16-bit value 0x2233.
    feed(leMeta(0x05, cat({le16(0x0040), Bytes(8, 0x11), le16(0x2233)})));
    feed(cmdCmpl(0x2029, {0x00}));
    EXPECT_EQ((std::vector<uint8_t>{HCI_ENC_CHANGE_CBACK_EVT, HCI_LE_LTK_REQ_CBACK_EVT}),
              g_secRecords);
    EXPECT_EQ((std::vector<uint8_t>{HCI_LE_CLEAR_RES_LIST_CMD_CMPL_CBACK_EVT}), g_privRecords);
    EXPECT_TRUE(events.empty()) << "the parts make the application's events";
}

} // namespace
