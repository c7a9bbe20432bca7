// Power controller driver against the power model.
#include <gtest/gtest.h>

#include "mv_hal_pwrctrl.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;
using sim::orvane2::PwrctrlModel;

class Orvane2Pwrctrl : public Orvane2Test
{
};

TEST_F(Orvane2Pwrctrl, PeripheralEnableWaitsForItsOwnDomain)
{
    struct Case
    {
        const char *what;
        uint32_t mask;
        uint32_t domain;
    };
    const Case cases[] = {
        {"IOM 0", MV_HAL_PWRCTRL_IOM0, ORVANE2_PWRCTRL_PWRON_IOM012},
        {"IOM 5", MV_HAL_PWRCTRL_IOM5, ORVANE2_PWRCTRL_PWRON_IOM345},
        {"UART 1", MV_HAL_PWRCTRL_UART1, ORVANE2_PWRCTRL_PWRON_IOS_UART},
        {"IO slave", MV_HAL_PWRCTRL_IOS, ORVANE2_PWRCTRL_PWRON_IOS_UART},
        {"ADC", MV_HAL_PWRCTRL_ADC, ORVANE2_PWRCTRL_PWRON_ADC},
        {"PDM", MV_HAL_PWRCTRL_PDM, ORVANE2_PWRCTRL_PWRON_PDM},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        chip.powerOnReset();

        // With its domain held off the enable keeps waiting, for a bounded
        // time only: a domain that never comes on is reported, not hung on.
        chip.pwrctrl().holdPowerOnStatus(c.domain);
        EXPECT_EQ(board.runFor([&] { mv_hal_pwrctrl_periph_enable(c.mask); }, sim::kNsPerMs),
                  sim::Outcome::Deadline);
        EXPECT_EQ(chip.pwrctrl().deviceEnable(), c.mask);
        chip.powerOnReset();
        chip.pwrctrl().holdPowerOnStatus(c.domain);
        expectSinkStop([&] { mv_hal_pwrctrl_periph_enable(c.mask); },
                       "Peripheral power domain did not come on.");

        // ...and returns once the domain is up, not before.
        chip.powerOnReset();
        sim::Time took = 0;
        runFirmware(
            [&]
            {
                const sim::Time start = board.clock().now();
                mv_hal_pwrctrl_periph_enable(c.mask);
                took = board.clock().now() - start;
            });
        EXPECT_EQ(chip.pwrctrl().deviceEnable(), c.mask);
        EXPECT_NE(chip.pwrctrl().powerOnStatus() & c.domain, 0u);
        EXPECT_GE(took, PwrctrlModel::kPowerOnSettleNs);
        EXPECT_LT(took, PwrctrlModel::kPowerOnSettleNs + sim::kNsPerUs);
    }
}

TEST_F(Orvane2Pwrctrl, PeripheralDisableDropsTheDomain)
{
    runFirmware(
        []
        {
            mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_IOM5);
            mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_IOM4);
            mv_hal_pwrctrl_periph_disable(MV_HAL_PWRCTRL_IOM5);
        });
    EXPECT_EQ(chip.pwrctrl().deviceEnable(), MV_HAL_PWRCTRL_IOM4);
    EXPECT_FALSE(chip.pwrctrl().peripheralPowered(MV_HAL_PWRCTRL_IOM5));
    EXPECT_TRUE(chip.pwrctrl().peripheralPowered(MV_HAL_PWRCTRL_IOM4));
}

TEST_F(Orvane2Pwrctrl, MoreOrFewerThanOnePeripheralStops)
{
    for (const uint32_t mask : {0x6u, 0x0u, 0x180u})
    {
        SCOPED_TRACE(mask);
        expectSinkStop([mask] { mv_hal_pwrctrl_periph_enable(mask); },
                       "Cannot enable more than one peripheral at a time.");
        expectSinkStop([mask] { mv_hal_pwrctrl_periph_disable(mask); },
                       "Cannot enable more than one peripheral at a time.");
        EXPECT_EQ(chip.pwrctrl().deviceEnable(), 0u);
    }
}

