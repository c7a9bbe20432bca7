// Orvane3 smart-card interface model; see scard_model.hpp.
#include "sim/orvane3/scard_model.hpp"

#include <algorithm>

#include "sim/board.hpp"
#include "sim/orvane3/pwrctrl_model.hpp"

namespace sim::orvane3
{

namespace
{
constexpr uint32_t off(uint32_t address)
{
    return address - O3_SCARD_BASE;
}

// Event bits that stay set until firmware writes 1 to them in SR or SR1; status0 and status1
// compute the other bits live.
constexpr uint32_t kLatched0 = O3_SCARD_SR_RXERR | O3_SCARD_SR_TXERR | O3_SCARD_SR_TXCOMPLETE;
constexpr uint32_t kLatched1 = O3_SCARD_SR1_WAITEXP | O3_SCARD_SR1_SYNCDONE;
// Masks applied to IER and IER1 writes, so only these interrupt enable bits can be stored.
constexpr uint32_t kStatus0Bits = 0x77u;
constexpr uint32_t kStatus1Bits = 0x0Du;
} // namespace

ScardModel::ScardModel(Board &board, PwrctrlModel &pwrctrl)
    : board_(board), pwrctrl_(pwrctrl), line_(board, O3_IRQ_SCARD)
{
    // When the card queues output, kick() can start it on the line as soon as the line is free.
    card_.setOutputListener([this] { kick(); });
}

ScardModel::~ScardModel()
{
    // Line, wait and sync events capture this, so they are cancelled before destruction.
    board_.clock().cancel(lineEvent_);
    board_.clock().cancel(waitEvent_);
    board_.clock().cancel(syncEvent_);
}

void ScardModel::reset()
{
    // Beyond what clearState does on a power loss, a chip reset also drops the sync stall, the
    // counters and the log of sent bytes.
    clearState();
    wasPowered_ = false;
    syncStalled_ = false;
    syncWrites_ = 0;
    lost_ = 0;
    sent_.clear();
    storageClear();
}

bool ScardModel::powered() const
{
    // Powered when any domain that kDeviceEnable maps to reads as on in the power controller's
    // device status.
    return (pwrctrl_.deviceStatus() & PwrctrlModel::domainsFor(kDeviceEnable)) != 0;
}

// The domain's state is looked at when the interface is used: losing power
// since the last look returns everything to reset.
bool ScardModel::checkPower()
{
    // While unpowered, reads return 0 and writes are dropped; state is cleared once, on the first
    // check after power went away.
    if (!powered())
    {
        if (wasPowered_)
        {
            wasPowered_ = false;
            clearState();
        }
        return false;
    }
    wasPowered_ = true;
    return true;
}

void ScardModel::powerEnablesCleared()
{
    const uint32_t domain = PwrctrlModel::domainsFor(kDeviceEnable);
    // Looks at the enables rather than the status, so the state clears as soon as the enables
    // drop, before the power controller settles.
    if ((PwrctrlModel::domainsFor(pwrctrl_.deviceEnable()) & domain) == 0)
    {
        wasPowered_ = false;
        clearState();
    }
}

void ScardModel::clearState()
{
    Clock &clock = board_.clock();
    clock.cancel(lineEvent_);
    clock.cancel(waitEvent_);
    clock.cancel(syncEvent_);
    lineEvent_ = waitEvent_ = syncEvent_ = 0;
    // After zeroing the registers, contactsChanged() tells the card that supply, clock and reset
    // went low, if they were high.
    ier_ = tcr_ = cr_ = bprl_ = bprh_ = cr1_ = 0;
    ier1_ = wtl_ = wth_ = gtr_ = retain_ = clkctrl_ = 0;
    sr_ = sr1_ = 0;
    txFifo_.clear();
    rxFifo_.clear();
    lineBusy_ = false;
    txInFlight_ = false;
    lineFreeAt_ = 0;
    pending_.clear();
    contactsChanged();
    line_.set(false);
}

uint32_t ScardModel::divider() const
{
    // The low 8 bits come from BPRL and the BPRH bits sit above them, e.g. BPRL 0x74 and BPRH 1
    // give 0x174.
    return (bprl_ & 0xFFu) | ((bprh_ & O3_SCARD_BPRH_MASK) << 8);
}

bool ScardModel::lineRunning() const
{
    // Characters move only while the clock is enabled in both CLKCTRL and CR, the supply is on and
    // the divider is nonzero.
    return (clkctrl_ & O3_SCARD_CLKCTRL_EN) != 0 && (cr_ & O3_SCARD_CR_CLOCK) != 0 &&
           (cr_ & O3_SCARD_CR_SUPPLY) != 0 && divider() != 0;
}

Time ScardModel::etus(uint64_t count) const
{
    // One ETU is `divider` cycles of the 3 MHz card clock.
    return (count * divider() * kNsPerSec + O3_SCARD_CARD_CLOCK_HZ - 1) / O3_SCARD_CARD_CLOCK_HZ;
}

// ---- Registers --------------------------------------------------------------

uint32_t ScardModel::status0() const
{
    // Latched event bits plus the live FIFO levels: RXDATA is set at one byte or more and RXHALF
    // at four or more.
    uint32_t s = sr_;
    if (!rxFifo_.empty())
    {
        s |= O3_SCARD_SR_RXDATA;
    }
    if (rxFifo_.size() >= 4)
    {
        s |= O3_SCARD_SR_RXHALF;
    }
    const bool transmit = (tcr_ & O3_SCARD_TCR_TX) != 0;
    // In transmit direction FIFOLVL means the TX FIFO has room; in receive direction it means the
    // RX FIFO holds at least 8 bytes.
    if (transmit ? txFifo_.size() < kTxDepth : rxFifo_.size() >= 8)
    {
        s |= O3_SCARD_SR_FIFOLVL;
    }
    return s;
}

uint32_t ScardModel::status1() const
{
    // TXIDLE is set only when the FIFO is empty and no character is still on the line.
    return sr1_ | (txFifo_.empty() && !txInFlight_ ? O3_SCARD_SR1_TXIDLE : 0u);
}

void ScardModel::update()
{
    // The interrupt stays low unless the last power check found the interface powered.
    line_.set(wasPowered_ && ((status0() & ier_) | (status1() & ier1_)) != 0);
}

uint32_t ScardModel::readWord(uint32_t offset)
{
    if (!checkPower())
    {
        return 0;
    }
    switch (offset)
    {
        case off(O3_SCARD_SR):
            return status0();
        case off(O3_SCARD_IER):
            return ier_;
        case off(O3_SCARD_TCR):
            return tcr_;
        case off(O3_SCARD_CR):
            return cr_;
        case off(O3_SCARD_DR):
        {
            // A read of any width at DR pops a byte; an empty FIFO reads 0 and nothing changes.
            if (rxFifo_.empty())
            {
                return 0;
            }
            const uint8_t byte = rxFifo_.front();
            rxFifo_.pop_front();
            update();
            return byte;
        }
        case off(O3_SCARD_BPRL):
            return bprl_;
        case off(O3_SCARD_BPRH):
            return bprh_;
        case off(O3_SCARD_CR1):
            return cr1_;
        case off(O3_SCARD_SR1):
            return status1();
        case off(O3_SCARD_IER1):
            return ier1_;
        case off(O3_SCARD_WTL):
            return wtl_;
        case off(O3_SCARD_WTH):
            return wth_;
        case off(O3_SCARD_GTR):
            return gtr_;
        case off(O3_SCARD_RETAIN):
            return retain_;
        case off(O3_SCARD_CLKCTRL):
            return clkctrl_;
        default:
            return storageRead(offset);
    }
}

void ScardModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (!checkPower())
    {
        return;
    }
    switch (offset)
    {
        case off(O3_SCARD_SR):
            // Only latched bits can be cleared; the computed level bits ignore the write.
            writeStatus0(value & lanes);
            return;
        case off(O3_SCARD_IER):
            ier_ = merge(ier_, value, lanes) & kStatus0Bits;
            update();
            return;
        case off(O3_SCARD_TCR):
            // TCR, CR and WTL take effect only after the sync latency. The merge uses the
            // register's current value, not the queued one, so a second partial write before sync
            // also restores the old value in lanes it did not write.
            writeSynchronised(offset, merge(tcr_, value, lanes));
            return;
        case off(O3_SCARD_CR):
            writeSynchronised(offset, merge(cr_, value, lanes));
            return;
        case off(O3_SCARD_WTL):
            writeSynchronised(offset, merge(wtl_, value, lanes));
            return;
        case off(O3_SCARD_DR):
            // Only the low lane carries a data byte; writes that miss it are ignored.
            if ((lanes & 0xFFu) != 0)
            {
                writeData(static_cast<uint8_t>(value));
            }
            return;
        case off(O3_SCARD_BPRL):
            bprl_ = merge(bprl_, value, lanes) & 0xFFu;
            // A new baud divider can make the line runnable, so a waiting character may start.
            kick();
            return;
        case off(O3_SCARD_BPRH):
            bprh_ = merge(bprh_, value, lanes) & O3_SCARD_BPRH_MASK;
            kick();
            return;
        case off(O3_SCARD_CR1):
            cr1_ = merge(cr1_, value, lanes);
            return;
        case off(O3_SCARD_SR1):
            writeStatus1(value & lanes);
            return;
        case off(O3_SCARD_IER1):
            ier1_ = merge(ier1_, value, lanes) & kStatus1Bits;
            update();
            return;
        case off(O3_SCARD_WTH):
            wth_ = merge(wth_, value, lanes) & 0xFFu;
            restartWaitCounter();
            return;
        case off(O3_SCARD_GTR):
            gtr_ = merge(gtr_, value, lanes) & 0xFFu;
            return;
        case off(O3_SCARD_RETAIN):
            retain_ = merge(retain_, value, lanes);
            return;
        case off(O3_SCARD_CLKCTRL):
            // Only the two low bits are kept; the clock contact can change with them.
            clkctrl_ = merge(clkctrl_, value, lanes) & 0x3u;
            contactsChanged();
            return;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
}

void ScardModel::writeStatus0(uint32_t bits)
{
    sr_ &= ~(bits & kLatched0);
    update();
}

void ScardModel::writeStatus1(uint32_t bits)
{
    sr1_ &= ~(bits & kLatched1);
    update();
}

void ScardModel::writeSynchronised(uint32_t offset, uint32_t value)
{
    syncWrites_++;
    pending_.push_back({offset, value});
    // One event serves every write queued before it fires. While syncStalled_ is set, no event is
    // scheduled and writes pile up in pending_.
    if (!syncStalled_ && syncEvent_ == 0)
    {
        syncEvent_ = board_.clock().scheduleIn(kSyncLatencyNs,
                                               [this]
                                               {
                                                   syncEvent_ = 0;
                                                   completeSync();
                                               });
    }
}

void ScardModel::completeSync()
{
    // Without power, clearState() has already dropped the queued writes, and SYNCDONE is not set.
    if (!checkPower())
    {
        return;
    }
    // The vector is moved out and the moved-from pending_ is cleared, so writes queued while
    // applying would start a fresh batch.
    const std::vector<Pending> writes = std::move(pending_);
    pending_.clear();
    for (const Pending &p : writes)
    {
        apply(p.offset, p.value);
    }
    sr1_ |= O3_SCARD_SR1_SYNCDONE;
    update();
}

void ScardModel::apply(uint32_t offset, uint32_t value)
{
    switch (offset)
    {
        case off(O3_SCARD_TCR):
            tcr_ = value & 0x7Fu;
            kick();
            break;
        case off(O3_SCARD_CR):
            cr_ = value & 0x7u;
            contactsChanged();
            break;
        // Only TCR, CR and WTL are ever queued, so any other offset here is WTL.
        default: // wait counter, low byte
            wtl_ = value & 0xFFu;
            restartWaitCounter();
            break;
    }
}

void ScardModel::writeData(uint8_t byte)
{
    sr_ &= ~O3_SCARD_SR_TXCOMPLETE;
    // TXCOMPLETE clears on every data write; a byte written into a full FIFO is dropped and
    // counted in lost_.
    if (txFifo_.size() < kTxDepth)
    {
        // The last-character flag is taken from TCR when the byte is written, not when it is sent.
        txFifo_.push_back({byte, (tcr_ & O3_SCARD_TCR_LASTCHAR) != 0});
    }
    else
    {
        lost_++; // written into a full FIFO
    }
    kick();
    update();
}

// ---- The line ---------------------------------------------------------------

void ScardModel::contactsChanged()
{
    const bool supply = (cr_ & O3_SCARD_CR_SUPPLY) != 0;
    const bool clock = (cr_ & O3_SCARD_CR_CLOCK) != 0 && (clkctrl_ & O3_SCARD_CLKCTRL_EN) != 0;
    const bool reset = (cr_ & O3_SCARD_CR_RESET) != 0;
    // The card is told only when a contact actually changes level.
    if (supply != contactSupply_ || clock != contactClock_ || reset != contactReset_)
    {
        contactSupply_ = supply;
        contactClock_ = clock;
        contactReset_ = reset;
        card_.setContacts(supply, clock, reset);
    }
    kick();
}

// Starts the next character when the line is free: the interface's own in
// transmit direction, else the card's.
void ScardModel::kick()
{
    // Only one character is on the line at a time; each completion calls kick() again.
    if (lineBusy_ || !lineRunning())
    {
        return;
    }
    // A character never starts before the previous one ended.
    const Time start = std::max(board_.clock().now(), lineFreeAt_);
    if ((tcr_ & O3_SCARD_TCR_TX) != 0 && !txFifo_.empty())
    {
        const TxByte b = txFifo_.front();
        txFifo_.pop_front();
        lineBusy_ = true;
        txInFlight_ = true;
        // Each character takes kCharEtus plus the guard time in GTR, e.g. GTR 2 means kCharEtus +
        // 2 ETUs after start.
        lineEvent_ = board_.clock().schedule(start + etus(kCharEtus + gtr_),
                                             [this, b]
                                             {
                                                 lineEvent_ = 0;
                                                 txDone(b);
                                             });
        update();
        return;
    }
    // Card output is taken whenever the interface is not sending, even in transmit direction,
    // where rxDone discards it.
    if (card_.hasOutput())
    {
        const SmartCard::Output o = card_.peekOutput();
        card_.popOutput();
        lineBusy_ = true;
        // The card's own gap comes before its character.
        lineEvent_ = board_.clock().schedule(start + etus(o.gapEtus + kCharEtus),
                                             [this, o]
                                             {
                                                 lineEvent_ = 0;
                                                 rxDone(o);
                                             });
    }
}

void ScardModel::txDone(TxByte b)
{
    // The line is freed before the power check, so a later power-up does not find it stuck busy.
    lineBusy_ = false;
    txInFlight_ = false;
    if (!checkPower())
    {
        return;
    }
    lineFreeAt_ = board_.clock().now();
    sent_.push_back({b.byte, b.last});
    // A byte the card refuses sets TXERR but still counts as sent.
    if (!card_.receive(b.byte))
    {
        sr_ |= O3_SCARD_SR_TXERR;
    }
    // TXCOMPLETE is set only when the character marked last leaves with nothing queued behind it.
    if (b.last && txFifo_.empty())
    {
        sr_ |= O3_SCARD_SR_TXCOMPLETE;
    }
    // The wait counter restarts at the end of each character in either direction.
    restartWaitCounter();
    kick();
    update();
}

void ScardModel::rxDone(SmartCard::Output o)
{
    lineBusy_ = false;
    if (!checkPower())
    {
        return;
    }
    lineFreeAt_ = board_.clock().now();
    // In transmit direction card bytes are counted in lost_; corrupt bytes and bytes arriving at a
    // full RX FIFO set RXERR and are dropped.
    if ((tcr_ & O3_SCARD_TCR_TX) != 0)
    {
        lost_++; // the interface was not listening
    }
    else if (o.corrupt || rxFifo_.size() >= kRxDepth)
    {
        sr_ |= O3_SCARD_SR_RXERR;
    }
    else
    {
        rxFifo_.push_back(o.byte);
    }
    restartWaitCounter();
    kick();
    update();
}

void ScardModel::restartWaitCounter()
{
    board_.clock().cancel(waitEvent_);
    waitEvent_ = 0;
    const uint32_t count = waitCount();
    // A zero count or no divider leaves the counter stopped.
    if (count == 0 || divider() == 0)
    {
        return;
    }
    waitEvent_ = board_.clock().scheduleIn(etus(count),
                                           [this]
                                           {
                                               waitEvent_ = 0;
                                               // Expiry while unpowered sets nothing.
                                               if (checkPower())
                                               {
                                                   sr1_ |= O3_SCARD_SR1_WAITEXP;
                                                   update();
                                               }
                                           });
}

} // namespace sim::orvane3
