// Orvane2 SPI/I2C master model; see iom_model.hpp for what it covers.
#include "sim/orvane2/iom_model.hpp"

#include "orvane2_regs.h"
#include "sim/board.hpp"
#include "sim/orvane2/mcuctrl_model.hpp"
#include "sim/orvane2/pwrctrl_model.hpp"

namespace sim::orvane2
{

namespace
{
// Models one SPI/I2C master. Register writes arrive through writeWord, and a command word starts a
// transfer whose bytes then shift one at a time on clock events until its length runs out.
// startNextByte picks the next byte (the offset byte first, then FIFO data or read fill) or
// stalls. scheduleShift and shiftEvent time its bits from an anchor time and bit, and retime moves
// that anchor when the clock word or the data-out watcher changes. completeByte swaps the byte
// with the attached slave and loops back. Transmit and receive share one FIFO store unless full
// duplex splits it, and updateLine drives the interrupt from status and enable.
constexpr const char *kNames[ORVANE2_IOM_COUNT] = {"IOM0", "IOM1", "IOM2", "IOM3", "IOM4", "IOM5"};
// Every word offset below this one is the FIFO port: a write pushes bytes and a read pops up to
// four.
constexpr uint32_t kFifoWindow = 0x100u;
constexpr uint8_t kReadFill = 0x00u;    // what the master sends while it reads
constexpr uint8_t kNoSlaveByte = 0xFFu; // an undriven data-in line
} // namespace

// reset() clears all state, so a new model starts idle with its interrupt line low.
IomModel::IomModel(Board &board, unsigned index, PwrctrlModel &pwrctrl, const McuctrlModel &mcuctrl)
    : board_(board), index_(index), irq_(ORVANE2_IRQ_IOMSTR(index)), pwrctrl_(pwrctrl),
      mcuctrl_(mcuctrl)
{
    reset();
}

IomModel::~IomModel()
{
    // Cancels a pending shift event, whose callback holds this object and would otherwise run
    // after it is gone.
    board_.clock().cancel(event_);
}

const char *IomModel::name() const
{
    // An index at or past ORVANE2_IOM_COUNT gets the plain name rather than reading past kNames.
    return index_ < ORVANE2_IOM_COUNT ? kNames[index_] : "IOM";
}

void IomModel::reset()
{
    // Cancelling first stops a byte in flight from completing into the cleared state.
    board_.clock().cancel(event_);
    event_ = 0;
    fifothr_ = clkcfg_ = cmd_ = cfg_ = inten_ = status_ = 0;
    tx_.clear();
    rx_.clear();
    active_ = read_ = fullDuplex_ = offsetPending_ = false;
    offsetByte_ = 0;
    dataLeft_ = 0;
    stalled_ = stallHook_ = false;
    failBits_ = 0;
    shifting_ = false;
    byteOut_ = 0;
    bitPos_ = target_ = anchorBit_ = 0;
    anchorTime_ = 0;
    started_ = ignored_ = rxOverruns_ = txOverflows_ = underflows_ = 0;
    writes_.clear();
    storageClear();
    // Sends the low level to the watcher only if the line was high, because setMosi reports
    // changes only.
    setMosi(false);
    line_ = false;
    board_.cpu().setIrqLine(irq_, false);
}

void IomModel::setDataOutSink(std::function<void(bool)> sink)
{
    // A new watcher hears the current level at once, so it does not have to wait for the next
    // change.
    dataOut_ = std::move(sink);
    if (dataOut_)
    {
        dataOut_(mosi_);
    }
    // A byte already shifting is re-timed so that its level changes are seen.
    if (shifting_ && divisor() != 0)
    {
        // Bits already shifted keep their time, and the rest are rescheduled per level change now
        // that a watcher exists; with no clock the byte stays paused.
        retime();
        scheduleShift();
    }
}

bool IomModel::powered() const
{
    return pwrctrl_.peripheralPowered(ORVANE2_PWRCTRL_DEV_IOM(index_));
}

bool IomModel::enabled() const
{
    return (cfg_ & ORVANE2_IOM_CFG_IFCEN) != 0;
}

double IomModel::clockRateHz(uint32_t clockWord)
{
    // Works on any clock word, not just the stored one, so callers can price a setting before
    // writing it. Select 0 means no clock and gives 0 Hz.
    const uint32_t select =
        (clockWord & ORVANE2_IOM_CLKCFG_FSEL_MASK) >> ORVANE2_IOM_CLKCFG_FSEL_SHIFT;
    if (select == 0)
    {
        return 0.0;
    }
    const uint32_t total =
        (clockWord & ORVANE2_IOM_CLKCFG_TOTPER_MASK) >> ORVANE2_IOM_CLKCFG_TOTPER_SHIFT;
    // Same product as divisor(): for example select 3, DIV3 set and DIVEN with total 4 give 4 x 3
    // x 5 = 60.
    const double divisor = double(1u << (select - 1)) *
                           ((clockWord & ORVANE2_IOM_CLKCFG_DIV3) ? 3 : 1) *
                           ((clockWord & ORVANE2_IOM_CLKCFG_DIVEN) ? total + 1 : 1);
    return ORVANE2_IOM_CLK_SOURCE_HZ / divisor;
}

// ---- Test hooks -----------------------------------------------------------

void IomModel::raiseStatus(uint32_t bits)
{
    // A test can raise any status bit without a transfer, and the line follows at once.
    status_ |= bits;
    updateLine();
}

void IomModel::stallTransfers(bool stall)
{
    // Releasing the hook restarts only a transfer that actually stalled; a running byte is left
    // alone.
    stallHook_ = stall;
    if (!stall && stalled_)
    {
        startNextByte();
    }
}

void IomModel::preloadRx(const std::vector<uint8_t> &bytes)
{
    for (uint8_t b : bytes)
    {
        // Preloaded bytes obey the same room limit as received ones but never set the threshold
        // status bit.
        if (rxRoom() == 0)
        {
            rxOverruns_++;
            continue;
        }
        rx_.push_back(b);
    }
}

// ---- FIFO -------------------------------------------------------------------

size_t IomModel::capacity() const
{
    // Full duplex gives each direction the split size; otherwise the two directions share the
    // whole store.
    return (cfg_ & ORVANE2_IOM_CFG_FULLDUP) ? ORVANE2_IOM_FIFO_SPLIT_SIZE : ORVANE2_IOM_FIFO_SIZE;
}

size_t IomModel::txRoom() const
{
    // In shared mode a byte waiting in either direction uses up transmit room.
    const size_t used = (cfg_ & ORVANE2_IOM_CFG_FULLDUP) ? tx_.size() : tx_.size() + rx_.size();
    return used < capacity() ? capacity() - used : 0;
}

size_t IomModel::rxRoom() const
{
    const size_t used = (cfg_ & ORVANE2_IOM_CFG_FULLDUP) ? rx_.size() : tx_.size() + rx_.size();
    return used < capacity() ? capacity() - used : 0;
}

uint32_t IomModel::fillRegister() const
{
    // The fill count reports transmit bytes only in full duplex and both directions combined
    // otherwise.
    const size_t fill = (cfg_ & ORVANE2_IOM_CFG_FULLDUP) ? tx_.size() : tx_.size() + rx_.size();
    return static_cast<uint32_t>(fill) & ORVANE2_IOM_FIFOPTR_FILL_MASK;
}

void IomModel::writeFifo(uint32_t value, uint32_t lanes)
{
    for (unsigned i = 0; i < 4; i++)
    {
        // Only byte lanes the write enables are pushed, lowest lane first, so a byte store adds
        // one byte.
        if (((lanes >> (8 * i)) & 0xFFu) == 0)
        {
            continue;
        }
        // Bytes that find no room are counted and dropped, while later lanes of the same word are
        // still tried.
        if (txRoom() == 0)
        {
            txOverflows_++;
            continue;
        }
        tx_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // New data can unblock a write that stalled on an empty FIFO.
    if (stalled_)
    {
        startNextByte();
    }
}

uint32_t IomModel::readFifo()
{
    uint32_t word = 0;
    for (unsigned i = 0; i < 4; i++)
    {
        // Missing bytes leave zero in their lanes and are counted, so an empty FIFO reads as 0.
        if (rx_.empty())
        {
            underflows_++;
            continue;
        }
        word |= uint32_t{rx_.front()} << (8 * i);
        rx_.pop_front();
    }
    // Freed room can unblock a read that stalled with a full receive FIFO.
    if (stalled_)
    {
        startNextByte();
    }
    return word;
}

void IomModel::pushRx(uint8_t byte)
{
    if (rxRoom() == 0)
    {
        rxOverruns_++;
        return;
    }
    rx_.push_back(byte);
    // With a read threshold of 0, every pushed byte sets the threshold bit. The line is updated
    // later by the caller (completeByte).
    const uint32_t readThreshold = fifothr_ & ORVANE2_IOM_FIFOTHR_READ_MASK;
    if (rx_.size() >= readThreshold)
    {
        status_ |= ORVANE2_IOM_INT_THR;
    }
}

// ---- Timing -----------------------------------------------------------------

uint32_t IomModel::bitsPerByte() const
{
    // An I2C byte takes nine bit times, the ninth being the acknowledge slot.
    return (cfg_ & ORVANE2_IOM_CFG_IFCSEL_SPI) ? 8u : 9u;
}

uint64_t IomModel::divisor() const
{
    const uint32_t select =
        (clkcfg_ & ORVANE2_IOM_CLKCFG_FSEL_MASK) >> ORVANE2_IOM_CLKCFG_FSEL_SHIFT;
    if (select == 0)
    {
        return 0;
    }
    const uint64_t total =
        (clkcfg_ & ORVANE2_IOM_CLKCFG_TOTPER_MASK) >> ORVANE2_IOM_CLKCFG_TOTPER_SHIFT;
    // With select 0 the divisor is 0, and callers treat that as no clock: new bytes stall and
    // shifting bytes pause.
    return (uint64_t{1} << (select - 1)) * ((clkcfg_ & ORVANE2_IOM_CLKCFG_DIV3) ? 3u : 1u) *
           ((clkcfg_ & ORVANE2_IOM_CLKCFG_DIVEN) ? total + 1 : 1u);
}

Time IomModel::bitsToNs(uint64_t bits) const
{
    // One 48 MHz period is 125/6 ns.
    const uint64_t num = bits * divisor() * 125u;
    // Adding 5 before dividing by 6 rounds up: one bit at divisor 1 is 125/6 = 20.83 ns and
    // becomes 21 ns.
    return (num + 5u) / 6u;
}

// In I2C mode bit 8 repeats the level of bit 7, the byte's least significant bit.
bool IomModel::bitOf(uint32_t bit) const
{
    // MSB first; the I2C acknowledge slot keeps the last data level.
    return bit < 8 ? ((byteOut_ >> (7 - bit)) & 1u) != 0 : (byteOut_ & 1u) != 0;
}

void IomModel::setMosi(bool level)
{
    // Watchers see level changes only, never repeats.
    if (level == mosi_)
    {
        return;
    }
    mosi_ = level;
    if (dataOut_)
    {
        dataOut_(level);
    }
}

// ---- Transfers --------------------------------------------------------------

void IomModel::writeCommand(uint32_t value)
{
    cmd_ = value;
    // A command written while the interface is disabled or busy is kept for read-back but starts
    // nothing.
    if (!enabled() || active_)
    {
        ignored_++;
        return;
    }
    // The length is split across two fields, with the high field forming bits 8 and up.
    const uint32_t length =
        (value & ORVANE2_IOM_CMD_LEN_LOW_MASK) |
        (((value & ORVANE2_IOM_CMD_LEN_HIGH_MASK) >> ORVANE2_IOM_CMD_LEN_HIGH_SHIFT) << 8);
    read_ = (value & ORVANE2_IOM_CMD_READ) != 0;
    // Unless the command opts out, an offset byte goes out before any data and is not counted in
    // the length.
    offsetPending_ = (value & ORVANE2_IOM_CMD_NO_OFFSET) == 0;
    offsetByte_ =
        static_cast<uint8_t>((value & ORVANE2_IOM_CMD_OFFSET_MASK) >> ORVANE2_IOM_CMD_OFFSET_SHIFT);
    const uint32_t revision = mcuctrl_.config().chipRevision & ORVANE2_CHIPREV_MASK;
    // Full duplex applies only to writes, with the configuration bit set, on the B2 chip revision.
    fullDuplex_ = !read_ && (cfg_ & ORVANE2_IOM_CFG_FULLDUP) && revision == ORVANE2_CHIPREV_B2;
    dataLeft_ = length;
    active_ = true;
    started_++;
    if (slave_ != nullptr)
    {
        slave_->select((value & ORVANE2_IOM_CMD_CHSEL_MASK) >> ORVANE2_IOM_CMD_CHSEL_SHIFT);
    }
    // A zero-length command with no offset byte finishes at once here.
    startNextByte();
}

void IomModel::startNextByte()
{
    // The stall flag is always cleared and then set again if the same obstacle remains, so every
    // caller can simply retry.
    stalled_ = false;
    if (!active_ || shifting_)
    {
        return;
    }
    // The command ends only when both the offset byte and every data byte are done.
    if (!offsetPending_ && dataLeft_ == 0)
    {
        finishCommand();
        return;
    }
    // Stalling here, before a byte is taken, leaves the FIFOs untouched until the transfer can go
    // on.
    if (stallHook_ || divisor() == 0)
    {
        stalled_ = true;
        return;
    }
    uint8_t out = kReadFill;
    if (offsetPending_)
    {
        out = offsetByte_;
    }
    else if (!read_)
    {
        if (tx_.empty())
        {
            stalled_ = true;
            return;
        }
        out = tx_.front();
        tx_.pop_front();
        // The threshold bit is set once transmit data falls to the write threshold after a byte is
        // taken, so software can refill.
        const uint32_t writeThreshold =
            (fifothr_ & ORVANE2_IOM_FIFOTHR_WRITE_MASK) >> ORVANE2_IOM_FIFOTHR_WRITE_SHIFT;
        if (tx_.size() <= writeThreshold)
        {
            status_ |= ORVANE2_IOM_INT_THR;
            updateLine();
        }
    }
    else if (rxRoom() == 0)
    {
        // A read waits for receive room rather than losing the byte it would clock in.
        stalled_ = true;
        return;
    }
    shifting_ = true;
    byteOut_ = out;
    bitPos_ = 0;
    // The anchor records when bit 0 started; bit times are counted from it until retime moves it.
    anchorTime_ = board_.clock().now();
    anchorBit_ = 0;
    // The line takes the first bit's level as the byte starts, before any event fires.
    setMosi(bitOf(0));
    scheduleShift();
}

void IomModel::scheduleShift()
{
    // Next point of interest: a change of the data-out level (only while
    // someone watches the line), else the end of the byte.
    const uint32_t end = bitsPerByte();
    // Example: byte 0xF0 on SPI with a watcher targets bit 4, where the level falls, and then bit
    // 8. Without a watcher it goes straight to 8, one event per byte.
    target_ = end;
    if (dataOut_)
    {
        for (uint32_t bit = bitPos_ + 1; bit < end; bit++)
        {
            if (bitOf(bit) != bitOf(bit - 1))
            {
                target_ = bit;
                break;
            }
        }
    }
    // Taking the smaller value keeps the unsigned span from wrapping; when the anchor is not below
    // the target, the event falls at the anchor time.
    const uint32_t from = anchorBit_ < target_ ? anchorBit_ : target_;
    event_ =
        board_.clock().schedule(anchorTime_ + bitsToNs(target_ - from), [this] { shiftEvent(); });
}

void IomModel::shiftEvent()
{
    // Cleared first so that a later cancel or retime does not act on an event that has already
    // fired.
    event_ = 0;
    bitPos_ = target_;
    // An intermediate target only changes the line; reaching bitsPerByte means the whole byte is
    // done.
    if (bitPos_ < bitsPerByte())
    {
        setMosi(bitOf(bitPos_));
        scheduleShift();
        return;
    }
    completeByte();
}

void IomModel::retime()
{
    // Bits already shifted at the rate in force stay done; the byte's timing
    // counts from here on. A byte paused without a clock has not moved.
    board_.clock().cancel(event_);
    event_ = 0;
    const Time now = board_.clock().now();
    if (divisor() != 0)
    {
        uint32_t done = anchorBit_;
        // Example: anchor bit 0, target 8, 1000 ns per bit and now 2500 ns after the anchor give
        // done = 2. This must run before clkcfg_ changes, because bitsToNs uses the old divisor.
        while (done + 1 < target_ && anchorTime_ + bitsToNs(done + 1 - anchorBit_) <= now)
        {
            done++;
        }
        // The anchor never moves behind a bit whose event has already fired.
        anchorBit_ = done > bitPos_ ? done : bitPos_;
    }
    anchorTime_ = now;
}

void IomModel::writeClock(uint32_t value)
{
    // With no byte in flight the word just takes effect, and it may start a transfer that waited
    // for a clock.
    if (!shifting_)
    {
        clkcfg_ = value;
        if (stalled_)
        {
            startNextByte();
        }
        return;
    }
    // Bits done at the old rate keep their time, and the rest take the new one.
    retime();
    clkcfg_ = value;
    // Without a clock the byte waits; a later clock word resumes it.
    if (divisor() != 0)
    {
        scheduleShift();
    }
}

void IomModel::completeByte()
{
    shifting_ = false;
    // With no slave attached the master reads the undriven level 0xFF.
    const uint8_t in = slave_ != nullptr ? slave_->exchange(byteOut_) : kNoSlaveByte;
    if (offsetPending_)
    {
        offsetPending_ = false; // the answer to the offset byte is not kept
    }
    else
    {
        // Only data bytes count against the length; the offset byte was already cleared above.
        dataLeft_--;
        if (read_ || fullDuplex_)
        {
            pushRx(in);
        }
    }
    updateLine();
    startNextByte();
}

void IomModel::finishCommand()
{
    active_ = false;
    // Leftover transmit bytes, such as padding from a part-used last word, do not carry over into
    // the next command.
    tx_.clear(); // padding of the last partial word
    // Any pending failure bits are reported together with command completion and then reset.
    status_ |= ORVANE2_IOM_INT_CMDCMP | failBits_;
    failBits_ = 0;
    if (slave_ != nullptr)
    {
        slave_->deselect();
    }
    updateLine();
}

// ---- Registers --------------------------------------------------------------

void IomModel::updateLine()
{
    // The line is the OR of status bits that are enabled, and the CPU is told only when that
    // changes.
    const bool line = (status_ & inten_) != 0;
    if (line != line_)
    {
        line_ = line;
        board_.cpu().setIrqLine(irq_, line);
    }
}

void IomModel::writeInterruptClear(uint32_t bits)
{
    status_ &= ~bits;
    updateLine();
}

uint32_t IomModel::readWord(uint32_t offset)
{
    if (!powered())
    {
        return 0;
    }
    // Reads below the window pop the receive FIFO, whatever the exact offset.
    if (offset < kFifoWindow)
    {
        return readFifo();
    }
    switch (offset)
    {
        case ORVANE2_IOM_FIFOPTR:
            return fillRegister();
        case ORVANE2_IOM_FIFOTHR:
            return fifothr_;
        case ORVANE2_IOM_CLKCFG:
            return clkcfg_;
        case ORVANE2_IOM_CMD:
            return cmd_;
        case ORVANE2_IOM_CFG:
            return cfg_;
        case ORVANE2_IOM_INTEN:
            return inten_;
        case ORVANE2_IOM_INTSTAT:
            return status_;
        case ORVANE2_IOM_INTCLR:
            // The clear register always reads 0; its effect exists only on write.
            return 0;
        default:
            return storageRead(offset);
    }
}

void IomModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (!powered())
    {
        return;
    }
    // FIFO writes return here, so they never appear in the writes_ log.
    if (offset < kFifoWindow)
    {
        writeFifo(value, lanes);
        return;
    }
    switch (offset)
    {
        case ORVANE2_IOM_FIFOPTR:
            break; // read-only
        case ORVANE2_IOM_FIFOTHR:
            fifothr_ = merge(fifothr_, value, lanes);
            break;
        case ORVANE2_IOM_CLKCFG:
            writeClock(merge(clkcfg_, value, lanes));
            break;
        case ORVANE2_IOM_CMD:
            writeCommand(merge(cmd_, value, lanes));
            break;
        case ORVANE2_IOM_CFG:
            cfg_ = merge(cfg_, value, lanes);
            break;
        case ORVANE2_IOM_INTEN:
            inten_ = merge(inten_, value, lanes);
            updateLine();
            break;
        case ORVANE2_IOM_INTSTAT:
            break; // set by the hardware only
        case ORVANE2_IOM_INTCLR:
            // Only bits in enabled byte lanes are cleared.
            writeInterruptClear(value & lanes);
            break;
        default:
            storageWrite(offset, value, lanes);
            break;
    }
    // Logs every powered register write outside the FIFO window, masked to its enabled lanes,
    // including writes to read-only registers.
    writes_.push_back({offset, value & lanes});
}

} // namespace sim::orvane2
