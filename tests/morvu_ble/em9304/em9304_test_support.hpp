// Board fixture for the EM9304 driver tests: the Orvane2 chip with the
// EM9304 model on SPI master 5 and pads 42, 45, 46, the driver and the HCI
// layer on top of it with the scheduler running for real, the image's two
// interrupt handlers (SPI master 5, GPIO with the ready line), and
// everything the driver prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hci_api.h"
#include "sim/em9304/em9304_model.hpp"
#include "support/orvane2_test_support.hpp"

namespace em9304test
{

using Bytes = std::vector<uint8_t>;

// What the HCI layer handed up.
struct Record
{
    uint8_t event;
    uint8_t status;
    Bytes param; // vendor-specific events: their parameters
};

struct HostLog
{
    std::vector<Record> records;
    unsigned resetComplete = 0;
    unsigned dmDevReset = 0;
    unsigned readyHandlerCalls = 0;
};

extern HostLog g_host;
extern std::string g_printed;

// The EM9304's containers with every container of the images already on it
// (container 22 too when `withClocked`), at instruction-RAM addresses.
std::vector<sim::em9304::Container> containersWithAllPatches(bool withClocked);

// Every command the model got since `from`, in order: opcode and parameters
// in hex; a patch write as its target memory and container ID, a run of
// patch continues as "FC28 xN".
std::vector<std::string> commandLog(const sim::em9304::Em9304Model &em, std::size_t from = 0);

class Em9304Test : public orvane2_test::Orvane2Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `fn` as firmware on the board: the image's start-up (vector
    // table, print routine, scheduler, pools, HCI handler and data-ready
    // handler) has been done once before the first call.
    void firmware(const std::function<void()> &fn, sim::Time limit = 30 * sim::kNsPerSec);
    // Boots the radio (HciDrvRadioBoot(TRUE)).
    void boot();
    // Runs the scheduler loop (dispatch, then sleep until an interrupt)
    // until `done` holds; fails the test when it does not within `limit`.
    void runUntil(const std::function<bool()> &done, sim::Time limit = 2 * sim::kNsPerSec);
    // Runs the scheduler until nothing is pending for `quiet`.
    void settle(sim::Time quiet = 20 * sim::kNsPerMs);
    // Lets virtual time pass with interrupts served, outside the scheduler.
    void idle(sim::Time duration);

    // Records of one callback event code.
    std::vector<Record> recordsOf(uint8_t event) const;

    sim::em9304::Em9304Model em{chip};
    bool started_ = false;
};

// The same fixture run on both silicon-revision paths.
class Em9304RevisionTest : public Em9304Test, public ::testing::WithParamInterface<uint32_t>
{
  protected:
    void SetUp() override
    {
        chip.mcuctrl().setChipRevision(GetParam());
        Em9304Test::SetUp();
    }
    bool fullDuplex() const { return GetParam() == 0x22u; }
};

} // namespace em9304test
