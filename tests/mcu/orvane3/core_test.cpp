// Core services: handles, critical sections, triple read, assertion sink.
#include <cstring>

#include "orvane3_test_support.hpp"
#include "sim/word_model.hpp"

// This is declared with C linkage, so its definition must be compiled as C for the link to
// succeed. A non-zero return is the only result checked.
extern "C" uint32_t o3_headers_c_link_check(void);

namespace
{
using o3test::Orvane3Test;

// This magic takes the low 24 bits of the prefix; bit 24 is the open bit and bits 25 to 31 belong
// to the module.
constexpr uint32_t kMagic = 0x775230u;

// A module state record as the handle-based modules keep one.
struct FakeState
{
    // The prefix must come first, because the handle calls read and write it at the start of the
    // record they are given.
    mv_hal_handle_prefix_t prefix;
    // Open zeroes these payload words, and the tests use them to see whether open cleared the
    // record.
    uint32_t payload[3];
};

// A register that remembers the interrupt mask at each read.
class MaskProbe final : public sim::Model
{
  public:
    explicit MaskProbe(sim::Board &b) : board_(b) {}
    const char *name() const override { return "mask-probe"; }
    // Each read records the current interrupt mask and returns 0x1000 plus the read count, so the
    // first read returns 0x1001. This lets a caller tell its reads apart and see their order.
    uint32_t read(uint32_t, unsigned) override
    {
        masks.push_back(board_.cpu().primask());
        return 0x1000u + static_cast<uint32_t>(masks.size());
    }
    void write(uint32_t, uint32_t, unsigned) override {}
    std::vector<uint32_t> masks;

