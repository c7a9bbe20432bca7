// UART driver: power, clocks, configuration, FIFOs, interrupts and polled I/O.
#include "mv_hal_uart.h"

#include "hw/hw_reg.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_debug.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_pwrctrl.h"

namespace
{
// Register address of a UART, or 0 for a module the chip does not have
// (every call below then leaves the hardware alone).
uintptr_t reg(uint32_t module, uint32_t offset)
{
    return module < ORVANE2_UART_COUNT ? ORVANE2_UART_BASE(module) + offset : 0u;
}

// Interrupts are masked so that the update of the enable bits in CR is not split by an interrupt.
void setControl(uint32_t module, bool on)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    if (on)
    {
        hw_set_bits32(reg(module, ORVANE2_UART_CR), ORVANE2_UART_CR_ENABLE_MASK);
    }
    else
    {
        hw_clear_bits32(reg(module, ORVANE2_UART_CR), ORVANE2_UART_CR_ENABLE_MASK);
    }
    mv_hal_interrupt_master_set(state);
}
} // namespace

extern "C" void mv_hal_uart_pwrctrl_enable(uint32_t ui32Module)
{
    if (ui32Module >= ORVANE2_UART_COUNT)
    {
        MV_HAL_DEBUG_FAIL("Trying to enable a UART module that doesn't exist");
        return;
    }
    // The power controller waits for the status bit of the domain shared by the IOS and both
    // UARTs, and reports through the assertion sink if it never comes on.
    mv_hal_pwrctrl_periph_enable(ORVANE2_PWRCTRL_DEV_UART(ui32Module));
}

extern "C" void mv_hal_uart_clock_enable(uint32_t ui32Module)
{
    if (ui32Module >= ORVANE2_UART_COUNT)
    {
        return;
    }
    // The clock generator gate is opened first, then the UART's own clock enable and clock select
    // bits in CR.
    mv_hal_clkgen_uarten_set(ui32Module, MV_HAL_CLKGEN_UARTEN_EN);
    hw_set_bits32(reg(ui32Module, ORVANE2_UART_CR), ORVANE2_UART_CR_CLKEN);
    hw_set_bits32(reg(ui32Module, ORVANE2_UART_CR), ORVANE2_UART_CR_CLKSEL);
}

extern "C" void mv_hal_uart_config(uint32_t ui32Module, const mv_hal_uart_config_t *psConfig)
{
    if (ui32Module >= ORVANE2_UART_COUNT || psConfig == nullptr)
    {
        return;
    }

    // The divisors are written with the UART off; it is switched back on before the framing and
    // flow-control fields are written.
    setControl(ui32Module, false);

    // A zero rate would divide by zero below.
    const uint32_t baud = psConfig->ui32BaudRate;
    // On this return and the next one, the UART stays disabled by the step above.
    if (baud == 0u)
    {
        MV_HAL_DEBUG_FAIL("Baud rate MUST be greater than 0.");
        return;
    }
    // Integer part and the truncated fraction in 64ths. The products are
    // formed in 64 bits: 16 x B overflows 32 bits above 268 Mbaud.
    const uint64_t divider = 16u * static_cast<uint64_t>(baud);
    // If the UART clock were 24 MHz at 115200 baud: divider 1,843,200, integer 13, 64 x 24,000,000
    // / 1,843,200 = 833 after truncation, so the fraction is 833 - 832 = 1.
    const uint32_t integer = static_cast<uint32_t>(ORVANE2_UART_CLOCK_HZ / divider);
    const uint32_t fraction =
        static_cast<uint32_t>((64u * static_cast<uint64_t>(ORVANE2_UART_CLOCK_HZ)) / divider) -
        64u * integer;
    // The integer part is 0 whenever the baud rate exceeds the UART clock divided by 16.
    if (integer == 0u)
    {
        MV_HAL_DEBUG_FAIL("Integer divisor MUST be greater than or equal to 1.");
        return;
    }
    hw_write32(reg(ui32Module, ORVANE2_UART_IBRD), integer);
    hw_write32(reg(ui32Module, ORVANE2_UART_FBRD), fraction);

    setControl(ui32Module, true);

    // Replace the framing and flow-control fields rather than OR into them,
    // so that a second configuration does not keep bits of the first.
    const uint32_t framing = psConfig->ui32DataBits |
                             (psConfig->bTwoStopBits ? ORVANE2_UART_LCRH_STP2 : 0u) |
                             psConfig->ui32Parity;
    // The FIFO enable bit lies outside the mask, so a FIFO set-up made before this call survives
    // it.
    hw_modify32(reg(ui32Module, ORVANE2_UART_LCRH),
                ORVANE2_UART_LCRH_WLEN_MASK | ORVANE2_UART_LCRH_STP2 |
                    ORVANE2_UART_LCRH_PARITY_MASK,
                framing);
    hw_modify32(reg(ui32Module, ORVANE2_UART_CR), ORVANE2_UART_CR_FLOW_MASK,
                psConfig->ui32FlowCtrl);
    hw_set_bits32(reg(ui32Module, ORVANE2_UART_CR), ORVANE2_UART_CR_CLKSEL);
}

