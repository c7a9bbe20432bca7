// Two host stack test images, each on its own virtual orvane2_blue_evb in a
// process of its own, on one radio medium in this process, in lockstep
// virtual time. They update each other's link: the peripheral image asks
// over L2CAP (too fast first, refused; then accepted), the central's
// controller asks the peripheral's link layer for what its host accepted,
// and then for the central's own parameters. Each image's trace is checked,
// and btmon decodes both HCI logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lockstep_images.hpp"
#include "sim/controller/controller.hpp"
#include "stack_log_check.hpp"
#include "stack_test_image.h"

namespace
{

const uint8_t kPeripheralAddr[6] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kCentralAddr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr sim::Time kEnd = 12 * sim::kNsPerSec;

TEST(StackLockstepE2e, TwoImagesUpdateTheirLinkOverL2cap)
{
    stacke2e::LockstepImage peripheral, central;
    peripheral.seed = 40;
    peripheral.entry = [] { stack_test_main(); };
    peripheral.done = stack_test_done;
    central.seed = 41;
    central.entry = [] { stack_test_central_main(kPeripheralAddr); };
    central.done = stack_test_done;
    std::copy(kPeripheralAddr, kPeripheralAddr + 6, peripheral.bdAddr);
    std::copy(kCentralAddr, kCentralAddr + 6, central.bdAddr);
    // The central's controller asks the peripheral before it updates.
    central.centralParamRequest = true;
    // The peripheral's script ends with a controller hardware error.
    bool hardwareError = false;
    peripheral.afterStep =
        [&hardwareError](const std::string &console, sim::controller::Controller &controller)
    {
        if (!hardwareError && stacke2e::waitsForHardwareError(console))
        {
            hardwareError = true;
            controller.injectHardwareError(0x2A);
        }
    };
    const stacke2e::LockstepRun run =
        stacke2e::runLockstep("stack-lockstep", {peripheral, central}, kEnd);
    ASSERT_EQ("", run.error);
    for (size_t rank = 0; rank < 2; rank++)
    {
        EXPECT_TRUE(run.ok[rank]) << "image " << rank << ":\n" << run.traces[rank];
    }

    const std::string peripheralTrace = stacke2e::scriptTrace(run.traces[0]);
    const std::string centralTrace = stacke2e::scriptTrace(run.traces[1]);
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_ADV_STOP_IND status 0x00\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_CONN_OPEN_IND id 1 role 1 interval 24 peer 000000000002\n"
              "DM_CONN_DATA_LEN_CHANGE_IND id 1 tx 251\n"
              "DM_CONN_UPDATE_IND id 1 status 0x3b\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 40-40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 16-20\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 16\n"
              "DM_CONN_READ_RSSI_IND id 1 status 0x00 rssi N\n"
              "DM_REMOTE_FEATURES_IND id 1 status 0x00 features 0x7f\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x16\n"
              "DM_RESET_CMPL_IND\n"
              "DM_HW_ERROR_IND code 0x2a\n"
              "script done\n",
              stacke2e::withRssiChecked(peripheralTrace));
    // The central's passive scan sees the peripheral's advertising data.
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SCAN_START_IND status 0x00\n"
              "DM_SCAN_REPORT_IND peer data 02 01 06 0c 09 5a 65 72 69 64 75 72 20 54 61 67\n"
              "DM_SCAN_STOP_IND status 0x00 peer seen yes\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 interval 24 peer 000000000001\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 6-8 refused\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 36-40 accepted\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 16\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x08\n"
              "script done\n",
              centralTrace);
    // The peripheral white-listed the central.
    EXPECT_TRUE(stacke2e::commandSucceeded(run.logs[0], 0x2011,
                                           {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));

    for (const std::string &log : run.logs)
    {
        stacke2e::expectLogDecodes(log);
    }
    stacke2e::removeLockstepFiles(run);
}

} // namespace
