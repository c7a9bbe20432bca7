// Counter/timers: segment control, periods, glitch-free reads and the
// interrupt handler table.

#include "hal_internal.hpp"
#include "mv_hal_ctimer.h"
#include "mv_hal_debug.h"

using mv_hal::CriticalSection;

namespace
{
// Each constant is ANDed with the caller's segment mask, so only the clear or enable bits of the
// segments named in it take effect.
constexpr uint32_t kClearBits = 0x08000800u;
constexpr uint32_t kEnableBits = 0x00010001u;
// Segment B's fields sit 16 bits above segment A's in the control, counter and compare registers.
constexpr uint32_t kSegBShift = 16u;
// Marks a cache slot whose clock source is unknown; mv_hal_ctimer_read then reloads it from the
// control register.
constexpr uint8_t kClkSrcUnknown = 0xFFu;
constexpr uint32_t kFnPulseOnce = 2u;
constexpr uint32_t kFnPulseCont = 3u;

constexpr bool validTimer(uint32_t timer)
{
    return timer < MV_HAL_CTIMER_TIMER_COUNT;
}

// Cache slot: segment B has its own, A and the linked timer share A's.
constexpr unsigned segIndex(uint32_t segment)
{
    // A linked request uses slot 0 and reads A's field, because the linked timer is configured
    // through segment A's bits.
    return segment == MV_HAL_CTIMER_SEGMENT_B ? 1u : 0u;
}

uint8_t clkSrcOf(uint32_t ctrl, unsigned seg)
{
    // The 5-bit clock-source field of the chosen segment; as a table index it can only be 0..31.
    return static_cast<uint8_t>((ctrl >> (seg * kSegBShift + O3_CTIMER_CTRL_CLK_SHIFT)) & 0x1Fu);
}

uint32_t fnOf(uint32_t ctrl, unsigned seg)
{
    // The 3-bit function field; kFnPulseOnce and kFnPulseCont select the two-compare layout in
    // period_set.
    return (ctrl >> (seg * kSegBShift + O3_CTIMER_CTRL_FN_SHIFT)) & 0x7u;
}

bool burstActive()
{
    return (hw_read32(O3_CLKGEN_FREQCTRL) & O3_CLKGEN_FREQCTRL_BURST_STATUS) != 0u;
}
} // namespace

