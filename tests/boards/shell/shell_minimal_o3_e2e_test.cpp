// The Orvane3 shell test image (boards/orvane3_evb/test_images/
// shell_minimal_o3) started through its vector table on the virtual
// orvane3_evb: the start-up, the BLE core's boot, the bring-up checked
// against the image's row (no pool check; the driver's handler last), the
// device reset carried by the core's interrupt and the driver's handler,
// and the buttons' actions on release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bring_up_rows.hpp"
#include "firmware_state.hpp"
#include "mv_shell_orvane3.h"
#include "mv_startup_orvane3.h"
#include "shell_test_app.h"
#include "sim/boards/orvane3_evb.hpp"

namespace
{

using testsupport::BringUpRow;
using testsupport::RoleGroup;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

const BringUpRow kRow = {"shell_minimal_o3",
                         RoleGroup::Peripheral,
                         2944,
                         2928,
                         false,
                         "Orvane3 shell test image\n",
                         {"ShellTestHandler", "button_handler", "HciDrvHandler"}};

TEST(ShellMinimalO3, StartsBringsUpItsRowResetsAndActsOnReleasedButtons)
{
    sim::Board board;
    sim::boards::Orvane3Evb evb(board);
    testsupport::resetFirmwareState();
    evb.loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, 0xC000);
    // The core's cold boot takes 1.5 s; the polling starts 2 s after it.
    board.clock().schedule(5 * kSec, [&] { evb.setButton(1, true); });
    board.clock().schedule(5500 * kMs, [&] { evb.setButton(1, false); });
    board.clock().schedule(6 * kSec, [&] { evb.setButton(2, true); });
    board.clock().schedule(6100 * kMs, [&] { evb.setButton(2, false); });

    sim::Outcome o = evb.runImage(2 * kSec);
    ASSERT_EQ(o, sim::Outcome::Deadline) << sim::outcomeName(o) << " " << board.haltName();
    EXPECT_EQ(evb.trace(), "Orvane3 shell test image\n"
                           "ShellTestHandlerInit\n"
                           "Shell test: reset complete\n");
    testsupport::BringUpImage image;
    image.handlers = {{"ShellTestHandler", ShellTestHandler},
                      {"button_handler", button_handler},
                      {"HciDrvHandler", HciDrvHandler}};
    image.storedIds = {{"button_handler", &ButtonHandlerId}, {"HciDrvHandler", &g_HciDrvHandleID}};
    image.pools = g_psPoolDescriptors;
    image.numPools = ZERIDUR_DEFAULT_POOL_COUNT;
    image.poolMemory = sizeof(g_pui32BufMem);
    EXPECT_EQ(testsupport::checkBringUp(kRow, image, evb.trace()), std::vector<std::string>{});
    EXPECT_TRUE(evb.traceRouted()) << evb.traceRoutingProblem();

    o = board.resume(7 * kSec);
    ASSERT_EQ(o, sim::Outcome::Deadline) << sim::outcomeName(o) << " " << board.haltName();
    // Button 2 of this image has no action.
    EXPECT_EQ(evb.trace(), "Orvane3 shell test image\n"
                           "ShellTestHandlerInit\n"
                           "Shell test: reset complete\n"
                           "Got Button 1 Press\n"
                           "Shell test: button code 2\n");
    testsupport::resetFirmwareState();
}

} // namespace
