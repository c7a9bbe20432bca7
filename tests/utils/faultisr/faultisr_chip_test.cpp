// Fault capture with each chip's bus-fault record (built once per chip): the
// record is cleared and then filled from the chip support, and a fault taken
// through the capture entry ends in the collector's endless stop.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cmsis_cm4.h"
#include "faultisr_chip_hooks.hpp"
#include "hw/hw_reg.h"
#include "hw_host_backend.hpp"
#include "mv_util_faultisr.h"
#include "mv_util_faultisr_chip.h"
#include "sim/board.hpp"

namespace
{
using faultisr_test::Bus;

// One case per set of buses that get a bus error before the record is filled.
struct ChipRecordCase
{
    const char *name;
    bool icode, dcode, sys;
};

void PrintTo(const ChipRecordCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChipFaultRecord : public ::testing::TestWithParam<ChipRecordCase>
{
  protected:
    sim::Board board;
    std::unique_ptr<faultisr_test::ChipUnderTest> chip = faultisr_test::makeChip(board);
};

TEST_P(ChipFaultRecord, IsClearedThenFilledFromTheChip)
{
    const ChipRecordCase &c = GetParam();
    if (c.icode)
    {
        chip->busError(Bus::ICode, 0x00012344u);
    }
    if (c.dcode)
    {
        chip->busError(Bus::DCode, 0x0003FFF0u);
    }
    if (c.sys)
    {
        chip->busError(Bus::System, 0x40100000u);
    }
    // Every field starts at a value the chip is not given, with each flag set. The checks below
    // can then tell that the record was overwritten, including for buses without an error.
    volatile mv_hal_mcuctrl_fault_t record;
    record.bICODE = true;
    record.ui32ICODE = 0xAAAAAAAAu;
    record.bDCODE = true;
    record.ui32DCODE = 0xBBBBBBBBu;
    record.bSYS = true;
    record.ui32SYS = 0xCCCCCCCCu;

    mv_util_faultisr_chip_record(&record);

    EXPECT_EQ(record.bICODE, c.icode);
    EXPECT_EQ(record.bDCODE, c.dcode);
    EXPECT_EQ(record.bSYS, c.sys);
    if (c.icode)
    {
        EXPECT_EQ(record.ui32ICODE, 0x00012344u);
    }
    if (c.dcode)
    {
        EXPECT_EQ(record.ui32DCODE, 0x0003FFF0u);
    }
    if (c.sys)
    {
        EXPECT_EQ(record.ui32SYS, 0x40100000u);
    }
    // These checks cover buses without an error too: their addresses must not be left at the
    // marker values set above.
    EXPECT_NE(record.ui32ICODE, 0xAAAAAAAAu);
    EXPECT_NE(record.ui32DCODE, 0xBBBBBBBBu);
    EXPECT_NE(record.ui32SYS, 0xCCCCCCCCu);
}

INSTANTIATE_TEST_SUITE_P(Buses, ChipFaultRecord,
                         ::testing::Values(ChipRecordCase{"NoBusError", false, false, false},
                                           ChipRecordCase{"InstructionBus", true, false, false},
                                           ChipRecordCase{"DataBus", false, true, false},
                                           ChipRecordCase{"SystemBus", false, false, true},
                                           ChipRecordCase{"AllThree", true, true, true}),
                         [](const ::testing::TestParamInfo<ChipRecordCase> &info)
                         { return std::string(info.param.name); });

// testFaultEntry, built by HW_FAULT_ENTRY around mv_util_faultisr_entry, is the handler the test
// installs for the hard fault.
HW_FAULT_ENTRY(testFaultEntry, mv_util_faultisr_entry)

TEST(ChipFaultCollector, StopsForGoodAfterCollecting)
{
    sim::Board board;
    auto chip = faultisr_test::makeChip(board);
    chip->busError(Bus::DCode, 0x10040000u);
    // Only the hard-fault slot is set; the other entries of the 48-slot table stay zeroed.
    std::array<hw_vector_t, 48> table{};
    table[CM4_EXC_HARDFAULT] = testFaultEntry;
    board.cpu().registerVectorTableAt(0, table.data(), table.size());
    // A stacked exception frame in the Cortex-M order r0–r3, r12, lr, pc, xPSR, where the xPSR has
    // only the Thumb bit set.
    uint32_t taskFrame[8] = {1, 2, 3, 4, 12, 0x0000A001u, 0x0000B000u, 0x01000000u};
    // The fault context says the fault came from thread mode on the process stack, with the frame
    // above as the stacked frame.
    hw::setFaultContext({hw::kExcReturnThreadPsp, 0, reinterpret_cast<uintptr_t>(taskFrame)});
    board.cpu().raiseFault(sim::Cpu::Fault::Bus, 1u << 9, 0x10040000u);

    bool returned = false;
    // returned records whether the body got past its register read. The fault's path ends in the
    // collector's stop, so it must stay false.
    const sim::Outcome o = board.runFor(
        [&]
        {
            (void)hw_read32(CM4_SCB_CPUID);
            returned = true;
        },
        sim::kNsPerMs);
    // Cleared once the run is over, so later tests in this process do not see this test's fault
    // frame.
    hw::clearFaultContext();
    EXPECT_EQ(o, sim::Outcome::Halted);
    // The halt is attributed to the collector, not to the fault entry or the test body.
    EXPECT_EQ(board.haltName(), "mv_util_faultisr_collect_data");
    EXPECT_FALSE(returned);
    // A stop, not a hang: resuming never gets past it.
    EXPECT_EQ(board.resume(board.clock().now() + sim::kNsPerMs), sim::Outcome::Halted);
    EXPECT_FALSE(returned);
}

} // namespace
