/*
 * Implements the timer's register accesses on top of the board clock. COUNT is computed from the
 * virtual time at which the period started, not ticked. A CTRL or LOAD write cancels any pending
 * expiry and schedules a fresh one. Each expiry either schedules the next period or clears enable.
 * The CPU interrupt line is recomputed after every write and expiry.
 */
#include "periodic_timer_model.hpp"

namespace sim
{

uint32_t PeriodicTimerModel::read(uint32_t offset, unsigned size)
{
    uint32_t v = 0;
    // Reads decode by word and subwordExtract picks the bytes asked for, so a byte read at 0x05
    // returns byte 1 of LOAD.
    switch (offset & ~3u)
    {
        case kCtrl:
            v = ctrl_;
            break;
        case kLoad:
            v = load_;
            break;
        case kCount:
            // For example, 2500 µs after the period started this reads 2500. It is not reduced
            // modulo LOAD, and it reads 0 while enable is clear.
            v = (ctrl_ & kCtrlEnable) ? static_cast<uint32_t>((board_.clock().now() - start_) / kNsPerUs) : 0;
            break;
        case kStatus:
            v = status_;
            break;
        default:
            break;
    }
    return subwordExtract(v, offset, size);
}

void PeriodicTimerModel::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (size != 4)
    {
        return; // the block only decodes word accesses
    }
    switch (offset)
    {
        case kCtrl:
            // Only the three defined bits are kept, so reading CTRL never shows undefined bits.
            ctrl_ = value & 7u;
            restart();
            break;
        case kLoad:
            load_ = value;
            restart();
            break;
        case kStatus:
            status_ &= ~value; // write-1-to-clear
            break;
        default:
            break;
    }
    updateIrq();
}

void PeriodicTimerModel::restart()
{
    // The old event is cancelled first, so at most one expiry is pending. An event_ of 0 means
    // none is pending.
    board_.clock().cancel(event_);
    event_ = 0;
    start_ = board_.clock().now();
    // A LOAD of 0 schedules nothing, so the timer never expires even when enabled.
    if ((ctrl_ & kCtrlEnable) && load_ != 0)
    {
        event_ = board_.clock().schedule(start_ + Time{load_} * kNsPerUs, [this] { expire(); });
    }
}

void PeriodicTimerModel::expire()
{
    // The event has already fired, so it is forgotten before any later cancel could name it.
    event_ = 0;
    expiries_++;
    status_ |= kStatusExpired;
    if (ctrl_ & kCtrlPeriodic)
    {
        start_ = board_.clock().now();
        event_ = board_.clock().schedule(start_ + Time{load_} * kNsPerUs, [this] { expire(); });
    }
    else
    {
        // In one-shot mode the timer stops here, and COUNT then reads 0.
        ctrl_ &= ~kCtrlEnable;
    }
    updateIrq();
}

void PeriodicTimerModel::updateIrq()
{
    board_.cpu().setIrqLine(irq_, (status_ & kStatusExpired) && (ctrl_ & kCtrlIrqEnable));
}

} // namespace sim
