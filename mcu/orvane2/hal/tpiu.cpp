// Trace port set-up for the serial-wire output.
#include "mv_hal_tpiu.h"

#include "cmsis_cm4.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_debug.h"
#include "mv_hal_flash.h"
#include "orvane2_regs.h"

namespace
{
constexpr uint32_t kMinBaud = 57600u;
constexpr uint32_t kMaxBaud = 2000000u;
constexpr uint32_t kDefaultBaud = 1000000u;
// Settling time after the port is set up, in boot-ROM counts.
constexpr uint32_t kSettleCount = 796u;
} // namespace

extern "C" void mv_hal_tpiu_enable(const mv_hal_tpiu_config_t *psConfig)
{
    if (psConfig == nullptr)
    {
        return;
    }
    hw_write32(ORVANE2_TPIU_FFCR, 0u);

    // A nonzero baud rate selects the serial-wire preset, and the port width, prescaler, protocol
    // and trace-control fields are then ignored.
    if (psConfig->ui32BaudRate != 0u)
    {
        uint32_t baud = psConfig->ui32BaudRate;
        if (baud < kMinBaud || baud > kMaxBaud)
        {
            // Out-of-range rates fall back instead of failing, so 9600 is quietly run at
            // 1,000,000.
            baud = kDefaultBaud;
        }
        // Serial-wire output uses a one-bit port, which is bit 0 of the port size register.
        hw_write32(ORVANE2_TPIU_CSPSR, 1u);
        // With a 48 MHz system clock at 1,000,000 baud: 48,000,000 / 8 = 6,000,000, divided by the
        // baud rate gives 6, minus 1 writes 5; only the low 16 bits are kept.
        hw_write32(ORVANE2_TPIU_ACPR, ((mv_hal_clkgen_sysclk_get() / 8u) / baud - 1u) & 0xFFFFu);
        hw_write32(ORVANE2_TPIU_SPPR, ORVANE2_TPIU_SPPR_NRZ);
        hw_write32(ORVANE2_TPIU_ITCTRL, 0u);
        hw_write32(ORVANE2_MCUCTRL_TPIUCTRL, ORVANE2_MCUCTRL_TPIUCTRL_SWO);
    }
    else
    {
        // The port size register has one bit per width 1..32.
        if (psConfig->ui32PortWidth == 0u || psConfig->ui32PortWidth > 32u)
        {
            MV_HAL_DEBUG_FAIL("Invalid TPIU port width.");
            return;
        }
        hw_write32(ORVANE2_TPIU_ACPR, psConfig->ui32Prescaler);
        hw_write32(ORVANE2_TPIU_SPPR, psConfig->ui32Protocol);
        // A width of n sets bit n-1, so a 4-bit port writes 0x8.
        hw_write32(ORVANE2_TPIU_CSPSR, 1u << (psConfig->ui32PortWidth - 1u));
        hw_write32(ORVANE2_TPIU_ITCTRL, 0u);
        hw_write32(ORVANE2_MCUCTRL_TPIUCTRL, psConfig->ui32McuTraceCtrl);
    }

    // Both paths end with this delay; the null and bad-width returns skip it.
    mv_hal_flash_delay(kSettleCount);
}
