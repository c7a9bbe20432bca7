// Two host stack test images, each on its own virtual orvane2_blue_evb in a
// process of its own, on one radio medium in this process, in lockstep
// virtual time: the peripheral image asks for new parameters over L2CAP,
// the central image accepts them and updates the link. Each image's trace
// is checked, and btmon decodes both HCI logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lockstep_images.hpp"
#include "stack_log_check.hpp"
#include "stack_test_image.h"

namespace
{

const uint8_t kPeripheralAddr[6] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kCentralAddr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr sim::Time kEnd = 12 * sim::kNsPerSec;

TEST(StackLockstepE2e, TwoImagesUpdateTheirLinkOverL2cap)
{
    stacke2e::LockstepImage peripheral{{}, 40, [] { stack_test_main(); }, stack_test_done};
    stacke2e::LockstepImage central{
        {}, 41, [] { stack_test_central_main(kPeripheralAddr); }, stack_test_done};
    std::copy(kPeripheralAddr, kPeripheralAddr + 6, peripheral.bdAddr);
    std::copy(kCentralAddr, kCentralAddr + 6, central.bdAddr);
    const stacke2e::LockstepRun run =
        stacke2e::runLockstep("stack-lockstep", {peripheral, central}, kEnd);
    ASSERT_EQ("", run.error);
    for (size_t rank = 0; rank < 2; rank++)
    {
        EXPECT_TRUE(run.ok[rank]) << "image " << rank << ":\n" << run.traces[rank];
    }

    const std::string peripheralTrace = stacke2e::traceFrom(run.traces[0], "DM_RESET_CMPL_IND");
    const std::string centralTrace = stacke2e::traceFrom(run.traces[1], "DM_RESET_CMPL_IND");
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_ADV_STOP_IND status 0x00\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_CONN_OPEN_IND id 1 role 1 interval 24\n"
              "DM_CONN_DATA_LEN_CHANGE_IND id 1 tx 251\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_CONN_READ_RSSI_IND id 1 status 0x00\n"
              "DM_REMOTE_FEATURES_IND id 1 status 0x00\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x16\n"
              "DM_RESET_CMPL_IND\n"
              "script done\n",
              peripheralTrace);
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SCAN_START_IND status 0x00\n"
              "DM_SCAN_STOP_IND status 0x00 peer seen yes\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 interval 24\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 36-40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x08\n"
              "script done\n",
              centralTrace);

    for (const std::string &log : run.logs)
    {
        stacke2e::expectLogDecodes(log);
    }
    stacke2e::removeLockstepFiles(run);
}

} // namespace
