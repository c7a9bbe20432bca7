// The reset path of the start-up unit on the emulated Cortex-M4F. The image
// is linked above a boot stub that fills RAM with 0xA5 and jumps to the
// image's reset vector, as a bootloader would, leaving VTOR at the stub's
// table; everything checked here is the image's own start-up at work.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "semihost.h"
#include "mv_util_faultisr.h"
#include "startup_test_support.h"
#if defined(STARTUP_TEST_ORVANE2)
#include "mv_startup_orvane2.h"
#else
#include "mv_startup_orvane3.h"
#endif

// Used as the address just past the image's zero-initialised data; nothing in the start-up writes
// the words read beyond it.
extern "C" uint32_t _ebss[];

namespace
{
// Four of the stub's 0xA5 fill bytes make one word.
constexpr uint32_t kRamPattern = 0xA5A5A5A5u;

// Non-zero initial values place these in the data copied from flash; without the copy they would
// read as the stub's fill.
uint32_t g_initialised = 0x12345678u;
uint8_t g_bytes[7] = {1, 2, 3, 4, 5, 6, 7};
// No initialiser: it reads zero only if the start-up cleared it over the stub's 0xA5A5A5A5.
uint32_t g_zeroed[64];

// A run-time initialiser: its value only exists if the start-up ran the
// init arrays.
volatile uint32_t g_seed = 41u;
// The constructor reads a volatile, which is not a constant expression, so g_constructed cannot be
// initialised at compile time and needs the init arrays.
struct Initialised
{
    // 41 + 1 = 42, the value RunTimeInitialisersRan expects.
    Initialised() : value(g_seed + 1u) {}
    uint32_t value;
};
Initialised g_constructed;

// Reads MSP itself, not the active SP, so the value is the main stack pointer even if
// CONTROL.SPSEL were set.
uint32_t msp()
{
    uint32_t v;
    __asm volatile("mrs %0, msp" : "=r"(v));
    return v;
}

// `irq` is the external interrupt number; its vector slot is 16 + irq. The barriers let the pended
// interrupt be taken before the next line disables it again, so each call should produce exactly
// one handler run.
void takeIrq(uint32_t irq)
{
    NVIC_EnableIRQ(irq);
    NVIC_SetPendingIRQ(irq);
    __DSB();
    __ISB();
    NVIC_DisableIRQ(irq);
}
} // namespace

TEST(StartupReset, InitialisedDataIsCopiedFromFlash)
{
    EXPECT_EQ(g_initialised, 0x12345678u);
    const uint8_t expected[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(std::memcmp(g_bytes, expected, sizeof expected), 0);
}

// ASSERT stops at the first non-zero word, so a wholly uncleared array gives one report instead of
// 64.
TEST(StartupReset, ZeroInitialisedDataIsCleared)
{
    for (uint32_t word : g_zeroed)
    {
        ASSERT_EQ(word, 0u);
    }
}

TEST(StartupReset, RunTimeInitialisersRan)
{
    EXPECT_EQ(g_constructed.value, 42u);
}

// Index 16 is 64 bytes past the end, away from anything the image places there.
TEST(StartupReset, RamBeyondTheImageStillHoldsTheStubsPattern)
{
    // Shows that the zeros and values above come from the start-up, not
    // from an emulator that clears memory.
    EXPECT_EQ(_ebss[16], kRamPattern);
}

// The stub left VTOR at its own table, so VTOR equal to IMAGE_BASE shows the image's start-up
// wrote it.
TEST(StartupReset, VectorTableBaseIsTheImagesOwnTable)
{
    EXPECT_EQ(reinterpret_cast<uintptr_t>(__vector_table), static_cast<uintptr_t>(IMAGE_BASE));
    EXPECT_EQ(hw_read32(CM4_SCB_VTOR), static_cast<uint32_t>(IMAGE_BASE));
}

// Slot 0 of the vector table is the initial MSP, which must be the top of pui32Stack; the running
// test's SP must lie strictly inside the stack.
TEST(StartupReset, StackPointerStartsAtTheTopOfTheMainStack)
{
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(pui32Stack);
    const uintptr_t top = bottom + MV_STARTUP_STACK_BYTES_DEFAULT;
    EXPECT_EQ(bottom, 0x20000000u) << "the main stack comes first in RAM";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(__vector_table[0]), top);
    const uint32_t sp = msp();
    EXPECT_GT(sp, bottom);
    EXPECT_LT(sp, top);
}

// CP10/CP11 full access in CPACR enables the FPU; with FPSCR.DN set, 0/0 yields the default NaN
// 0x7FC00000. The volatile zero keeps the division at run time.
TEST(StartupReset, FloatingPointIsOnInDefaultNanMode)
{
    EXPECT_EQ(hw_read32(CM4_SCB_CPACR) & CM4_CPACR_CP10_CP11_FULL, CM4_CPACR_CP10_CP11_FULL);
    EXPECT_EQ(__get_FPSCR() & CM4_FPSCR_DN, CM4_FPSCR_DN);
    volatile float zero = 0.0f;
    const float nan = zero / zero;
    uint32_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_EQ(bits, 0x7FC00000u) << "default NaN";
}