extern "C"
{

    const uint32_t g_ui32TMRAddrTbl[MV_HAL_CTIMER_TIMER_COUNT] = {
        O3_CTIMER_TMR(0), O3_CTIMER_TMR(1), O3_CTIMER_TMR(2), O3_CTIMER_TMR(3),
        O3_CTIMER_TMR(4), O3_CTIMER_TMR(5), O3_CTIMER_TMR(6), O3_CTIMER_TMR(7),
    };

    // One handler per bit of the interrupt status word, indexed by bit number.
    mv_hal_ctimer_handler_t g_mv_hal_ctimer_ppfnHandlers[32];

    // Clock-source cache per timer, [0] for A or linked and [1] for B; every entry starts as
    // kClkSrcUnknown.
    uint8_t g_ui8ClkSrc[MV_HAL_CTIMER_TIMER_COUNT][2] = {
        {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF},
        {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF},
    };

    // Indexed by clock source: zero means a single plain read is enough; otherwise the set bits
    // are the low counter bits that may still be changing when read.
    const uint8_t g_ui8TmrClkSrcMask[32] = {
        0x0F, 0x0F, 0x03, 0x01, 0x01, 0x01, 0,    0,    0,    0,    0,    0,    0,    0, 0, 0,
        0,    0,    0,    0,    0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0, 0, 0,
    };

    void mv_hal_ctimer_reset_state(void)
    {
        // Forgets every handler and every cached clock source, so the next read reloads from
        // hardware.
        for (mv_hal_ctimer_handler_t &h : g_mv_hal_ctimer_ppfnHandlers)
        {
            h = nullptr;
        }
        for (auto &timer : g_ui8ClkSrc)
        {
            timer[0] = 0xFF;
            timer[1] = 0xFF;
        }
    }

    uint32_t mv_hal_ctimer_config_single(uint32_t timer, uint32_t segment, uint32_t config)
    {
        if (!validTimer(timer))
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        if (segment == MV_HAL_CTIMER_SEGMENT_B)
        {
            // Callers give configuration in segment A's position; for B it is moved up 16 bits
            // before being merged.
            config <<= kSegBShift;
        }
        {
            CriticalSection cs;
            // The segment value is used as a mask: its bits are cleared from the control register,
            // then the configuration is ORed in.
            uint32_t ctrl = (hw_read32(O3_CTIMER_CTRL(timer)) & ~segment) | config;
            if (segment == MV_HAL_CTIMER_SEGMENT_LINKED)
            {
                ctrl |= O3_CTIMER_CTRL_LINK;
            }
            hw_write32(O3_CTIMER_CTRL(timer), ctrl);
        }
        const unsigned seg = segIndex(segment);
        // The cache takes the clock source from the configuration just written, after the critical
        // section has ended.
        g_ui8ClkSrc[timer][seg] = clkSrcOf(config, seg);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ctimer_start(uint32_t timer, uint32_t segment)
    {
        if (!validTimer(timer))
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        CriticalSection cs;
        // Clear bits for the segment are dropped and enable bits set in one write, so the segment
        // starts counting from its current value.
        const uint32_t ctrl =
            (hw_read32(O3_CTIMER_CTRL(timer)) & ~(segment & kClearBits)) | (segment & kEnableBits);
        const unsigned seg = segIndex(segment);
        g_ui8ClkSrc[timer][seg] = clkSrcOf(ctrl, seg);
        hw_write32(O3_CTIMER_CTRL(timer), ctrl);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ctimer_stop(uint32_t timer, uint32_t segment)
    {
        if (!validTimer(timer))
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        mv_hal::clearLocked(O3_CTIMER_CTRL(timer), segment & kEnableBits);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ctimer_clear(uint32_t timer, uint32_t segment)
    {
        if (!validTimer(timer))
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        mv_hal::setLocked(O3_CTIMER_CTRL(timer), segment & kClearBits);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ctimer_read(uint32_t timer, uint32_t segment)
    {
        if (!validTimer(timer))
        {
            return 0u;
        }
        const unsigned seg = segIndex(segment);
        if (g_ui8ClkSrc[timer][seg] == kClkSrcUnknown)
        {
            g_ui8ClkSrc[timer][seg] = clkSrcOf(hw_read32(O3_CTIMER_CTRL(timer)), seg);
        }

        // The & 0x1F keeps the index inside the 32-entry table for any cached byte.
        uint32_t mask = g_ui8TmrClkSrcMask[g_ui8ClkSrc[timer][seg] & 0x1Fu];
        uint32_t reading;
        if (mask == 0u)
        {
            reading = hw_read32(g_ui32TMRAddrTbl[timer]);
        }
        else
        {
            // An asynchronous clock may be caught mid-update: two readings that
            // agree above the bits that can ripple are trusted, else the third.
            if (burstActive())
            {
                // In burst mode one more low bit may ripple, so the ignored mask widens by one
                // bit: 0x03 becomes 0x07.
                mask = (mask << 1) | 1u;
            }
            uint32_t values[3];
            mv_hal_triple_read(g_ui32TMRAddrTbl[timer], values);
            // Example with mask 0x01: readings 0x100, 0x101, 0x101 agree above bit 0, so 0x101
            // (the second) is returned.
            reading = ((values[0] & ~mask) == (values[1] & ~mask)) ? values[1] : values[2];
        }

        reading &= segment;
        // Segment B's half is shifted down so its count is returned from bit 0.
        return segment == MV_HAL_CTIMER_SEGMENT_B ? reading >> kSegBShift : reading;
    }

    uint32_t mv_hal_ctimer_period_set(uint32_t timer, uint32_t segment, uint32_t period,
                                      uint32_t onTime)
    {
        if (!validTimer(timer))
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        CriticalSection cs;
        const uint32_t fn = fnOf(hw_read32(O3_CTIMER_CTRL(timer)), segIndex(segment));
        uint32_t compare0 = period;
        uint32_t compare1 = 0u;
        // Pulse modes use two compares: period 1000 and on-time 250 give compare0 = 750 and
        // compare1 = 1000; every other mode writes the period alone with compare1 = 0.
        if (fn == kFnPulseOnce || fn == kFnPulseCont)
        {
            compare0 = period - onTime;
            compare1 = period;
        }

        // The low 16 bits of compare0 go in the low half and compare1 in the high half; bits of
        // compare1 above 16 fall off the top.
        const uint32_t lowHalves = (compare0 & 0xFFFFu) | (compare1 << 16);
        if (segment == MV_HAL_CTIMER_SEGMENT_LINKED)
        {
            hw_write32(O3_CTIMER_CMPRA(timer), lowHalves);
            // Linked timers take the upper halves here: a non-pulse period 0x12345 writes 0x2345
            // to the A register and 0x1 to the B register.
            hw_write32(O3_CTIMER_CMPRB(timer), (compare0 >> 16) | (compare1 & 0xFFFF0000u));
        }
        else if (segment == MV_HAL_CTIMER_SEGMENT_B)
        {
            hw_write32(O3_CTIMER_CMPRB(timer), lowHalves);
        }
        else
        {
            hw_write32(O3_CTIMER_CMPRA(timer), lowHalves);
        }
        return MV_HAL_STATUS_SUCCESS;
    }

    void mv_hal_ctimer_int_enable(uint32_t mask)
    {
        mv_hal::setLocked(O3_CTIMER_INTEN, mask);
    }

    void mv_hal_ctimer_int_clear(uint32_t mask)
    {
        hw_write32(O3_CTIMER_INTCLR, mask);
    }

    uint32_t mv_hal_ctimer_int_status_get(bool enabledOnly)
    {
        // Status and enable are read together without an interrupt between them when only enabled
        // sources are asked for.
        CriticalSection cs;
        uint32_t status = hw_read32(O3_CTIMER_INTSTAT);
        if (enabledOnly)
        {
            status &= hw_read32(O3_CTIMER_INTEN);
        }
        return status;
    }

    void mv_hal_ctimer_int_register(uint32_t mask, mv_hal_ctimer_handler_t handler)
    {
        // Exactly one bit may be set: 0x20 passes, 0 and 0x30 do not.
        const bool oneBit = mask != 0u && (mask & (mask - 1u)) == 0u;
        MV_ASSERT_DEBUG(oneBit, "CTimer interrupt number out of range.");
        if (!oneBit)
        {
            return; // without assertions compiled in: never index outside the table
        }
        // The bit number selects the slot: mask 0x20 has 26 leading zeros, giving slot 5.
        g_mv_hal_ctimer_ppfnHandlers[31u - static_cast<uint32_t>(__builtin_clz(mask))] = handler;
    }

    void mv_hal_ctimer_int_service(uint32_t status)
    {
        // Handles the highest set bit first and clears it from the local copy; bits with no
        // registered handler are skipped. The caller supplies the status and clears the hardware
        // bits itself.
        while (status != 0u)
        {
            const uint32_t slot = 31u - static_cast<uint32_t>(__builtin_clz(status));
            status &= ~(1u << slot);
            if (g_mv_hal_ctimer_ppfnHandlers[slot] != nullptr)
            {
                g_mv_hal_ctimer_ppfnHandlers[slot]();
            }
        }
    }

} // extern "C"