  private:
    sim::Board &board_;
};

constexpr uint32_t kProbeAddr = 0x5F000000u;

using HandleTest = Orvane3Test;

// Open returns the record itself as the handle. It keeps bits 25 to 31, sets bit 24 and the magic,
// and zeroes the rest of the record.
TEST_F(HandleTest, OpenStampsPrefixKeepsHighBitsAndClearsState)
{
    FakeState state{};
    state.prefix.u32 = 0xFE000000u; // bits 25..31 belong to the module
    state.payload[1] = 0xDEADBEEFu;
    void *handle = nullptr;

    ASSERT_EQ(mv_hal_handle_open(0, &handle, &state, sizeof state, kMagic), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(handle, &state);
    EXPECT_EQ(state.prefix.u32, 0xFE000000u | 0x01000000u | kMagic);
    EXPECT_EQ(state.prefix.s.ui32Magic, kMagic);
    EXPECT_EQ(state.prefix.s.bInit, 1u);
    EXPECT_EQ(state.payload[1], 0u);
    EXPECT_TRUE(mv_hal_handle_valid(handle, kMagic));
}

// A second open of the same record gives INVALID_OPERATION. Neither this refusal nor the earlier
// ones (index 1, null handle pointer) clear the payload or write the handle.
TEST_F(HandleTest, OpenRefusalsLeaveStateUntouched)
{
    FakeState state{};
    state.payload[0] = 7;
    void *handle = nullptr;

    EXPECT_EQ(mv_hal_handle_open(1, &handle, &state, sizeof state, kMagic),
              MV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(mv_hal_handle_open(0, nullptr, &state, sizeof state, kMagic),
              MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(state.payload[0], 7u);
    EXPECT_EQ(handle, nullptr);

    ASSERT_EQ(mv_hal_handle_open(0, &handle, &state, sizeof state, kMagic), MV_HAL_STATUS_SUCCESS);
    state.payload[0] = 9;
    void *second = nullptr;
    EXPECT_EQ(mv_hal_handle_open(0, &second, &state, sizeof state, kMagic),
              MV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(state.payload[0], 9u);
    EXPECT_EQ(second, nullptr);
}

// A handle is valid only with both the matching magic and bit 24 set; bits 25 to 31 are ignored.
// Close clears the magic and bit 24 but keeps the high bits, so 0xFE000000 is left.
TEST_F(HandleTest, CheckNeedsMagicAndInitBit)
{
    FakeState state{};
    EXPECT_FALSE(mv_hal_handle_valid(nullptr, kMagic));

    state.prefix.u32 = kMagic; // magic without the open bit
    EXPECT_FALSE(mv_hal_handle_valid(&state, kMagic));

    state.prefix.u32 = 0x01000000u | 0xEA9E06u; // another module's handle
    EXPECT_FALSE(mv_hal_handle_valid(&state, kMagic));

    state.prefix.u32 = 0xFE000000u | 0x01000000u | kMagic; // high bits do not matter
    EXPECT_TRUE(mv_hal_handle_valid(&state, kMagic));

    mv_hal_handle_close(&state);
    EXPECT_FALSE(mv_hal_handle_valid(&state, kMagic));
    EXPECT_EQ(state.prefix.u32, 0xFE000000u);

    // Closed, it can be opened again.
    void *handle = nullptr;
    EXPECT_EQ(mv_hal_handle_open(0, &handle, &state, sizeof state, kMagic), MV_HAL_STATUS_SUCCESS);
}

using CriticalSectionTest = Orvane3Test;

// Each call returns the mask that was in force before it. A second disable therefore returns 1,
// and a second enable returns 0.
TEST_F(CriticalSectionTest, MasterCallsReturnThePreviousMask)
{
    mv_hal_interrupt_master_set(0);
    EXPECT_EQ(mv_hal_interrupt_master_disable(), 0u);
    EXPECT_EQ(board.cpu().primask(), 1u);
    EXPECT_EQ(mv_hal_interrupt_master_disable(), 1u);
    EXPECT_EQ(mv_hal_interrupt_master_enable(), 1u);
    EXPECT_EQ(board.cpu().primask(), 0u);
    EXPECT_EQ(mv_hal_interrupt_master_enable(), 0u);
}

// Interrupt 5 is raised while masked and stays pending through the nested section. Restoring the
// inner saved mask keeps interrupts masked, and only restoring the outer one lets the handler run.
// The handler clears the line, so it runs exactly once.
TEST_F(CriticalSectionTest, NestedSectionsKeepInterruptsMaskedUntilTheOutermostEnds)
{
    installVectors();
    int taken = 0;
    onIrq[5] = [&]
    {
        ++taken;
        board.cpu().setIrqLine(5, false);
    };
    NVIC_EnableIRQ(5);

    const uint32_t outer = mv_hal_interrupt_master_disable();
    board.cpu().setIrqLine(5, true);
    const uint32_t inner = mv_hal_interrupt_master_disable();
    hw_read32(kProbeAddr); // a register access is a point where interrupts are taken
    mv_hal_interrupt_master_set(inner);
    hw_read32(kProbeAddr);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(board.cpu().primask(), 1u);

    mv_hal_interrupt_master_set(outer);
    hw_read32(kProbeAddr);
    EXPECT_EQ(taken, 1);
}

using TripleReadTest = Orvane3Test;

// Whatever the caller's mask, all three reads happen with interrupts masked. The values come back
// in read order, and the caller's mask is restored afterwards.
TEST_F(TripleReadTest, ReadsThreeTimesMaskedAndRestoresTheCallersMask)
{
    MaskProbe probe(board);
    board.bus().map(kProbeAddr, 4, probe);

    for (const uint32_t callerMask : {0u, 1u})
    {
        probe.masks.clear();
        mv_hal_interrupt_master_set(callerMask);
        uint32_t values[3] = {};
        mv_hal_triple_read(kProbeAddr, values);
        EXPECT_EQ(probe.masks, (std::vector<uint32_t>{1, 1, 1})) << "caller mask " << callerMask;
        EXPECT_EQ(values[0], 0x1001u);
        EXPECT_EQ(values[1], 0x1002u);
        EXPECT_EQ(values[2], 0x1003u);
        EXPECT_EQ(board.cpu().primask(), callerMask);
    }
    mv_hal_interrupt_master_set(0);
    // The probe is unmapped before it goes out of scope, so the bus does not keep a reference to a
    // destroyed local.
    board.bus().unmap(probe);
}

using DebugSinkTest = Orvane3Test;

// The error call never returns. runOutcome reports it as halted in the loop named after the
// function, and the debug record keeps the file, line and message it was given.
TEST_F(DebugSinkTest, StopsInANamedLoopAndKeepsTheMessage)
{
    const sim::Outcome o = runOutcome([] { mv_hal_debug_error("some/file.c", 42, "what failed"); });
    EXPECT_EQ(o, sim::Outcome::Halted);
    EXPECT_EQ(board.haltName(), "mv_hal_debug_error");
    EXPECT_STREQ(g_sMvHalDebugRecord.pcFile, "some/file.c");
    EXPECT_EQ(g_sMvHalDebugRecord.ui32Line, 42u);
    EXPECT_STREQ(g_sMvHalDebugRecord.pcMessage, "what failed");
    EXPECT_EQ(MV_ASSERT_INVALID_THRESHOLD, 0);
}

TEST(Orvane3Headers, CompileAndLinkFromC)
{
    EXPECT_NE(o3_headers_c_link_check(), 0u);
}

} // namespace
