// Fault capture, the part shared by both chips, on synthetic stacked frames.
//
// The virtual CPU stacks no frames; each case describes the frame the core
// would have stacked (the exception return value, the main-stack frame and
// the process stack) and injects the fault. The fault then runs the real
// path: the vector table's entry made with HW_FAULT_ENTRY, the stack choice
// and the capture. Only the final collector is the test's own, so that the
// record can be inspected instead of stopping with it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "hw_host_backend.hpp"
#include "mv_util_faultisr.h"
#include "sim/board.hpp"

namespace
{
constexpr const char *kCollectorHalt = "test collector";

uintptr_t g_collectedFrom = 0;
mv_fault_t g_record{};

// CFSR bits.
constexpr uint32_t kIaccviol = 1u << 0;
constexpr uint32_t kDaccviol = 1u << 1;
constexpr uint32_t kPreciserr = 1u << 9;
constexpr uint32_t kImpreciserr = 1u << 10;
constexpr uint32_t kBfarvalid = 1u << 15;
constexpr uint32_t kMmarvalid = 1u << 7;
constexpr uint32_t kUndefinstr = 1u << 16;
constexpr uint32_t kDivbyzero = 1u << 25;
} // namespace

extern "C" void mv_util_faultisr_collect_data(uintptr_t u32IsrSP)
{
    g_collectedFrom = u32IsrSP;
    mv_util_faultisr_capture(u32IsrSP, &g_record);
    hw_endless_loop(kCollectorHalt);
}

namespace
{
// The same entry as the start-up units' fault handlers.
HW_FAULT_ENTRY(testFaultEntry, mv_util_faultisr_entry)

struct Frame
{
    std::array<uint32_t, 8> words;
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(words.data()); }
};

constexpr Frame kMainFrame{
    {0x10u, 0x11u, 0x12u, 0x13u, 0x1Cu, 0x0000A001u, 0x0000B002u, 0x01000000u}};
constexpr Frame kProcessFrame{
    {0x20u, 0x21u, 0x22u, 0x23u, 0x2Cu, 0x0000C003u, 0x0000D004u, 0x21000000u}};

enum class Stack
{
    Main,
    Process
};

