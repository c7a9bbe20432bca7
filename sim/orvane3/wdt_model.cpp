// Orvane3 watchdog model; see wdt_model.hpp.
#include "sim/orvane3/wdt_model.hpp"

#include <algorithm>

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"
#include "sim/orvane3/reset_model.hpp"

namespace sim::orvane3
{

namespace
{
constexpr uint32_t off(uint32_t address)
{
    return address - O3_WDT_BASE;
}
// The watchdog count is 8 bits and wraps from 255 to 0.
constexpr uint32_t kCountMask = 0xFFu;
// Restart and lock keys are checked in the low byte, and only when the access wrote all of it.
constexpr uint32_t kKeyMask = 0xFFu;

// Interrupt target taken from the CFG field starting at bit 8.
uint32_t intCount(uint32_t cfg)
{
    return (cfg & O3_WDT_CFG_INTVAL_MASK) >> 8;
}
// Reset target taken from the CFG field starting at bit 16.
uint32_t resetCount(uint32_t cfg)
{
    return (cfg & O3_WDT_CFG_RESVAL_MASK) >> 16;
}
} // namespace

Rate WdtModel::clockRate(unsigned select)
{
    switch (select)
    {
        case O3_WDT_CLK_128HZ:
            return hz(128);
        case O3_WDT_CLK_16HZ:
            return hz(16);
        case O3_WDT_CLK_1HZ:
            return hz(1);
        case O3_WDT_CLK_1_16HZ:
            // One tick every 16 seconds.
            return hz(1, 16);
        default:
            return Rate{};
    }
}

WdtModel::WdtModel(Board &board, ResetModel &resetGen)
    : board_(board), resetGen_(resetGen), line_(board, O3_IRQ_WATCHDOG)
{
    // The constructor runs reset() so all state and the interrupt line start from reset values.
    reset();
}

WdtModel::~WdtModel()
{
    board_.clock().cancel(event_);
}

void WdtModel::reset()
{
    board_.clock().cancel(event_);
    event_ = 0;
    storageClear();
    config_ = 0;
    // Only reset() clears the lock.
    locked_ = false;
    value_ = 0;
    anchorTick_ = 0;
    rate_ = Rate{};
    intEnable_ = 0;
    intStatus_ = 0;
    restarts_ = 0;
    injected_.clear();
    updateLine();
}

bool WdtModel::running() const
{
    // The count advances when EN is set and the selected clock is running.
    return (config_ & O3_WDT_CFG_EN) != 0 && rate_.running();
}

uint32_t WdtModel::count() const
{
    if (!running())
    {
        return value_;
    }
    // Elapsed ticks are added and the result masked to 8 bits: value 250 plus 10 ticks reads 4.
    return (value_ + static_cast<uint32_t>(ticksAt(rate_, board_.clock().now()) - anchorTick_)) &
           kCountMask;
}

// Queued words are returned by COUNT reads in order, each once, before live counts are used again.
void WdtModel::injectCounterReads(std::vector<uint32_t> words)
{
    for (uint32_t w : words)
    {
        injected_.push_back(w);
    }
}

void WdtModel::anchor()
{
    // Besides folding in elapsed ticks, anchor() reloads the rate from the CLKSEL field at bit 24,
    // so calling it after a CFG merge applies a new clock.
    value_ = count();
    rate_ = clockRate((config_ & O3_WDT_CFG_CLKSEL_MASK) >> 24);
    anchorTick_ = ticksAt(rate_, board_.clock().now());
}

void WdtModel::restart()
{
    value_ = 0;
    // restarts_ counts every accepted restart key and lock.
    ++restarts_;
    anchor();
    reschedule();
}

void WdtModel::reschedule()
{
    board_.clock().cancel(event_);
    event_ = 0;
    if (!running())
    {
        return;
    }
    uint64_t next = 0;
    const auto consider = [&](bool enabled, uint32_t target)
    {
        if (!enabled)
        {
            return;
        }
        // Distance to a target within the 8-bit count: target 10 with count 250 gives 16.
        const uint64_t d = (target - value_) & kCountMask;
        // A target equal to the count is a full 256 ticks away.
        const uint64_t k = d == 0 ? kCountMask + 1 : d;
        // next stays 0 until an enabled target is considered, then keeps the nearer of the
        // interrupt and reset targets.
        next = next == 0 ? k : std::min(next, k);
    };
    consider((config_ & O3_WDT_CFG_INTEN) != 0, intCount(config_));
    consider((config_ & O3_WDT_CFG_RESEN) != 0, resetCount(config_));
    if (next != 0)
    {
        event_ =
            board_.clock().schedule(timeOfTick(rate_, anchorTick_ + next), [this] { reached(); });
    }
}

void WdtModel::reached()
{
    event_ = 0;
    // Anchoring gives the count at the event, which is compared against both targets.
    anchor();
    if ((config_ & O3_WDT_CFG_INTEN) != 0 && value_ == intCount(config_))
    {
        intStatus_ |= O3_WDT_INT;
        updateLine();
    }
    // The next event is scheduled before the reset request, so it is already in place when
    // ResetModel::watchdogReset runs.
    reschedule();
    if ((config_ & O3_WDT_CFG_RESEN) != 0 && value_ == resetCount(config_) &&
        resetGen_.watchdogResetEnabled())
    {
        resetGen_.watchdogReset();
    }
}

void WdtModel::updateLine()
{
    line_.set((intStatus_ & intEnable_) != 0);
}

uint32_t WdtModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(O3_WDT_CFG):
            return config_;
        case off(O3_WDT_COUNT):
            // Each COUNT read consumes one injected word while any remain.
            if (!injected_.empty())
            {
                const uint32_t w = injected_.front();
                injected_.pop_front();
                return w;
            }
            return count();
        case off(O3_WDT_RSTRT):
        case off(O3_WDT_LOCK):
            // Key registers read as zero.
            return 0;
        case off(O3_WDT_INTEN):
            return intEnable_;
        case off(O3_WDT_INTSTAT):
            return intStatus_;
        default:
            return storageRead(offset);
    }
}

void WdtModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    // Key registers act only on writes covering the whole low byte, so a byte write to another
    // lane cannot restart or lock.
    const bool keyWritten = (lanes & kKeyMask) == kKeyMask;
    switch (offset)
    {
        case off(O3_WDT_CFG):
            // Once locked, CFG writes are ignored until reset().
            if (locked_)
            {
                return;
            }
            // The first anchor keeps counts under the old clock; the second, after the merge,
            // loads the new rate and starts timing from now.
            anchor();
            config_ = merge(config_, value, lanes);
            anchor();
            reschedule();
            return;
        case off(O3_WDT_RSTRT):
            if (keyWritten && (value & kKeyMask) == O3_WDT_RSTRT_KEY)
            {
                restart();
            }
            return;
        case off(O3_WDT_LOCK):
            if (keyWritten && (value & kKeyMask) == O3_WDT_LOCK_KEY)
            {
                // Locking forces the watchdog on, then restarts the count.
                config_ |= O3_WDT_CFG_EN;
                locked_ = true;
                restart();
            }
            return;
        case off(O3_WDT_COUNT):
        case off(O3_WDT_INTSTAT):
            return; // read-only
        case off(O3_WDT_INTEN):
            intEnable_ = merge(intEnable_, value, lanes);
            break;
        case off(O3_WDT_INTCLR):
            // Clearing or setting status only changes the line when the matching enable bit is
            // set.
            intStatus_ &= ~(value & lanes);
            break;
        case off(O3_WDT_INTSET):
            intStatus_ |= value & lanes;
            break;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
    updateLine();
}

} // namespace sim::orvane3