#if defined(STARTUP_TEST_ORVANE2)
// IRQs 11, 12, 13 and 16 must each reach their counting handler once, through this image's table.
TEST(StartupReset, InterruptsAreTakenFromTheImagesTable)
{
    takeIrq(11);
    takeIrq(12);
    takeIrq(13);
    takeIrq(16);
    EXPECT_EQ(g_startup_test_hits[HIT_IOMASTER5], 1u);
    EXPECT_EQ(g_startup_test_hits[HIT_GPIO], 1u);
    EXPECT_EQ(g_startup_test_hits[HIT_CTIMER], 1u);
    EXPECT_EQ(g_startup_test_hits[HIT_ADC], 1u)
        << "an image replaces a weak default by defining it";
}

// SVC is taken at once; the ICSR writes pend PendSV and SysTick, taken after the barriers; IRQs 14
// and 19 go through takeIrq. Each counter must read 1.
TEST(StartupReset, RtosSlotsAreTheRtosHandlers)
{
    __asm volatile("svc 0" ::: "memory");
    hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSVSET);
    hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSTSET);
    __DSB();
    __ISB();
    takeIrq(14);
    takeIrq(19);
    EXPECT_EQ(g_startup_test_hits[HIT_SVCALL], 1u);
    EXPECT_EQ(g_startup_test_hits[HIT_PENDSV], 1u);
    EXPECT_EQ(g_startup_test_hits[HIT_SYSTICK], 1u);
    EXPECT_EQ(g_startup_test_hits[HIT_UART], 1u);
    EXPECT_EQ(g_startup_test_hits[HIT_STIMER_CMPR0], 1u);
}

// Slot numbers follow the ARMv7-M layout: below 16 are the system exceptions, 16 + n is external
// IRQ n. Reserved slots 7 to 10 and 13 hold null, and slots 3 to 6 (HardFault, MemManage,
// BusFault, UsageFault) all hold mv_fault_isr.
TEST(StartupReset, UnclaimedSlotsGoToTheDefaultHandler)
{
    const hw_vector_t fallback = mv_default_isr;
    for (unsigned slot : {12u, 16u + 0u, 16u + 1u, 16u + 15u, 16u + 18u, 16u + 20u, 16u + 31u})
    {
        EXPECT_EQ(__vector_table[slot], fallback) << "slot " << slot;
    }
    for (unsigned slot : {7u, 8u, 9u, 10u, 13u})
    {
        EXPECT_EQ(__vector_table[slot], nullptr) << "slot " << slot;
    }
    for (unsigned slot = 3; slot <= 6; slot++)
    {
        EXPECT_EQ(__vector_table[slot], &mv_fault_isr) << "slot " << slot;
    }
}
#else
// IRQs 12, 14 and 18 must each reach their counting handler once.
TEST(StartupReset, InterruptsAreTakenFromTheImagesTable)
{
    takeIrq(12);
    takeIrq(14);
    takeIrq(18);
    EXPECT_EQ(g_startup_test_hits[HIT_BLE], 1u);
    EXPECT_EQ(g_startup_test_hits[HIT_CTIMER], 1u);
    EXPECT_EQ(g_startup_test_hits[HIT_ADC], 1u)
        << "an image replaces a weak default by defining it";
}

// In this build slots 11, 12, 14 and 15 hold the default handler, slots 4 to 7 hold
// BusFault_Handler and slot 3 holds HardFault_Handler.
TEST(StartupReset, BareMetalSlotsGoToTheDefaultHandler)
{
    const hw_vector_t fallback = mv_default_isr;
    for (unsigned slot : {11u, 12u, 14u, 15u, 16u + 13u, 16u + 15u, 16u + 23u, 16u + 31u})
    {
        EXPECT_EQ(__vector_table[slot], fallback) << "slot " << slot;
    }
    for (unsigned slot : {8u, 9u, 10u, 13u})
    {
        EXPECT_EQ(__vector_table[slot], nullptr) << "slot " << slot;
    }
    for (unsigned slot = 4; slot <= 7; slot++)
    {
        EXPECT_EQ(__vector_table[slot], &BusFault_Handler)
            << "slot " << slot << " is the fault loop";
    }
    EXPECT_EQ(__vector_table[3], &HardFault_Handler);
}
#endif

// A fault anywhere in this image is a failure: report it instead of stopping.
extern "C" void mv_util_faultisr_collect_data(uintptr_t u32IsrSP)
{
    // The stacked PC is read from the exception frame at u32IsrSP; exiting with 1 makes the
    // harness see a failure instead of a hang.
    semihost_write0("\nFAULT: captured at pc=");
    semihost_write_hex32(getStackedReg(MV_FAULT_FRAME_PC, u32IsrSP));
    semihost_write0("\n");
    semihost_exit(1);
}

int main()
{
    // RUN_ALL_TESTS gives 0 only when at least one test ran and none failed; semihost_exit hands
    // that to the harness as the exit status.
    semihost_exit(RUN_ALL_TESTS());
}
