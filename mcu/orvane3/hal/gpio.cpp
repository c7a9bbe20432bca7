// GPIO pads: packed configuration words checked against the pads'
// capabilities, and pad state.

#include "hal_internal.hpp"
#include "mv_hal_gpio.h"

namespace
{
constexpr uint32_t kPads = MV_HAL_GPIO_PAD_COUNT;
constexpr uint8_t kNoChipSelect = 8u;
// Marks an empty slot in g_ui8NCEtable; a lookup key is at most (6 << 4) | 3 = 0x63, so it can
// never equal 0xFF.
constexpr uint8_t kNoChoice = 0xFFu;

// Capability bits.
constexpr uint8_t kCapSelectors = 1u << 0;
// Options 1 and 2 of config bits 3..4 are refused on a pad whose capability byte lacks the
// matching bit.
constexpr uint8_t kCapOption1 = 1u << 1;
constexpr uint8_t kCapOption2 = 1u << 2;

// Pad-byte bits.
constexpr uint32_t kPadSelect = O3_GPIO_PAD_SELECT;
constexpr uint32_t kPadInputEnable = O3_GPIO_PAD_INPEN;
constexpr uint32_t kPadStrength = O3_GPIO_PAD_STRENGTH;
constexpr uint32_t kPadBit6 = 1u << 6;
constexpr uint32_t kPadBit7 = 1u << 7;

// Returns width bits of word from shift on, e.g. field(0x1003, 12, 1) = 1; width must stay below
// 32 for the mask to be defined.
constexpr uint32_t field(uint32_t word, uint32_t shift, uint32_t width)
{
    return (word >> shift) & ((1u << width) - 1u);
}

// What buildFields hands to mv_hal_gpio_pinconfig: one value per register lane and whether the
// output enable is cleared first, all starting at zero.
struct PadFields
{
    uint32_t padByte = 0;
    uint32_t nibble = 0;
    uint32_t altByte = 0;
    bool clearOutputEnable = false;
};

// Steps 3 to 8 of the configuration: the pad's three fields, or the reason
// the pad cannot take the word.
uint32_t buildFields(uint32_t pad, mv_hal_gpio_pincfg_t config, PadFields &out)
{
    // Three bits, so 0..7; it also picks the bit tested in g_ui8Inpen and is compared with
    // g_ui8nCEpins.
    const uint32_t function = field(config, MV_HAL_GPIO_CFG_FUNC_SHIFT, 3);
    // pad is not checked here; mv_hal_gpio_pinconfig rejects pads of 50 and above before calling.
    const uint8_t caps = g_ui8Bit76Capabilities[pad];
    uint32_t padByte = function << O3_GPIO_PAD_FNSEL_SHIFT;

    const uint32_t select = field(config, MV_HAL_GPIO_CFG_SELECT_SHIFT, 3);
    // Selector 0 leaves the select bit clear; 1 and 7 only set it (1 is refused on pad 20), and 6
    // sets it on pad 20 alone.
    if (select != 0u)
    {
        padByte |= kPadSelect;
        if (select >= 2u && select <= 5u)
        {
            if ((caps & kCapSelectors) == 0u)
            {
                return MV_HAL_GPIO_ERR_SELECT_NOT_ALLOWED;
            }
            // Selector 2..5 maps to 0..3 in the option field, e.g. selector 4 gives 2.
            padByte |= (select - 2u) << O3_GPIO_PAD_OPTION_SHIFT;
        }
        else if (select == 6u)
        {
            if (pad != 20u)
            {
                return MV_HAL_GPIO_ERR_PAD20_ONLY;
            }
        }
        else if (select == 1u && pad == 20u)
        {
            return MV_HAL_GPIO_ERR_SELECT_NOT_ALLOWED;
        }
    }

    // Value 3 falls to the default case and is refused, as is 1 or 2 on a pad without the
    // capability bit.
    switch (field(config, MV_HAL_GPIO_CFG_OPTION_SHIFT, 2))
    {
        case 0u:
            break;
        case 1u:
            if ((caps & kCapOption1) == 0u)
            {
                return MV_HAL_GPIO_ERR_OPTION_NOT_ALLOWED;
            }
            padByte |= kPadBit6;
            break;
        case 2u:
            if ((caps & kCapOption2) == 0u)
            {
                return MV_HAL_GPIO_ERR_OPTION_NOT_ALLOWED;
            }
            padByte |= kPadBit7;
            break;
        default:
            return MV_HAL_GPIO_ERR_OPTION_NOT_ALLOWED;
    }

    // A function whose bit is set in the pad's g_ui8Inpen entry turns input enable on whatever
    // config bit 12 says, e.g. function 3 when bit 3 (0x08) is set.
    if ((g_ui8Inpen[pad] & (1u << function)) != 0u)
    {
        padByte |= kPadInputEnable;
    }

    uint32_t nibble = 0;
    // On this branch config bits 10..15 and the input-enable bit 12 are not read, and
    // clearOutputEnable stays false.
    if (function == g_ui8nCEpins[pad])
    {
        // The pad becomes a chip-select output: the nibble routes it to one
        // of the module/channel pairs the pad is wired to.
        const uint32_t module = field(config, MV_HAL_GPIO_CFG_CE_MODULE_SHIFT, 3);
        if (module > 6u)
        {
            return MV_HAL_GPIO_ERR_CE_MODULE;
        }
        const uint32_t channel = field(config, MV_HAL_GPIO_CFG_CE_CHANNEL_SHIFT, 2);
        // Same packing as the table entries, e.g. module 3, channel 2 gives 0x32.
        const uint32_t key = (module << 4) | channel;
        uint32_t choice = 4u;
        // The first matching slot of the pad's four wins; choice stays 4 when none matches.
        for (uint32_t i = 0; i < 4u; i++)
        {
            if (g_ui8NCEtable[pad][i] != kNoChoice && g_ui8NCEtable[pad][i] == key)
            {
                choice = i;
                break;
            }
        }
        if (choice == 4u)
        {
            return MV_HAL_GPIO_ERR_CE_NOT_ROUTABLE;
        }
        const uint32_t polarity = (config & MV_HAL_GPIO_CFG_CE_POLARITY) != 0u ? 1u : 0u;
        // Polarity goes to bit 3, the slot index to bits 1..2 and bit 0 stays 0: polarity 1, slot
        // 2 gives 0b1100 = 0xC.
        nibble = (polarity << 3) | (choice << 1);
    }
    else
    {
        if ((config & MV_HAL_GPIO_CFG_INPEN) != 0u)
        {
            padByte |= kPadInputEnable;
        }
        const uint32_t outMode = field(config, MV_HAL_GPIO_CFG_OUTMODE_SHIFT, 2);
        const uint32_t bit3 = (config & MV_HAL_GPIO_CFG_NIBBLE3) != 0u ? 1u : 0u;
        const bool fromBit14 = field(config, 13, 2) != 0u;
        // Bit 0 comes from bit 14 when bit 13 or 14 is set, else from bit 15: 0x8000 gives 1, but
        // 0xA000 takes bit 14, which is 0.
        const uint32_t bit0 = fromBit14 ? field(config, 14, 1) : field(config, 15, 1);
        nibble = (bit3 << 3) | (outMode << 1) | bit0;
        // True for output mode 1 (so also for g_MV_HAL_GPIO_OUTPUT, 0x403) and for the exact
        // disable word; a disable word with any other bit set does not count.
        out.clearOutputEnable = outMode == 1u || config == g_MV_HAL_GPIO_DISABLE;
    }

    // Bit 0 of this field sets the kPadStrength bit of the pad byte, bit 1 makes the alternate
    // byte 1; value 3 does both.
    const uint32_t alt = field(config, MV_HAL_GPIO_CFG_ALT_SHIFT, 2);
    if ((alt & 1u) != 0u)
    {
        padByte |= kPadStrength;
    }
    out.altByte = (alt & 2u) != 0u ? 1u : 0u;
    // out is written only after the last refusal point, so a refused word leaves the caller's
    // PadFields unchanged.
    out.padByte = padByte;
    out.nibble = nibble;
    return MV_HAL_STATUS_SUCCESS;
}

// Clears the width-bit lane at shift and sets value there; value is masked so extra bits cannot
// reach a neighbour's lane, e.g. shift 16, width 8 gives mask 0x00FF0000.
void replaceLane(uint32_t address, uint32_t shift, uint32_t width, uint32_t value)
{
    const uint32_t mask = ((1u << width) - 1u) << shift;
    hw_modify32(address, mask, (value << shift) & mask);
}
} // namespace

