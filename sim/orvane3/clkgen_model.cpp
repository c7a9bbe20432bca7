// Orvane3 clock generator model; see clkgen_model.hpp.
#include "sim/orvane3/clkgen_model.hpp"

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"
#include "sim/orvane3/mcuctrl_model.hpp"

namespace sim::orvane3
{

namespace
{
// Models the clock generator with fields for the key, clock-control, oscillator-control, status
// and frequency-control registers, and plain storage for other offsets. Clock-control writes take
// effect only while the key register holds the key value, and they select the full or halved core
// clock. Frequency-control writes request burst mode. When the MCU controller grants it, an event
// scheduled burstLatency_ later sets the answer bits. Each change to the effective clock is pushed
// to the CPU model through applyCoreClock.
constexpr uint32_t off(uint32_t address)
{
    return address - O3_CLKGEN_BASE;
}

// These are the hardware's answer bits. writeFreqCtrl keeps firmware from changing them, and only
// the scheduled event does.
constexpr uint32_t kBurstBits = O3_CLKGEN_FREQCTRL_BURST_ACK | O3_CLKGEN_FREQCTRL_BURST_STATUS;
} // namespace

ClkgenModel::ClkgenModel(Board &board, McuctrlModel &mcuctrl) : board_(board), mcuctrl_(mcuctrl)
{
    reset();
}

ClkgenModel::~ClkgenModel()
{
    board_.clock().cancel(burstEvent_);
}

void ClkgenModel::reset()
{
    // A pending burst answer is cancelled so it cannot fire after the reset and set answer bits
    // again.
    board_.clock().cancel(burstEvent_);
    burstEvent_ = 0;
    storageClear();
    key_ = 0;
    cctrl_ = 0;
    octrl_ = 0;
    status_ = 0;
    freq_ = 0;
    refused_ = 0;
    // With cctrl_ and freq_ zeroed, this puts the CPU at kCoreClockHz with a half-rate SysTick.
    applyCoreClock();
}

void ClkgenModel::setXtalFailed(bool failed)
{
    status_ = failed ? (status_ | O3_CLKGEN_STATUS_XTAL_FAILED)
                     : (status_ & ~O3_CLKGEN_STATUS_XTAL_FAILED);
}

void ClkgenModel::setRtcOscillatorStatus(bool rc)
{
    status_ = rc ? (status_ | O3_CLKGEN_STATUS_OMODE) : (status_ & ~O3_CLKGEN_STATUS_OMODE);
}

bool ClkgenModel::burstActive() const
{
    return (freq_ & O3_CLKGEN_FREQCTRL_BURST_STATUS) != 0;
}

uint32_t ClkgenModel::coreClockHz() const
{
    const uint32_t base =
        (cctrl_ & O3_CLKGEN_CCTRL_CORESEL_DIV2) != 0 ? kCoreClockHz / 2 : kCoreClockHz;
    // The halving and the burst doubling combine. With both on, the result is kCoreClockHz again;
    // with burst alone it is twice kCoreClockHz.
    return burstActive() ? base * 2 : base;
}

uint32_t ClkgenModel::hfAdjust() const
{
    return storageRead(off(O3_CLKGEN_HFADJ));
}

void ClkgenModel::applyCoreClock()
{
    board_.cpu().setCoreClockHz(coreClockHz());
    // SysTick's reference clock is half the core clock (24 MHz at 48 MHz).
    board_.cpu().setSystickReferenceHz(coreClockHz() / 2);
}

uint32_t ClkgenModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(O3_CLKGEN_CLKKEY):
            return key_;
        case off(O3_CLKGEN_CCTRL):
            return cctrl_;
        case off(O3_CLKGEN_OCTRL):
            return octrl_;
        case off(O3_CLKGEN_STATUS):
            return status_;
        case off(O3_CLKGEN_FREQCTRL):
            return freq_;
        default:
            return storageRead(offset);
    }
}

void ClkgenModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(O3_CLKGEN_CLKKEY):
            key_ = merge(key_, value, lanes);
            return;
        case off(O3_CLKGEN_CCTRL):
            writeClockControl(value, lanes);
            return;
        case off(O3_CLKGEN_OCTRL):
            octrl_ = merge(octrl_, value, lanes);
            return;
        case off(O3_CLKGEN_STATUS):
            // Status bits change only through setXtalFailed and setRtcOscillatorStatus.
            return; // read-only
        case off(O3_CLKGEN_FREQCTRL):
            writeFreqCtrl(value, lanes);
            return;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
}

// Write-guarded: taken only while the key register holds the key.
void ClkgenModel::writeClockControl(uint32_t value, uint32_t lanes)
{
    if (key_ != O3_CLKGEN_CLKKEY_VALUE)
    {
        // A refused write changes nothing except the refusal count.
        ++refused_;
        return;
    }
    // Only the core-select field survives the merge, so other written bits read back as 0.
    cctrl_ = merge(cctrl_, value, lanes) & O3_CLKGEN_CCTRL_CORESEL_MASK;
    applyCoreClock();
}

// Bit 0 requests burst; acknowledge and status are the hardware's answer.
void ClkgenModel::writeFreqCtrl(uint32_t value, uint32_t lanes)
{
    const bool wasRequested = (freq_ & O3_CLKGEN_FREQCTRL_BURST_REQ) != 0;
    const uint32_t requested = merge(freq_, value, lanes) & O3_CLKGEN_FREQCTRL_BURST_REQ;
    // The answer bits keep their current state and only the request bit takes the written value.
    freq_ = (freq_ & kBurstBits) | requested;
    // If the request level is unchanged, for example writing 1 while a request is already set, any
    // pending answer stays scheduled and nothing new happens.
    if ((requested != 0) == wasRequested)
    {
        return;
    }
    // A change of request level drops the answer still pending from the previous change, so only
    // the latest level is answered.
    board_.clock().cancel(burstEvent_);
    burstEvent_ = 0;
    // An ungranted request stays set in the register, but no event is scheduled and the answer
    // bits do not move.
    if (requested != 0 && !mcuctrl_.burstGranted())
    {
        return; // the clock generator never answers an ungranted request
    }
    // Dropping the request answers 0, which clears both bits. With ackBroken_ set, a request is
    // answered with status but no acknowledge.
    const uint32_t answer = requested == 0 ? 0u
                            : ackBroken_   ? O3_CLKGEN_FREQCTRL_BURST_STATUS
                                           : kBurstBits;
    burstEvent_ = board_.clock().scheduleIn(burstLatency_,
                                            [this, answer]
                                            {
                                                burstEvent_ = 0;
                                                // The answer replaces both bits at once. The doubled
                                                // clock, which depends on the status bit, reaches
                                                // the CPU only at this point, one latency after the
                                                // request.
                                                freq_ = (freq_ & ~kBurstBits) | answer;
                                                applyCoreClock();
                                            });
}

} // namespace sim::orvane3
