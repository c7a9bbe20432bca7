// The HCI handler layer: initialisation of the layer under it, callback
// registration, and the scheduler handler's routing of received packets
// and of the command guard's message.
#include "hci_test_support.hpp"

#include "hci_cmd.h"
#include "hci_main.h"
#include "wsf_os_int.h"

using namespace hcitest;

namespace
{

void countingSecCback(hciEvt_t *) {}

void otherHandler(wsfEventMask_t, wsfMsgHdr_t *) {}

class HciMain : public HciTest
{
};

} // namespace

TEST_F(HciMain, HandlerInitKeepsEarlierRegistrationsAndInitialisesTheCore)
{
    // Bring-up order: the security service registers before the HCI
    // handler exists.
    WsfOsResetState();
    HciMainResetState();
    HciSecRegister(countingSecCback);
    WsfOsSetNextHandler(otherHandler);
    const wsfHandlerId_t id = WsfOsSetNextHandler(HciHandler);
    HciHandlerInit(id);

    EXPECT_EQ(countingSecCback, hciCb.secCback);
    EXPECT_EQ(id, hciCb.handlerId);
    EXPECT_FALSE(hciCb.resetting);
    EXPECT_TRUE(WsfQueueEmpty(&hciCb.rxQueue));
    for (const hciCoreConn_t &c : hciCoreCb.conn)
    {
        EXPECT_EQ(HCI_HANDLE_NONE, c.handle);
    }
    EXPECT_EQ(HCI_ACL_DEFAULT_LEN, HciGetMaxRxAclLen());
    EXPECT_EQ(HCI_ACL_QUEUE_HI, hciCoreCb.aclQueueHi);
    EXPECT_EQ(0, hciCoreCb.bufSize);
    EXPECT_EQ(0, hciCoreCb.numBufs);
    EXPECT_EQ(0, hciCoreCb.availBufs);
    EXPECT_EQ(nullptr, hciCoreCb.extResetSeq);
    // The command window is open and its guard addressed to this handler.
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
    EXPECT_EQ(id, hciCmdCb.cmdTimer.handlerId);
    EXPECT_EQ(HCI_MSG_CMD_TIMEOUT, hciCmdCb.cmdTimer.msg.event);
}

TEST_F(HciMain, RegistrationStoresEachCallback)
{
    HciEvtRegister(nullptr);
    HciAclRegister(nullptr, nullptr);
    EXPECT_EQ(nullptr, hciCb.evtCback);
    EXPECT_EQ(nullptr, hciCb.aclCback);
    EXPECT_EQ(nullptr, hciCb.flowCback);
    HciSecRegister(countingSecCback);
    EXPECT_EQ(countingSecCback, hciCb.secCback);
}

TEST_F(HciMain, ReceivedPacketsReachTheHostThroughTheHandler)
{
    resetAndConnect(0x0040);
    drv.records.clear();
    // Queued by the transport; nothing happens until the handler runs.
    feedRaw(evt(0x10, {0x07}));
    feedRaw(acl(0x2040, {0x01, 0x00, 0x04, 0x00, 0xAB}));
    EXPECT_TRUE(drv.records.empty());
    EXPECT_TRUE(drv.aclRx.empty());
    HciHandler(HCI_EVT_RX, nullptr);
    ASSERT_EQ(1u, drv.records.size());
    EXPECT_EQ(HCI_HW_ERROR_CBACK_EVT, drv.records[0].evt.hdr.event);
    EXPECT_EQ(7, drv.records[0].evt.hwError.code);
    ASSERT_EQ(1u, drv.aclRx.size());
    EXPECT_TRUE(WsfQueueEmpty(&hciCb.rxQueue));
}

TEST_F(HciMain, ReceivedAclWithoutAnL2capCallbackIsFreed)
{
    resetAndConnect(0x0040);
    HciAclRegister(nullptr, nullptr);
    feed(acl(0x2040, {0x01, 0x00, 0x04, 0x00, 0xAB}));
    EXPECT_TRUE(drv.aclRx.empty());
}

TEST_F(HciMain, OnlyTheGuardMessageRebootsTheRadio)
{
    wsfMsgHdr_t other{0, 2, 0};
    HciHandler(0, &other);
    EXPECT_TRUE(drv.calls.empty());
    wsfMsgHdr_t guard{0, HCI_MSG_CMD_TIMEOUT, 0};
    HciHandler(0, &guard);
    EXPECT_EQ(
        (std::vector<std::string>{"HciDrvRadioShutdown", "HciDrvRadioBoot(FALSE)", "DmDevReset"}),
        drv.calls);
}

TEST_F(HciMain, HandlerEventsWithoutTheReceiveBitDoNothing)
{
    feedRaw(evt(0x10, {0x07}));
    HciHandler(0x02, nullptr);
    EXPECT_TRUE(drv.records.empty());
    EXPECT_FALSE(WsfQueueEmpty(&hciCb.rxQueue));
}