extern "C"
{

    const mv_hal_gpio_pincfg_t g_MV_HAL_GPIO_DISABLE = 0x00000003u;
    const mv_hal_gpio_pincfg_t g_MV_HAL_GPIO_INPUT = 0x00001003u;
    const mv_hal_gpio_pincfg_t g_MV_HAL_GPIO_OUTPUT = 0x00000403u;

    // Indexed by pad 0..49; buildFields tests only bits 0..2 of an entry, so other bits have no
    // effect on configuration.
    const uint8_t g_ui8Bit76Capabilities[MV_HAL_GPIO_PAD_COUNT] = {
        0x01, 0x01, 0x80, 0x02, 0x80, 0x01, 0x01, 0x80, 0x01, 0x01, // 0..9
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, // 10..19
        0x08, 0x80, 0x80, 0x80, 0x80, 0x01, 0x80, 0x01, 0x80, 0x80, // 20..29
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02, 0x04, 0x80, 0x01, // 30..39
        0x01, 0x04, 0x01, 0x01, 0x80, 0x80, 0x80, 0x80, 0x01, 0x01, // 40..49
    };

    const uint8_t g_ui8Inpen[MV_HAL_GPIO_PAD_COUNT] = {
        0x23, 0x23, 0x27, 0x62, 0xA1, 0x03, 0x87, 0x10, 0x03, 0x53, // 0..9
        0x00, 0xE1, 0x51, 0x81, 0x41, 0x55, 0x05, 0xC4, 0x80, 0x40, // 10..19
        0x01, 0xB1, 0x40, 0x41, 0x14, 0x31, 0xA0, 0x31, 0x00, 0xF1, // 20..29
        0x80, 0x11, 0x91, 0x21, 0xC1, 0x11, 0xE5, 0x11, 0x45, 0x30, // 30..39
        0x37, 0x00, 0x30, 0x31, 0x00, 0x71, 0x00, 0x40, 0x30, 0x31, // 40..49
    };

    const uint8_t g_ui8nCEpins[MV_HAL_GPIO_PAD_COUNT] = {
        7, 7, 7, 2, 2, 8, 8, 0, 2, 2, // 0..9
        2, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 10..19
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 20..29
        1, 1, 1, 1, 1, 1, 1, 1, 1, 8, // 30..39
        8, 0, 1, 1, 1, 1, 1, 1, 1, 1, // 40..49
    };

    const uint8_t g_ui8NCEtable[MV_HAL_GPIO_PAD_COUNT][4] = {
        {0x32, 0x42, 0x52, 0x13}, {0x02, 0x12, 0x22, 0x60}, {0x33, 0x43, 0x53, 0x21},
        {0x30, 0x40, 0x50, 0x20}, {0x31, 0x41, 0x51, 0x11}, {0xFF, 0xFF, 0xFF, 0xFF},
        {0xFF, 0xFF, 0xFF, 0xFF}, {0x31, 0x41, 0x51, 0x60}, {0x30, 0x40, 0x50, 0x00},
        {0x33, 0x43, 0x53, 0x23}, {0x32, 0x42, 0x52, 0x60}, {0x00, 0x10, 0x20, 0x30},
        {0x30, 0x40, 0x50, 0x61}, {0x31, 0x41, 0x51, 0x01}, {0x02, 0x12, 0x22, 0x42},
        {0x03, 0x13, 0x23, 0x60}, {0x00, 0x10, 0x20, 0x50}, {0x01, 0x11, 0x21, 0x41},
        {0x02, 0x12, 0x22, 0x32}, {0x03, 0x13, 0x33, 0x60}, {0x31, 0x41, 0x51, 0x21},
        {0x32, 0x42, 0x52, 0x22}, {0x33, 0x43, 0x53, 0x03}, {0x00, 0x10, 0x20, 0x40},
        {0x01, 0x11, 0x21, 0x51}, {0x32, 0x42, 0x52, 0x02}, {0x33, 0x43, 0x53, 0x13},
        {0x30, 0x40, 0x50, 0x10}, {0x31, 0x41, 0x51, 0x60}, {0x32, 0x42, 0x52, 0x12},
        {0x33, 0x43, 0x53, 0x03}, {0x00, 0x10, 0x20, 0x40}, {0x01, 0x11, 0x21, 0x61},
        {0x02, 0x12, 0x22, 0x52}, {0x03, 0x13, 0x23, 0x33}, {0x00, 0x10, 0x20, 0x30},
        {0x31, 0x41, 0x51, 0x61}, {0x32, 0x42, 0x52, 0x02}, {0x03, 0x13, 0x33, 0x53},
        {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x11, 0x21, 0x61},
        {0x00, 0x10, 0x20, 0x50}, {0x01, 0x11, 0x21, 0x61}, {0x02, 0x12, 0x22, 0x52},
        {0x33, 0x43, 0x53, 0x13}, {0x30, 0x40, 0x50, 0x61}, {0x01, 0x11, 0x21, 0x31},
        {0x02, 0x12, 0x22, 0x32}, {0x03, 0x13, 0x23, 0x43},
    };

    // Every check runs in buildFields before any register is touched, so a refused word writes
    // nothing.
    uint32_t mv_hal_gpio_pinconfig(uint32_t pad, mv_hal_gpio_pincfg_t config)
    {
        if (pad >= kPads)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        PadFields f;
        const uint32_t status = buildFields(pad, config, f);
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }

        // The key window and the lane read-modify-writes must not interleave
        // with another pad's configuration.
        mv_hal::CriticalSection cs;
        // Written through the enable-clear register, which changes only this pad's bit, before the
        // pad lanes are unlocked and rewritten.
        if (f.clearOutputEnable)
        {
            hw_write32(O3_GPIO_ENC(pad), O3_GPIO_BIT(pad));
        }
        // Unlocks the pad registers; the three lane writes must fall between this and the relock,
        // which writes 0.
        hw_write32(O3_GPIO_PADKEY, O3_GPIO_PADKEY_VALUE);
        // Four pads share a pad register and eight a configuration register: pad 13 uses byte
        // shift 8 * 1 = 8 and nibble shift 4 * 5 = 20.
        replaceLane(O3_GPIO_PADREG(pad), 8u * (pad % 4u), 8u, f.padByte);
        replaceLane(O3_GPIO_CFGREG(pad), 4u * (pad % 8u), 4u, f.nibble);
        replaceLane(O3_GPIO_ALTPADREG(pad), 8u * (pad % 4u), 8u, f.altByte);
        hw_write32(O3_GPIO_PADKEY, 0u);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_gpio_state_read(uint32_t pad, uint32_t type, uint32_t *pValue)
    {
        // The pointer is checked before the pad, so an out-of-range pad still gets 0xFFFFFFFF
        // stored; an unknown type returns without storing.
        if (pValue == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        if (pad >= kPads)
        {
            *pValue = 0xFFFFFFFFu;
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        uint32_t address = 0;
        switch (type)
        {
            case MV_HAL_GPIO_READ_INPUT:
                address = O3_GPIO_RD(pad);
                break;
            case MV_HAL_GPIO_READ_OUTPUT:
                address = O3_GPIO_WT(pad);
                break;
            case MV_HAL_GPIO_READ_OUTPUT_ENABLE:
                address = O3_GPIO_EN(pad);
                break;
            default:
                return MV_HAL_STATUS_INVALID_ARG;
        }
        *pValue = (hw_read32(address) & O3_GPIO_BIT(pad)) != 0u ? 1u : 0u;
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_gpio_state_write(uint32_t pad, uint32_t request)
    {
        // A bad pad is reported before a bad request, so a call with both wrong gives
        // OUT_OF_RANGE.
        if (pad >= kPads)
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        if (request > MV_HAL_GPIO_WRITE_ENABLE_TOGGLE)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        const uint32_t bit = O3_GPIO_BIT(pad);
        // The toggles read a word shared with other pads and then write; masking interrupts keeps
        // another writer's change between the two from being lost.
        mv_hal::CriticalSection cs;
        switch (request)
        {
            case MV_HAL_GPIO_WRITE_CLEAR:
                hw_write32(O3_GPIO_WTC(pad), bit);
                break;
            case MV_HAL_GPIO_WRITE_SET:
                hw_write32(O3_GPIO_WTS(pad), bit);
                break;
            case MV_HAL_GPIO_WRITE_TOGGLE:
                hw_write32(O3_GPIO_WT(pad), hw_read32(O3_GPIO_WT(pad)) ^ bit);
                break;
            case MV_HAL_GPIO_WRITE_ENABLE_CLEAR:
                hw_write32(O3_GPIO_ENC(pad), bit);
                break;
            case MV_HAL_GPIO_WRITE_ENABLE_SET:
                hw_write32(O3_GPIO_ENS(pad), bit);
                break;
            default:
                // The clear register reads nothing useful: toggle from the
                // enable state, through the set or clear register, so the
                // other pads of the word keep theirs.
                if ((hw_read32(O3_GPIO_EN(pad)) & bit) != 0u)
                {
                    hw_write32(O3_GPIO_ENC(pad), bit);
                }
                else
                {
                    hw_write32(O3_GPIO_ENS(pad), bit);
                }
                break;
        }
        return MV_HAL_STATUS_SUCCESS;
    }

} // extern "C"
