// Power controller: peripheral domains, memory power, buck converters and
// the low-power start-up defaults.
#include "mv_hal_pwrctrl.h"

#include <array>

#include "hw/hw_reg.h"
#include "mv_hal_debug.h"
#include "mv_hal_flash.h"
#include "mv_hal_interrupt.h"

namespace
{
// Settling delay after a peripheral enable changes, in boot-ROM counts.
constexpr uint32_t kPeriphSettleCount = 14u;
// Settling delay after the buck converters report on.
constexpr uint32_t kBuckSettleCount = 66u;
// Checks of the power-on status per memory wait.
constexpr uint32_t kMemoryPolls = 199u;
// Power-up waits are bounded: checks 12 boot-ROM counts apart, about 5 ms at
// 48 MHz in all, far beyond a domain's real settling time. A domain that
// never reports on is a hardware fault, reported through the assertion sink
// instead of hanging the device.
constexpr uint32_t kPowerUpPolls = 6500u;

constexpr uint32_t kBucksOn = ORVANE2_PWRCTRL_STATUS_MEMBUCK | ORVANE2_PWRCTRL_STATUS_COREBUCK;

bool isOneHot(uint32_t mask)
{
    return mask != 0u && (mask & (mask - 1u)) == 0u;
}

// The power-on status bit that says a peripheral's domain is up.
uint32_t domainStatusBit(uint32_t peripheral)
{
    switch (peripheral)
    {
        case ORVANE2_PWRCTRL_DEV_IOM(0):
        case ORVANE2_PWRCTRL_DEV_IOM(1):
        case ORVANE2_PWRCTRL_DEV_IOM(2):
            return ORVANE2_PWRCTRL_PWRON_IOM012;
        case ORVANE2_PWRCTRL_DEV_IOM(3):
        case ORVANE2_PWRCTRL_DEV_IOM(4):
        case ORVANE2_PWRCTRL_DEV_IOM(5):
            return ORVANE2_PWRCTRL_PWRON_IOM345;
        case ORVANE2_PWRCTRL_DEV_IOS:
        case ORVANE2_PWRCTRL_DEV_UART(0):
        case ORVANE2_PWRCTRL_DEV_UART(1):
            return ORVANE2_PWRCTRL_PWRON_IOS_UART;
        case ORVANE2_PWRCTRL_DEV_ADC:
            return ORVANE2_PWRCTRL_PWRON_ADC;
        case ORVANE2_PWRCTRL_DEV_PDM:
            return ORVANE2_PWRCTRL_PWRON_PDM;
        default:
            return 0xFFFFFFFFu; // no domain of its own: any status bit will do
    }
}

struct MemoryStep
{
    uint32_t code;
    uint32_t enableSet;
    uint32_t enableClear;
    uint32_t waitClear;
    uint32_t waitSet;
};

constexpr MemoryStep sramStep(uint32_t code)
{
    const uint32_t above = ORVANE2_PWRCTRL_MEM_SRAM_MASK & ~code;
    return {code, code, above, above << ORVANE2_PWRCTRL_PWRON_SRAM_SHIFT,
            code << ORVANE2_PWRCTRL_PWRON_SRAM_SHIFT};
}

constexpr std::array<MemoryStep, 16> kMemorySteps = {{
    sramStep(0x001u),
    sramStep(0x003u),
    sramStep(0x007u),
    sramStep(0x00Fu),
    sramStep(0x01Fu),
    sramStep(0x03Fu),
    sramStep(0x07Fu),
    sramStep(0x0FFu),
    sramStep(0x1FFu),
    sramStep(0x3FFu),
    sramStep(0x7FFu),
    {MV_HAL_PWRCTRL_MEMEN_FLASH512K, ORVANE2_PWRCTRL_MEM_FLASH0, ORVANE2_PWRCTRL_MEM_FLASH1,
     ORVANE2_PWRCTRL_PWRON_FLASH1, ORVANE2_PWRCTRL_PWRON_FLASH0},
    {MV_HAL_PWRCTRL_MEMEN_FLASH1M, ORVANE2_PWRCTRL_MEM_FLASH0 | ORVANE2_PWRCTRL_MEM_FLASH1, 0u, 0u,
     ORVANE2_PWRCTRL_PWRON_FLASH0 | ORVANE2_PWRCTRL_PWRON_FLASH1},
    {MV_HAL_PWRCTRL_MEMEN_CACHE, ORVANE2_PWRCTRL_MEM_CACHE_MASK, 0u, 0u,
     ORVANE2_PWRCTRL_PWRON_CACHE_MASK},
    {MV_HAL_PWRCTRL_MEMEN_CACHE_DIS, 0u, ORVANE2_PWRCTRL_MEM_CACHE_MASK,
     ORVANE2_PWRCTRL_PWRON_CACHE_MASK, 0u},
    {MV_HAL_PWRCTRL_MEMEN_ALL, MV_HAL_PWRCTRL_MEMEN_ALL, 0u, 0u, ORVANE2_PWRCTRL_PWRON_SRAM_MASK},
}};

const MemoryStep *findMemoryStep(uint32_t code)
{
    for (const MemoryStep &step : kMemorySteps)
    {
        if (step.code == code)
        {
            return &step;
        }
    }
    return nullptr;
}

// Up to kMemoryPolls checks of the power-on status.
bool waitPowerOnStatus(uint32_t mask, uint32_t wanted)
{
    for (uint32_t i = 0; i < kMemoryPolls; i++)
    {
        if ((hw_read32(ORVANE2_PWRCTRL_PWRONSTATUS) & mask) == wanted)
        {
            return true;
        }
    }
    return false;
}

// True once any bit of `mask` reads set in the power-on status.
bool waitAnyStatusBit(uint32_t mask)
{
    for (uint32_t i = 0; i < kPowerUpPolls; i++)
    {
        if ((hw_read32(ORVANE2_PWRCTRL_PWRONSTATUS) & mask) != 0u)
        {
            return true;
        }
        mv_hal_flash_delay(12u);
    }
    return false;
}

void waitBucksOn()
{
    if (!mv_hal_flash_delay_status_change(kPowerUpPolls, ORVANE2_PWRCTRL_POWERSTATUS, kBucksOn, kBucksOn))
    {
        MV_HAL_DEBUG_FAIL("Buck converters did not come on.");
    }
}
} // namespace

