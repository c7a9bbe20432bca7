// Board fixture for the SPI/I2C master tests: a scripted device on every
// IOM's bus and interrupt handlers that feed the driver's worker (the board
// fixture starts the driver from its power-on state).
#pragma once

#include <cstdint>
#include <vector>

#include "cmsis_cm4.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_iom.h"
#include "support/iom_test_slave.hpp"
#include "support/orvane2_test_support.hpp"

namespace orvane2_test
{

// Completion callbacks seen, for every IOM.
inline int g_iomCallbacks = 0;
inline void iomCallback()
{
    g_iomCallbacks++;
}

// The examples' handler: read the raw status, clear exactly it, pass it on.
template <uint32_t N> void iomIsr()
{
    const uint32_t status = mv_hal_iom_int_status_get(N, false);
    mv_hal_iom_int_clear(N, status);
    mv_hal_iom_int_service(N, status);
}

inline mv_hal_iom_config_t spiConfig(uint32_t hz = MV_HAL_IOM_8MHZ)
{
    return {MV_HAL_IOM_SPIMODE, hz, false, false, 20, 20};
}

// Words holding `bytes` bytes of a counting pattern from `first`.
inline std::vector<uint32_t> patternWords(uint32_t bytes, uint8_t first)
{
    std::vector<uint32_t> words((bytes + 3) / 4, 0);
    for (uint32_t i = 0; i < bytes; i++)
    {
        words[i / 4] |= uint32_t{static_cast<uint8_t>(first + i)} << (8 * (i % 4));
    }
    return words;
}

inline std::vector<uint8_t> bytesOf(const std::vector<uint32_t> &words, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; i++)
    {
        bytes[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    }
    return bytes;
}

class Orvane2IomTest : public Orvane2Test
{
  protected:
    void SetUp() override
    {
        Orvane2Test::SetUp();
        for (uint32_t n = 0; n < MV_HAL_IOM_MAX_MODULES; n++)
        {
            chip.iom(n).attachSlave(&slave);
        }
        g_iomCallbacks = 0;
        slave.reset();
        vectors::set(CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR(0), iomIsr<0>);
        vectors::set(CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR(1), iomIsr<1>);
        vectors::set(CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR(2), iomIsr<2>);
        vectors::set(CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR(3), iomIsr<3>);
        vectors::set(CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR(4), iomIsr<4>);
        vectors::set(CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR(5), iomIsr<5>);
    }

    // The EM9304 link's order: power, configure, enable, clear and enable
    // command-complete and threshold, NVIC line on.
    void bringUp(uint32_t module, const mv_hal_iom_config_t &config = spiConfig())
    {
        runFirmware(
            [&]
            {
                vectors::install();
                mv_hal_iom_pwrctrl_enable(module);
                ASSERT_EQ(mv_hal_iom_config(module, &config), MV_HAL_IOM_SUCCESS);
                mv_hal_iom_enable(module);
                mv_hal_iom_int_clear(module, MV_HAL_IOM_INT_ALL);
                mv_hal_iom_int_enable(module, MV_HAL_IOM_INT_CMDCMP | MV_HAL_IOM_INT_THR);
                mv_hal_interrupt_enable(CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR(module));
            });
    }

    ScriptedSlave slave{board.clock()};
};

} // namespace orvane2_test
