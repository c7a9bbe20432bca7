// The emulated Cortex-M4F as the harness and the RTOS port rely on it: the
// start-up brings up memory and the FPU, the FPU computes in hardware and
// keeps its registers across interrupts, and SysTick interrupts arrive,
// respect PRIMASK and BASEPRI, and wake WFI.
#include <gtest/gtest.h>

#include <cstdint>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"

namespace
{

// mps2-an386 runs its core at 25 MHz: 2500 cycles is a 100 us tick.
constexpr uint32_t kFastReload = 2500u - 1u;
// Bounds every busy wait below: far more iterations than the few
// milliseconds of emulated time the waits need, and few enough to keep a
// float counter of the iterations exact (below 2^24).
constexpr uint32_t kSpinLimit = 16000000u;

volatile uint32_t systick_count;
volatile uint32_t systick_ipsr;
volatile float systick_fpu_sum;

void startSysTick(uint32_t reload)
{
    hw_write32(CM4_SYST_CSR, 0u);
    hw_write32(CM4_SYST_RVR, reload);
    hw_write32(CM4_SYST_CVR, 0u);
    hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE | CM4_SYST_CSR_TICKINT | CM4_SYST_CSR_CLKSOURCE);
}

void stopSysTick()
{
    hw_write32(CM4_SYST_CSR, 0u);
    hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSTCLR);
}

bool sysTickPending()
{
    return (hw_read32(CM4_SCB_ICSR) & CM4_ICSR_PENDSTSET) != 0u;
}

uint32_t spinUntilTicks(uint32_t ticks)
{
    uint32_t spins = 0;
    while (systick_count < ticks && spins < kSpinLimit)
    {
        spins++;
    }
    return systick_count;
}

class SysTickTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        systick_count = 0;
        systick_ipsr = 0;
        systick_fpu_sum = 0.0f;
        SCB_SetSystemPriority(CM4_EXC_SYSTICK, 4u);
    }
    void TearDown() override
    {
        stopSysTick();
        __set_BASEPRI(0u);
        __enable_irq();
    }
};

// Values the start-up code must have put in place before main.
int initialised_data = 0x5A5AA5A5;
uint32_t zeroed_bss[32];
int readAtStartUp()
{
    volatile int value = 42;
    return value;
}
int constructed_at_start_up = readAtStartUp();

} // namespace

extern "C" void SysTick_Handler(void)
{
    systick_ipsr = __get_IPSR();
    systick_count = systick_count + 1u;
    // Floating point inside the handler: the interrupted code's FPU registers
    // must come back intact (lazy stacking).
    systick_fpu_sum = systick_fpu_sum * 1.0f + 0.5f;
}

TEST(StartUp, CopiesDataClearsBssAndRunsConstructors)
{
    EXPECT_EQ(0x5A5AA5A5, initialised_data);
    uint32_t nonzero = 0;
    for (uint32_t word : zeroed_bss)
    {
        nonzero |= word;
    }
    EXPECT_EQ(0u, nonzero);
    EXPECT_EQ(42, constructed_at_start_up);
    EXPECT_EQ(0u, __get_IPSR()) << "main must run in thread mode";
}

TEST(Fpu, IsEnabledByStartUp)
{
    EXPECT_EQ(CM4_CPACR_CP10_CP11_FULL, hw_read32(CM4_SCB_CPACR) & CM4_CPACR_CP10_CP11_FULL);
}

TEST(Fpu, ComputesInHardware)
{
    volatile float two = 2.0f;
    volatile float three = 3.0f;
    float root;
    const float radicand = two;
    __asm__ volatile("vsqrt.f32 %0, %1" : "=t"(root) : "t"(radicand));
    EXPECT_NEAR(1.41421356f, root, 1e-6f);
    EXPECT_FLOAT_EQ(2.0f, root * root);
    EXPECT_NEAR(0.6666667f, two / three, 1e-7f);
    EXPECT_FLOAT_EQ(6.0f, two * three);
    EXPECT_FLOAT_EQ(2.0f, __builtin_sqrtf(two * two));
}

TEST_F(SysTickTest, InterruptRunsRepeatedlyInHandlerMode)
{
    startSysTick(kFastReload);
    const uint32_t ticks = spinUntilTicks(10u);
    stopSysTick();
    // The emulated clock counts instructions: the loop ends at the tenth tick,
    // thousands of instructions before the next one.
    EXPECT_EQ(ticks, 10u);
    EXPECT_EQ(static_cast<uint32_t>(CM4_EXC_SYSTICK), systick_ipsr & CM4_ICSR_VECTACTIVE_MASK);
}

TEST_F(SysTickTest, WfiSleepsUntilTheInterrupt)
{
    startSysTick(kFastReload);
    const uint32_t before = systick_count;
    __WFI();
    EXPECT_GT(systick_count, before);
}

TEST_F(SysTickTest, WfiWakesWithPrimaskSetAndTheInterruptWaitsForUnmask)
{
    __disable_irq();
    startSysTick(kFastReload);
    __WFI();
    const uint32_t while_masked = systick_count;
    const bool pending = sysTickPending();
    __enable_irq();
    __ISB();
    const uint32_t after_unmask = systick_count;

    EXPECT_EQ(0u, while_masked);
    EXPECT_TRUE(pending);
    EXPECT_GE(after_unmask, 1u);
}

TEST_F(SysTickTest, BasepriMasksEqualAndLowerPriority)
{
    // SysTick is at level 4 (0x80): BASEPRI 0x80 holds it off, 0 lets it in.
    __set_BASEPRI(0x80u);
    startSysTick(kFastReload);
    uint32_t spins = 0;
    while (!sysTickPending() && spins < kSpinLimit)
    {
        spins++;
    }
    const bool pending = sysTickPending();
    const uint32_t while_masked = systick_count;
    __set_BASEPRI(0u);
    __ISB();
    const uint32_t after_unmask = systick_count;

    EXPECT_TRUE(pending);
    EXPECT_EQ(0u, while_masked);
    EXPECT_GE(after_unmask, 1u);
}

TEST_F(SysTickTest, FpuRegistersSurviveInterruptsThatUseTheFpu)
{
    volatile float one = 1.0f;
    const float step = one;
    float sum = 0.0f;
    uint32_t iterations = 0;
    startSysTick(kFastReload);
    while (systick_count < 50u && iterations < kSpinLimit)
    {
        sum += step;
        iterations++;
    }
    const uint32_t ticks = systick_count;
    stopSysTick();

    ASSERT_EQ(ticks, 50u) << "the loop must be interrupted to prove anything";
    EXPECT_EQ(static_cast<float>(iterations), sum);
    EXPECT_FLOAT_EQ(0.5f * static_cast<float>(ticks), systick_fpu_sum);
}
