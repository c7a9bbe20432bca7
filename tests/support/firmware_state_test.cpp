// The fresh-firmware fixture: the scheduler, the HCI layer and the host
// stack, each dirtied through its own calls the way a run leaves it, come
// back from resetFirmwareState() in their power-on state.
#include "firmware_state.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "cmsis_cm4.h"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_main.h"
#include "hci_test_support.hpp"
#include "hci_tr.h"
#include "sec_main.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_os_int.h"
#include "wsf_timer.h"

namespace
{

using namespace hcitest;

// Power-on state of a static: every byte zero.
template <typename T> bool allZero(const T &object)
{
    static const T zero{};
    return std::memcmp(&object, &zero, sizeof(T)) == 0;
}

void otherHandler(wsfEventMask_t, wsfMsgHdr_t *) {}

class FreshFirmware : public ::testing::Test
{
  protected:
    void SetUp() override { setUp(); }
    void TearDown() override { tearDown(); }
};

TEST_F(FreshFirmware, EveryModuleOfTheStackIsListedAndLinked)
{
    for (const char *entry :
         {"WsfOsResetState", "WsfBufResetState", "WsfTimerResetState", "HciTrResetState",
          "HciCmdResetState", "HciCoreResetState", "HciResetSeqResetState", "HciMainResetState",
          "SecResetState", "DmResetState", "L2cResetState"})
    {
        EXPECT_TRUE(testsupport::firmwareModuleLinked(entry)) << entry;
    }
    EXPECT_FALSE(testsupport::firmwareModuleLinked("NoSuchModuleResetState"));
}

TEST_F(FreshFirmware, NoStateOfTheSchedulerHciLayerOrStackSurvives)
{
    // A run that got far: the reset sequence completed, a connection is
    // open, a packet half framed, a security request waits, a timer runs,
    // events and messages are pending and the critical section is held.
    resetAndConnect(0x0040);
    HciSetMaxRxAclLen(251);
    hciLeSupFeatCfg = 0x0001;
    ASSERT_EQ(2u, feedRaw({HCI_EVT_TYPE, HCI_CMD_CMPL_EVT}));
    ASSERT_NE(HCI_RX_STATE_IDLE, hciTrRxCb.stateRx);
    void *request = WsfMsgAlloc(SEC_ECC_REQ_BUF_LEN);
    ASSERT_NE(nullptr, request);
    WsfMsgEnq(&secCb.queue, 1, request);
    HciLeRandCmd(); // outstanding at the controller, its guard running
    const wsfHandlerId_t other = WsfOsSetNextHandler(otherHandler);
    WsfSetEvent(other, 0x01);
    wsfTimer_t timer{};
    timer.handlerId = other;
    WsfTimerStartMs(&timer, 1000);
    WsfCsEnter();
    WsfCsEnter();

    ASSERT_FALSE(allZero(wsfOs));
    ASSERT_FALSE(allZero(hciCb));
    ASSERT_FALSE(allZero(hciCoreCb));
    ASSERT_FALSE(allZero(hciCmdCb));
    ASSERT_FALSE(allZero(hciTrRxCb));
    ASSERT_FALSE(allZero(secCb));

    testsupport::resetFirmwareState();
    __set_PRIMASK(0); // the core belongs to the board, not to the fixture

    EXPECT_TRUE(allZero(wsfOs));
    EXPECT_EQ(0, csNesting);
    EXPECT_TRUE(allZero(hciCb));
    EXPECT_TRUE(allZero(hciCoreCb));
    EXPECT_TRUE(allZero(hciCmdCb));
    EXPECT_TRUE(allZero(hciTrRxCb));
    EXPECT_TRUE(allZero(secCb));
    EXPECT_EQ(0x37FF, hciLeSupFeatCfg);

    // What the code sees: no pools, no timer, no pending work, the first
    // handler registered gets slot 0, the critical section nests from 0.
    EXPECT_EQ(nullptr, WsfBufAlloc(1));
    bool_t running = TRUE;
    WsfTimerNextExpiration(&running);
    EXPECT_FALSE(running);
    EXPECT_TRUE(wsfOsReadyToSleep());
    EXPECT_EQ(0, WsfOsSetNextHandler(otherHandler));
    WsfCsEnter();
    EXPECT_EQ(1, csNesting);
    WsfCsExit();
    EXPECT_EQ(0u, __get_PRIMASK());
}

TEST_F(FreshFirmware, ASecondLifeRunsTheResetSequenceAsTheFirstDid)
{
    // The host's feature configuration and the LE Rand count are the
    // sequence's own statics; the controller has privacy and data length.
    drv.script.leFeatures = 0x0060;
    resetController();
    const std::vector<uint16_t> first = writtenOpcodes();
    hciLeSupFeatCfg = 0x0001;

    tearDown();
    setUp();
    drv.script.leFeatures = 0x0060;
    resetController();
    EXPECT_EQ(first, writtenOpcodes());
}

} // namespace