struct FaultCase
{
    const char *name;
    uint32_t excReturn;
    Stack expected;
    sim::Cpu::Fault fault;
    uint32_t cfsrBits;
    uint32_t faultAddress; // BFAR or MMFAR, 0 for none
    bool faultAddrIsPc;
    uint32_t cfsr; // CFSR as the capture must record it
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class FaultCapture : public ::testing::TestWithParam<FaultCase>
{
  protected:
    FaultCapture()
    {
        table_.fill(nullptr);
        table_[CM4_EXC_HARDFAULT] = testFaultEntry;
        board.cpu().registerVectorTableAt(0, table_.data(), table_.size());
        g_collectedFrom = 0;
        g_record = mv_fault_t{};
    }
    ~FaultCapture() override { hw::clearFaultContext(); }

    sim::Board board;
    std::array<hw_vector_t, 48> table_{};
};

TEST_P(FaultCapture, RecordsTheFrameOfTheStackInUse)
{
    const FaultCase &c = GetParam();
    Frame mainFrame = kMainFrame;
    Frame processFrame = kProcessFrame;
    hw::setFaultContext({c.excReturn, mainFrame.address(), processFrame.address()});
    board.cpu().raiseFault(c.fault, c.cfsrBits, c.faultAddress);

    // The fault is taken at the firmware's first register access.
    const sim::Outcome o = board.runFor([] { (void)hw_read32(CM4_SCB_CPUID); }, sim::kNsPerMs);
    ASSERT_EQ(o, sim::Outcome::Halted);
    ASSERT_EQ(board.haltName(), kCollectorHalt);

    const Frame &frame = c.expected == Stack::Main ? mainFrame : processFrame;
    EXPECT_EQ(g_collectedFrom, frame.address());
    EXPECT_EQ(g_record.u32R0, frame.words[0]);
    EXPECT_EQ(g_record.u32R1, frame.words[1]);
    EXPECT_EQ(g_record.u32R2, frame.words[2]);
    EXPECT_EQ(g_record.u32R3, frame.words[3]);
    EXPECT_EQ(g_record.u32R12, frame.words[4]);
    EXPECT_EQ(g_record.u32LR, frame.words[5]);
    EXPECT_EQ(g_record.u32PC, frame.words[6]);
    EXPECT_EQ(g_record.u32PSR, frame.words[7]);

    EXPECT_EQ(g_record.u32CFSR, c.cfsr);
    EXPECT_EQ(g_record.u8MMSR, c.cfsr & 0xFFu);
    EXPECT_EQ(g_record.u8BFSR, (c.cfsr >> 8) & 0xFFu);
    EXPECT_EQ(g_record.u16UFSR, c.cfsr >> 16);
    EXPECT_EQ(g_record.u32FaultAddr, c.faultAddrIsPc ? frame.words[6] : MV_FAULT_ADDR_UNKNOWN);
    if (c.fault == sim::Cpu::Fault::Bus && c.faultAddress != 0)
    {
        EXPECT_EQ(g_record.u32BFAR, c.faultAddress);
    }
}

using F = sim::Cpu::Fault;
INSTANTIATE_TEST_SUITE_P(
    Frames, FaultCapture,
    ::testing::Values(
        FaultCase{"PreciseBusErrorInThreadModeOnTheMainStack", 0xFFFFFFF9u, Stack::Main, F::Bus,
                  kPreciserr, 0x60000000u, true, kPreciserr | kBfarvalid},
        FaultCase{"PreciseBusErrorInAProcessStackTask", 0xFFFFFFFDu, Stack::Process, F::Bus,
                  kPreciserr, 0x60000004u, true, kPreciserr | kBfarvalid},
        FaultCase{"PreciseBusErrorInATaskWithFloatingPointState", 0xFFFFFFEDu, Stack::Process,
                  F::Bus, kPreciserr, 0x60000008u, true, kPreciserr | kBfarvalid},
        FaultCase{"PreciseBusErrorInAnInterruptHandler", 0xFFFFFFF1u, Stack::Main, F::Bus,
                  kPreciserr, 0x6000000Cu, true, kPreciserr | kBfarvalid},
        FaultCase{"PreciseBusErrorBeforeTheSchedulerWithFloatingPointState", 0xFFFFFFE9u,
                  Stack::Main, F::Bus, kPreciserr, 0x60000010u, true, kPreciserr | kBfarvalid},
        FaultCase{"ImpreciseBusErrorLeavesTheAddressUnknown", 0xFFFFFFF9u, Stack::Main, F::Bus,
                  kImpreciserr, 0, false, kImpreciserr},
        FaultCase{"ImpreciseBusErrorInATask", 0xFFFFFFFDu, Stack::Process, F::Bus, kImpreciserr, 0,
                  false, kImpreciserr},
        FaultCase{"DataAccessViolation", 0xFFFFFFF9u, Stack::Main, F::MemManage, kDaccviol,
                  0x20000000u, false, kDaccviol | kMmarvalid},
        FaultCase{"InstructionAccessViolationInATask", 0xFFFFFFFDu, Stack::Process, F::MemManage,
                  kIaccviol, 0, false, kIaccviol},
        FaultCase{"UndefinedInstruction", 0xFFFFFFF9u, Stack::Main, F::Usage, kUndefinstr, 0, false,
                  kUndefinstr},
        FaultCase{"DivisionByZeroInATask", 0xFFFFFFFDu, Stack::Process, F::Usage, kDivbyzero, 0,
                  false, kDivbyzero}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST(FaultFrameSelect, BitTwoOfTheExceptionReturnPicksTheProcessStack)
{
    constexpr uintptr_t msp = 0x10001000u;
    constexpr uintptr_t psp = 0x10008000u;
    const struct
    {
        uint32_t excReturn;
        uintptr_t expected;
    } cases[] = {
        {0xFFFFFFF1u, msp}, {0xFFFFFFF9u, msp}, {0xFFFFFFFDu, psp},
        {0xFFFFFFE1u, msp}, {0xFFFFFFE9u, msp}, {0xFFFFFFEDu, psp},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(mv_util_faultisr_frame_select(c.excReturn, msp, psp), c.expected)
            << std::hex << c.excReturn;
    }
}

TEST(FaultFrameSelect, StackedRegistersAreTheFrameWords)
{
    const Frame frame = kProcessFrame;
    for (uint32_t i = 0; i < 8; i++)
    {
        EXPECT_EQ(getStackedReg(i, frame.address()), frame.words[i]);
    }
}

TEST(FaultFrameSelect, DefaultHostContextIsAFrameOfZerosOnTheMainStack)
{
    // A fault injected without a described frame must not read through a
    // wild pointer: the seam hands over a frame of zeros.
    hw::clearFaultContext();
    uint32_t excReturn = 0;
    uintptr_t mspFrame = 0;
    uintptr_t psp = 1;
    hw_fault_context(&excReturn, &mspFrame, &psp);
    EXPECT_EQ(excReturn & MV_FAULT_EXC_RETURN_PSP, 0u);
    ASSERT_NE(mspFrame, 0u);
    for (uint32_t i = 0; i < 8; i++)
    {
        EXPECT_EQ(getStackedReg(i, mspFrame), 0u);
    }
}

} // namespace