TEST_F(Orvane2Pwrctrl, MemorySelectors)
{
    constexpr uint32_t kResetEnable = 0x1FFFu; // all SRAM and both flash instances
    struct Case
    {
        uint32_t selector;
        uint32_t enableAfter;
        uint32_t statusOn;
        uint32_t statusOff;
    };
    const Case cases[] = {
        {0x1Fu, 0x181Fu, 0x1F00u, 0x7E000u},
        {0x1u, 0x1801u, 0x100u, 0x7FE00u},
        {0x3FFu, 0x1BFFu, 0x3FF00u, 0x40000u},
        {0x7FFu, 0x1FFFu, 0x7FF00u, 0u},
        {0x800u, 0x0FFFu, 0x20u, 0x40u},
        {0x1800u, 0x1FFFu, 0x60u, 0u},
        {0xA0000000u, 0xA0001FFFu, 0x280000u, 0u},
        {0x5FFFFFFFu, 0x1FFFu, 0u, 0x280000u},
        // Only the SRAM banks are awaited here; the cache memories come up
        // after the call returns.
        {0xA0001FFFu, 0xA0001FFFu, 0x7FF60u, 0u},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.selector);
        chip.powerOnReset();
        if (c.selector == 0x5FFFFFFFu)
        {
            // Start from a powered cache to see it go.
            board.bus().write(ORVANE2_PWRCTRL_MEMEN, kResetEnable | 0xA0000000u, 4);
        }
        uint32_t result = 99;
        runFirmware([&] { result = mv_hal_pwrctrl_memory_enable(c.selector); });
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(chip.pwrctrl().memoryEnable(), c.enableAfter);
        EXPECT_EQ(chip.pwrctrl().powerOnStatus() & c.statusOn, c.statusOn);
        EXPECT_EQ(chip.pwrctrl().powerOnStatus() & c.statusOff, 0u);
    }
}

TEST_F(Orvane2Pwrctrl, UnknownMemorySelectorChangesNothing)
{
    for (const uint32_t selector : {0x2u, 0x0u, 0x1000u, 0xFFFFFFFFu})
    {
        uint32_t result = 99;
        runFirmware([&] { result = mv_hal_pwrctrl_memory_enable(selector); });
        EXPECT_EQ(result, 0u) << selector;
        EXPECT_EQ(chip.pwrctrl().memoryEnable(), 0x1FFFu) << selector;
    }
}

TEST_F(Orvane2Pwrctrl, MemoryThatDoesNotSwitchTimesOut)
{
    // SRAM bank 5 stays powered: selector 31 cannot see it go off.
    chip.pwrctrl().holdPowerOnStatus(1u << 13);
    uint32_t result = 99;
    sim::Time took = 0;
    runFirmware(
        [&]
        {
            const sim::Time start = board.clock().now();
            result = mv_hal_pwrctrl_memory_enable(0x1Fu);
            took = board.clock().now() - start;
        });
    EXPECT_EQ(result, 0u);
    // 199 checks after two register updates, nothing more.
    EXPECT_LE(took, (199u + 4u) * board.config().accessCostNs);
    EXPECT_GE(took, 199u * board.config().accessCostNs);
}

TEST_F(Orvane2Pwrctrl, BucksAndLowPowerDefaults)
{
    sim::Time took = 0;
    runFirmware(
        [&]
        {
            const sim::Time start = board.clock().now();
            mv_hal_pwrctrl_bucks_init();
            took = board.clock().now() - start;
            mv_hal_pwrctrl_low_power_init();
        });
    EXPECT_EQ(chip.pwrctrl().supplySource(), 0x3u); // bucks on, bit 2 cleared
    EXPECT_EQ(chip.pwrctrl().powerStatus(), 0x3u);
    EXPECT_EQ(chip.pwrctrl().misc() & 0x6u, 0x6u);
    // Waited for the bucks, then 66 delay counts (4125 ns at 48 MHz).
    EXPECT_GE(took, PwrctrlModel::kBuckSettleNs + 4125u);

    // While both report on, enabling them again leaves the supply alone (the
    // status still reads on for the settling time after this write).
    board.bus().write(ORVANE2_PWRCTRL_SUPPLYSRC, 0x100u, 4);
    runFirmware([] { mv_hal_pwrctrl_bucks_enable(); });
    EXPECT_EQ(chip.pwrctrl().supplySource(), 0x100u);
}

TEST_F(Orvane2Pwrctrl, BucksThatNeverComeOnAreReported)
{
    board.bus().write(ORVANE2_PWRCTRL_SUPPLYSRC, 0u, 4);
    chip.pwrctrl().holdPowerStatus(ORVANE2_PWRCTRL_STATUS_MEMBUCK |
                                   ORVANE2_PWRCTRL_STATUS_COREBUCK);
    expectSinkStop([] { mv_hal_pwrctrl_bucks_init(); }, "Buck converters did not come on.");
}

} // namespace
