// The Orvane2 shell test image (boards/orvane2_blue_evb/test_images/
// shell_minimal) started through its vector table on the virtual
// orvane2_blue_evb with the EM9304: the start-up, the controller's boot, the
// bring-up checked against the image's row, the device reset carried by the
// data-ready path, the buttons' actions on release, and the core asleep while
// nothing happens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bring_up_rows.hpp"
#include "firmware_state.hpp"
#include "mv_shell_orvane2.h"
#include "mv_startup_orvane2.h"
#include "shell_test_app.h"
#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "trace_lines.hpp"

namespace
{

using testsupport::BringUpRow;
using testsupport::RoleGroup;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

const BringUpRow kRow = {"shell_minimal",
                         RoleGroup::Peripheral,
                         2944,
                         2928,
                         true,
                         "Orvane2 shell test image\n",
                         {"ShellTestHandler", "ble_data_ready_handler", "button_handler"}};

testsupport::BringUpImage image()
{
    testsupport::BringUpImage i;
    i.handlers = {{"ShellTestHandler", ShellTestHandler},
                  {"ble_data_ready_handler", ble_data_ready_handler},
                  {"button_handler", button_handler}};
    i.storedIds = {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                   {"button_handler", &ButtonHandlerId}};
    i.pools = g_psPoolDescriptors;
    i.numPools = ZERIDUR_DEFAULT_POOL_COUNT;
    i.poolMemory = sizeof(g_pui32BufMem);
    return i;
}

class ShellMinimal : public ::testing::Test
{
  protected:
    ShellMinimal() { testsupport::resetFirmwareState(); }
    ~ShellMinimal() override { testsupport::resetFirmwareState(); }

    void runTo(sim::Time deadline)
    {
        const sim::Outcome o = started ? board.resume(deadline) : evb.runImage(deadline);
        started = true;
        ASSERT_EQ(o, sim::Outcome::Deadline) << sim::outcomeName(o) << " " << board.haltName();
    }

    void press(unsigned button, sim::Time at, sim::Time held)
    {
        board.clock().schedule(at, [this, button] { evb.setButton(button, true); });
        board.clock().schedule(at + held, [this, button] { evb.setButton(button, false); });
    }

    sim::Board board;
    sim::boards::Orvane2BlueEvb evb{board};
    sim::em9304::Em9304Model em{evb.chip()};
    bool started = false;
};

TEST_F(ShellMinimal, StartsBringsUpItsRowResetsAndActsOnReleasedButtons)
{
    evb.loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, 0x0);
    press(0, 3 * kSec, 500 * kMs);
    press(2, 4 * kSec, 100 * kMs);
    runTo(2 * kSec);

    // The controller's patching and its vendor event come in between.
    EXPECT_TRUE(testsupport::tracedInOrder(
        evb.trace(), {"Orvane2 shell test image\n", "HciDrvRadioBoot complete\n",
                      "ShellTestHandlerInit\n", "Shell test: reset complete\n"}))
        << evb.trace();
    EXPECT_EQ(testsupport::checkBringUp(kRow, image(), evb.trace()), std::vector<std::string>{});
    EXPECT_TRUE(evb.traceRouted()) << evb.traceRoutingProblem();

    runTo(3400 * kMs);
    EXPECT_EQ(evb.trace().find("Got Button"), std::string::npos) << "held, not yet released";
    runTo(5 * kSec);
    const std::string tail = evb.trace().substr(evb.trace().find("Shell test: reset complete\n"));
    EXPECT_EQ(tail, "Shell test: reset complete\n"
                    "Got Button 0 Press\n"
                    "Shell test: button code 2\n"
                    "Got Button 2 Press\n");
}

TEST_F(ShellMinimal, TheCoreSleepsWhileNothingHappens)
{
    evb.loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, 0x0);
    runTo(3 * kSec);
    // From here only the button polls (every tick) wake the core.
    const unsigned sleeps = board.cpu().wfiCount();
    runTo(4 * kSec);
    const unsigned polls = board.cpu().wfiCount() - sleeps;
    EXPECT_GE(polls, 95u);
    EXPECT_LE(polls, 110u);
}

// The check is as strict on an image as on its row: this image against the
// Orvane3 tag image's row.
TEST_F(ShellMinimal, TheCheckFindsAnImageThatIsNotItsRow)
{
    evb.loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, 0x0);
    runTo(2 * kSec);
    testsupport::BringUpImage i = image();
    i.handlers["TagHandler"] = ShellTestHandler;
    const auto problems =
        testsupport::checkBringUp(testsupport::bringUpRow("tag_demo_o3"), i, evb.trace());
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "the image does not name HciDrvHandler",
                            "handler 7 is not button_handler",
                            "handler 8 is not HciDrvHandler",
                            "stored id of button_handler is 8, expected 7",
                            "the image names no stored id for HciDrvHandler",
                            "the trace does not start with the banner",
                        }));
}

} // namespace