extern "C" void mv_hal_pwrctrl_periph_enable(uint32_t ui32Peripheral)
{
    if (!isOneHot(ui32Peripheral))
    {
        MV_HAL_DEBUG_FAIL("Cannot enable more than one peripheral at a time.");
        return;
    }
    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_set_bits32(ORVANE2_PWRCTRL_DEVICEEN, ui32Peripheral);
    mv_hal_interrupt_master_set(state);

    mv_hal_flash_delay(kPeriphSettleCount);

    const uint32_t statusBit = domainStatusBit(ui32Peripheral);
    if (!waitAnyStatusBit(statusBit))
    {
        MV_HAL_DEBUG_FAIL("Peripheral power domain did not come on.");
    }
}

extern "C" void mv_hal_pwrctrl_periph_disable(uint32_t ui32Peripheral)
{
    if (!isOneHot(ui32Peripheral))
    {
        MV_HAL_DEBUG_FAIL("Cannot enable more than one peripheral at a time.");
        return;
    }
    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_clear_bits32(ORVANE2_PWRCTRL_DEVICEEN, ui32Peripheral);
    mv_hal_interrupt_master_set(state);

    mv_hal_flash_delay(kPeriphSettleCount);
}

extern "C" uint32_t mv_hal_pwrctrl_memory_enable(mv_hal_pwrctrl_mem_t eMemConfig)
{
    const MemoryStep *step = findMemoryStep(eMemConfig);
    if (step == nullptr)
    {
        return 0u;
    }
    if (step->enableClear != 0u)
    {
        hw_clear_bits32(ORVANE2_PWRCTRL_MEMEN, step->enableClear);
    }
    if (step->enableSet != 0u)
    {
        hw_set_bits32(ORVANE2_PWRCTRL_MEMEN, step->enableSet);
    }
    if (step->waitClear != 0u && !waitPowerOnStatus(step->waitClear, 0u))
    {
        return 0u;
    }
    if (step->waitSet != 0u && !waitPowerOnStatus(step->waitSet, step->waitSet))
    {
        return 0u;
    }
    return 1u;
}

extern "C" void mv_hal_pwrctrl_bucks_enable(void)
{
    if ((hw_read32(ORVANE2_PWRCTRL_POWERSTATUS) & kBucksOn) == kBucksOn)
    {
        return;
    }
    hw_set_bits32(ORVANE2_PWRCTRL_SUPPLYSRC, ORVANE2_PWRCTRL_SUPPLY_COREBUCK);
    hw_set_bits32(ORVANE2_PWRCTRL_SUPPLYSRC, ORVANE2_PWRCTRL_SUPPLY_MEMBUCK);
    waitBucksOn();
}

extern "C" void mv_hal_pwrctrl_bucks_init(void)
{
    mv_hal_pwrctrl_bucks_enable();
    waitBucksOn();
    mv_hal_flash_delay(kBuckSettleCount);
}

extern "C" void mv_hal_pwrctrl_low_power_init(void)
{
    hw_set_bits32(ORVANE2_PWRCTRL_MISC, ORVANE2_PWRCTRL_MISC_LOWPOWER);
    hw_clear_bits32(ORVANE2_PWRCTRL_SUPPLYSRC, ORVANE2_PWRCTRL_SUPPLY_BIT2);
}