extern "C" void mv_hal_uart_fifo_config(uint32_t ui32Module, uint32_t ui32LvlSelect)
{
    if (ui32Module >= ORVANE2_UART_COUNT)
    {
        return;
    }
    // FEN is ORed in, leaving the framing fields alone, while the level select register is
    // overwritten whole.
    hw_set_bits32(reg(ui32Module, ORVANE2_UART_LCRH), ORVANE2_UART_LCRH_FEN);
    hw_write32(reg(ui32Module, ORVANE2_UART_IFLS), ui32LvlSelect);
}

extern "C" void mv_hal_uart_enable(uint32_t ui32Module)
{
    if (ui32Module < ORVANE2_UART_COUNT)
    {
        setControl(ui32Module, true);
    }
}

extern "C" void mv_hal_uart_disable(uint32_t ui32Module)
{
    if (ui32Module < ORVANE2_UART_COUNT)
    {
        setControl(ui32Module, false);
    }
}

extern "C" void mv_hal_uart_int_enable(uint32_t ui32Module, uint32_t ui32Interrupt)
{
    if (ui32Module < ORVANE2_UART_COUNT)
    {
        // Bits are added to the interrupts already enabled; none are turned off here.
        hw_set_bits32(reg(ui32Module, ORVANE2_UART_IER), ui32Interrupt);
    }
}

extern "C" void mv_hal_uart_int_clear(uint32_t ui32Module, uint32_t ui32Interrupt)
{
    if (ui32Module < ORVANE2_UART_COUNT)
    {
        // The mask goes straight to the clear register, with no read-modify-write as for IER.
        hw_write32(reg(ui32Module, ORVANE2_UART_IEC), ui32Interrupt);
    }
}

extern "C" uint32_t mv_hal_uart_int_status_get(uint32_t ui32Module, bool bEnabledOnly)
{
    if (ui32Module >= ORVANE2_UART_COUNT)
    {
        return 0u;
    }
    // The same 0 is returned for a missing module and for no pending interrupt.
    return hw_read32(reg(ui32Module, bEnabledOnly ? ORVANE2_UART_MIS : ORVANE2_UART_IES));
}

extern "C" void mv_hal_uart_string_transmit_polled(uint32_t ui32Module, const char *pcString)
{
    if (ui32Module >= ORVANE2_UART_COUNT || pcString == nullptr)
    {
        return;
    }
    // Each character waits until the TX FIFO has room; the loop has no timeout and blocks for as
    // long as the FIFO stays full.
    for (; *pcString != '\0'; pcString++)
    {
        while (hw_read32(reg(ui32Module, ORVANE2_UART_FR)) & ORVANE2_UART_FR_TXFF)
        {
            hw_spin_hint();
        }
        // The cast to uint8_t keeps characters above 0x7F from sign-extending into the upper bits
        // of the write.
        hw_write32(reg(ui32Module, ORVANE2_UART_DR), static_cast<uint8_t>(*pcString));
    }
}

extern "C" void mv_hal_uart_char_receive_polled(uint32_t ui32Module, char *pcChar)
{
    if (ui32Module >= ORVANE2_UART_COUNT || pcChar == nullptr)
    {
        return;
    }
    // Blocks with no timeout until a byte arrives; only the low 8 bits of the data register are
    // kept.
    while (hw_read32(reg(ui32Module, ORVANE2_UART_FR)) & ORVANE2_UART_FR_RXFE)
    {
        hw_spin_hint();
    }
    *pcChar = static_cast<char>(hw_read32(reg(ui32Module, ORVANE2_UART_DR)) & 0xFFu);
}

extern "C" bool mv_hal_uart_rx_ready(uint32_t ui32Module)
{
    if (ui32Module >= ORVANE2_UART_COUNT)
    {
        return false;
    }
    // True when the RX FIFO holds data, so calling mv_hal_uart_char_receive_polled only after this
    // returns true keeps it from blocking.
    return (hw_read32(reg(ui32Module, ORVANE2_UART_FR)) & ORVANE2_UART_FR_RXFE) == 0u;
}
