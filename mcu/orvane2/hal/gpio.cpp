// GPIO: pad edits, levels, interrupt control and the handler table.
#include "mv_hal_gpio.h"

#include "hw/hw_reg.h"
#include "mv_hal_debug.h"
#include "mv_hal_interrupt.h"

// Slot n holds the handler for bit n of the 64-bit status mask: mv_hal_gpio_int_service reads
// slots 0 to 31 for the low status word and 32 to 63 for the high one. An empty slot is null, and
// the service skips it.
mv_hal_gpio_handler_t mv_hal_gpio_ppfnHandlers[MV_HAL_GPIO_HANDLER_SLOTS] = {};

// Empties every slot, so mv_hal_gpio_int_service calls nothing until handlers are registered
// again.
extern "C" void mv_hal_gpio_reset_state(void)
{
    for (mv_hal_gpio_handler_t &h : mv_hal_gpio_ppfnHandlers)
    {
        h = nullptr;
    }
}

namespace
{
// Split a 64-bit pad mask into the two 32-bit register words, low pads first.
constexpr uint32_t low(uint64_t mask)
{
    return static_cast<uint32_t>(mask);
}
constexpr uint32_t high(uint64_t mask)
{
    return static_cast<uint32_t>(mask >> 32);
}
// Rebuilds a 64-bit mask from two register words; join(0x1, 0x2) gives 0x0000000200000001.
constexpr uint64_t join(uint32_t lo, uint32_t hi)
{
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

// Each 32-bit register holds one byte per pad, four pads to a word. For pad 6 the shift is 16, so
// only bits 16 to 23 change, and the value is cut to eight bits.
void replaceByte(uintptr_t reg, uint32_t pad, uint32_t value)
{
    const uint32_t shift = 8u * (pad % 4u);
    hw_modify32(reg, 0xFFu << shift, (value & 0xFFu) << shift);
}

// Calls the handlers of the set bits of one status word, highest first.
void serviceHalf(uint32_t bits, uint32_t firstSlot)
{
    while (bits != 0u)
    {
        // Index of the highest set bit: for bits 0x12, clz is 27, so b is 4 and bit 1 follows on
        // the next pass. The loop guard keeps clz away from zero.
        const uint32_t b = 31u - static_cast<uint32_t>(__builtin_clz(bits));
        // Clearing the bit first means each set bit gets exactly one call, and the loop ends.
        bits &= ~(1u << b);
        const mv_hal_gpio_handler_t handler = mv_hal_gpio_ppfnHandlers[firstSlot + b];
        if (handler != nullptr)
        {
            handler();
        }
    }
}
} // namespace

extern "C" void mv_hal_gpio_pad_edit(uint32_t ui32Pad, uint32_t ui32Config, uint32_t ui32PadByte,
                                     uint32_t ui32AltByte)
{
    // An out-of-range pad returns silently, with no debug failure.
    if (ui32Pad >= ORVANE2_GPIO_PADS)
    {
        return;
    }
    // Four-bit config field, eight pads per word; pad 10 gives shift 8.
    const uint32_t cfgShift = 4u * (ui32Pad % 8u);
    // Interrupts stay off from the key write to the key reset, so all three edits land inside one
    // unlocked window. An interrupt-time pad edit cannot interleave with them.
    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_write32(ORVANE2_GPIO_PADKEY_REG, ORVANE2_GPIO_PADKEY);
    hw_modify32(ORVANE2_GPIO_CFG(ui32Pad), ORVANE2_GPIO_CFG_FIELD_MASK << cfgShift,
                (ui32Config & ORVANE2_GPIO_CFG_FIELD_MASK) << cfgShift);
    replaceByte(ORVANE2_GPIO_PADREG(ui32Pad), ui32Pad, ui32PadByte);
    replaceByte(ORVANE2_GPIO_ALTPADREG(ui32Pad), ui32Pad, ui32AltByte);
    hw_write32(ORVANE2_GPIO_PADKEY_REG, 0u);
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_gpio_out_bit_set(uint32_t ui32Pad)
{
    if (ui32Pad < ORVANE2_GPIO_PADS)
    {
        // Only this pad's bit is written, with no read of the register, so no critical section is
        // taken.
        hw_write32(ORVANE2_GPIO_WTS(ui32Pad), ORVANE2_GPIO_BIT(ui32Pad));
    }
}

extern "C" void mv_hal_gpio_out_bit_clear(uint32_t ui32Pad)
{
    if (ui32Pad < ORVANE2_GPIO_PADS)
    {
        hw_write32(ORVANE2_GPIO_WTC(ui32Pad), ORVANE2_GPIO_BIT(ui32Pad));
    }
}

extern "C" void mv_hal_gpio_out_bit_toggle(uint32_t ui32Pad)
{
    if (ui32Pad >= ORVANE2_GPIO_PADS)
    {
        return;
    }
    // Toggle reads and writes back the whole word. With interrupts on, a change to another pad in
    // the same word made between the read and the write would be lost.
    const uint32_t state = mv_hal_interrupt_master_disable();
    const uintptr_t reg = ORVANE2_GPIO_WT(ui32Pad);
    hw_write32(reg, hw_read32(reg) ^ ORVANE2_GPIO_BIT(ui32Pad));
    mv_hal_interrupt_master_set(state);
}

extern "C" uint64_t mv_hal_gpio_input_read(void)
{
    // Pads 0 to 31 and 32 to 63 come from two separate reads, not one snapshot.
    const uint32_t lo = hw_read32(ORVANE2_GPIO_RD(0));
    const uint32_t hi = hw_read32(ORVANE2_GPIO_RD(32));
    return join(lo, hi);
}

extern "C" void mv_hal_gpio_int_enable(uint64_t ui64InterruptMask)
{
    hw_set_bits32(ORVANE2_GPIO_INT1EN, high(ui64InterruptMask));
    hw_set_bits32(ORVANE2_GPIO_INT0EN, low(ui64InterruptMask));
}

extern "C" void mv_hal_gpio_int_disable(uint64_t ui64InterruptMask)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_clear_bits32(ORVANE2_GPIO_INT1EN, high(ui64InterruptMask));
    hw_clear_bits32(ORVANE2_GPIO_INT0EN, low(ui64InterruptMask));
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_gpio_int_clear(uint64_t ui64InterruptMask)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_write32(ORVANE2_GPIO_INT0CLR, low(ui64InterruptMask));
    hw_write32(ORVANE2_GPIO_INT1CLR, high(ui64InterruptMask));
    mv_hal_interrupt_master_set(state);
}

extern "C" uint64_t mv_hal_gpio_int_status_get(bool bEnabledOnly)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    // With bEnabledOnly, pending bits whose enable is off drop out of the result.
    uint64_t status = join(hw_read32(ORVANE2_GPIO_INT0STAT), hw_read32(ORVANE2_GPIO_INT1STAT));
    if (bEnabledOnly)
    {
        status &= join(hw_read32(ORVANE2_GPIO_INT0EN), hw_read32(ORVANE2_GPIO_INT1EN));
    }
    mv_hal_interrupt_master_set(state);
    return status;
}

extern "C" void mv_hal_gpio_int_register(uint32_t ui32GPIONumber, mv_hal_gpio_handler_t pfnHandler)
{
    // An out-of-range number leaves the table unchanged. Passing null empties a slot.
    if (ui32GPIONumber >= MV_HAL_GPIO_HANDLER_SLOTS)
    {
        MV_HAL_DEBUG_FAIL("GPIO number out of range.");
        return;
    }
    mv_hal_gpio_ppfnHandlers[ui32GPIONumber] = pfnHandler;
}

// The low word is served before the high one, so pad 3 runs before pad 40. Within each word, the
// highest bit runs first.
extern "C" void mv_hal_gpio_int_service(uint64_t ui64Status)
{
    serviceHalf(low(ui64Status), 0u);
    serviceHalf(high(ui64Status), 32u);
}
