// BLE interface block model: registers, FIFOs and transfers, power, the
// request line and the interrupt. The core behind it (ROM patch session,
// register map, patched code on the engine) is in ble_core.cpp; what is
// modelled and approximated is listed in ble_model.hpp.
#include "sim/orvane3/ble_model.hpp"

#include <algorithm>
#include <cstdio>

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"
#include "sim/orvane3/mcuctrl_model.hpp"
#include "sim/orvane3/pwrctrl_model.hpp"

namespace sim::orvane3
{

namespace
{
// Register offsets from O3_BLEIF_BASE.
constexpr uint32_t reg(uint32_t address)
{
    // Turns an absolute register address into an offset from the block base, so the switch cases
    // below match the offsets that readWord and writeWord receive.
    return address - O3_BLEIF_BASE;
}
constexpr uint32_t kFifoPtr = reg(O3_BLEIF_FIFOPTR);
constexpr uint32_t kFifoThr = reg(O3_BLEIF_FIFOTHR);
constexpr uint32_t kFifoPop = reg(O3_BLEIF_FIFOPOP);
constexpr uint32_t kFifoPush = reg(O3_BLEIF_FIFOPUSH);
constexpr uint32_t kFifoCtrl = reg(O3_BLEIF_FIFOCTRL);
constexpr uint32_t kClkCfg = reg(O3_BLEIF_CLKCFG);
constexpr uint32_t kCmd = reg(O3_BLEIF_CMD);
constexpr uint32_t kOffsetHi = reg(O3_BLEIF_OFFSETHI);
constexpr uint32_t kIntEn = reg(O3_BLEIF_INTEN);
constexpr uint32_t kIntStat = reg(O3_BLEIF_INTSTAT);
constexpr uint32_t kIntClr = reg(O3_BLEIF_INTCLR);
constexpr uint32_t kBleCfg = reg(O3_BLEIF_BLECFG);
constexpr uint32_t kPwrCmd = reg(O3_BLEIF_PWRCMD);
constexpr uint32_t kBStatus = reg(O3_BLEIF_BSTATUS);
constexpr uint32_t kWake = reg(O3_BLEIF_WAKE);

// Value put into the power-state field of BSTATUS (bits from 8 up) while the core is still
// powering up.
constexpr uint32_t kPowerStateHeld = 1;
} // namespace

// Information block 1: the words the test set, read-only to the firmware.
class BleModel::Info1Face final : public Model
{
  public:
    // Keeps a reference to the owning BleModel, so the face reads the live info1Words_ and must
    // not outlive it.
    explicit Info1Face(BleModel &ble) : ble_(ble) {}
    const char *name() const override { return "orvane3.info1"; }
    uint32_t read(uint32_t offset, unsigned size) override
    {
        // Word index 0 to 3 returns the stored words. Any higher offset returns kInfo1Erased, and
        // subwordExtract picks the addressed byte or halfword out of it.
        const uint32_t index = offset / 4u;
        const uint32_t word = index < 4 ? ble_.info1Words_[index] : kInfo1Erased;
        return subwordExtract(word, offset & 3u, size);
    }
    // Writes are ignored. Only setInfo1Word changes these words.
    void write(uint32_t, uint32_t, unsigned) override {}

  private:
    BleModel &ble_;
};

// The model owns its radio medium, seeded from the controller config, and air_ points at it. Bytes
// decoded by h4_ go to fromHost. self_ is the shared handle that scheduled callbacks hold weakly.
BleModel::BleModel(Board &board, PwrctrlModel &pwrctrl, McuctrlModel &mcuctrl,
                   const BleCoreConfig &config)
    : board_(board), pwrctrl_(pwrctrl), mcuctrl_(mcuctrl), cfg_(config),
      ownMedium_(std::make_unique<radio::Medium>(board.clock(), config.controller.seed)),
      air_(ownMedium_.get()),
      h4_([this](uint8_t type, const std::vector<uint8_t> &packet) { fromHost(type, packet); }),
      irq_(board, kIrq), info1_(std::make_unique<Info1Face>(*this)),
      self_(std::make_shared<BleModel *>(this))
{
    controller_ = std::make_unique<controller::Controller>(*air_, cfg_.controller);
    controller_->setHostSink([this](uint8_t type, const std::vector<uint8_t> &packet)
                             { toHost(type, packet); });
    // Vendor command 0xFC32 takes exactly six parameter bytes and copies them in the order given
    // into the controller's public address. Any other length gets an invalid-parameters Command
    // Complete and leaves the address unchanged.
    controller_->addVendorCommand(
        0xFC32,
        [](controller::Controller &c, uint16_t opcode, std::span<const uint8_t> params)
        {
            if (params.size() != 6)
            {
                c.sendCommandComplete(opcode,
                                      std::vector<uint8_t>{controller::status::kInvalidParams});
                return;
            }
            controller::BdAddr addr{};
            std::copy(params.begin(), params.end(), addr.begin());
            c.setPublicAddress(addr);
            c.sendCommandComplete(opcode, std::vector<uint8_t>{controller::status::kSuccess});
        });
    // Starts the core in its reset state. state_ keeps its initial value until followPower sees
    // the power domain and PWRCMD on.
    resetCore();
}

BleModel::~BleModel()
{
    // The external link is dropped before the session that owns it, then every pending event is
    // cancelled before the controller goes away.
    external_ = nullptr;
    session_.reset();
    Clock &clock = board_.clock();
    for (EventId id : {moveEvent_, powerEvent_, busyEvent_, wakeEvent_})
    {
        clock.cancel(id);
    }
    controller_.reset();
}

Model &BleModel::info1Face()
{
    return *info1_;
}

void BleModel::setInfo1Word(unsigned index, uint32_t value)
{
    // Indexes of 4 and above are ignored, which matches the four words that Info1Face serves.
    if (index < 4)
    {
        info1Words_[index] = value;
    }
}

void BleModel::setSnoop(controller::BtsnoopWriter *snoop)
{
    snoop_ = snoop;
    controller_->setSnoop(snoop);
}

bool BleModel::useExternalController(const std::string &socketPath, std::string &error)
{
    // On failure only error is set and the model keeps its built-in controller.
    auto session = std::make_unique<hci_link::SimControllerSession>(board_.clock());
    hci_link::HciLink *link = session->connect(socketPath);
    if (link == nullptr)
    {
        error = session->error();
        return false;
    }
    link->setReceiver(
        [this](uint8_t type, const std::vector<uint8_t> &packet)
        {
            // Packets from the external controller are dropped unless the core is Patched and not
            // silenced. Nothing is queued for the host while the core runs ROM code or is off.
            if (silent_ || state_ != CoreState::Patched)
            {
                return;
            }
            if (snoop_ != nullptr)
            {
                // The true argument marks the packet as going towards the host in the snoop log.
                snoop_->record(board_.clock().now(), type, true, packet.data(), packet.size());
            }
            queuePacket(type, packet, false);
        });
    session_ = std::move(session);
    external_ = link;
    return true;
}

// Each EventId slot holds at most one event: scheduling cancels whatever the slot held before.
void BleModel::schedule(Time delay, void (BleModel::*fn)(), EventId *id)
{
    Clock &clock = board_.clock();
    clock.cancel(*id);
    // Callbacks hold only a weak reference to self_. After the model is destroyed, self_ is gone,
    // lock fails, and the callback does nothing.
    std::weak_ptr<BleModel *> weak = self_;
    *id = clock.scheduleIn(delay,
                           [weak, fn]
                           {
                               if (auto self = weak.lock())
                               {
                                   ((*self)->*fn)();
                               }
                           });
}

void BleModel::reset()
{
    // powerOff runs first so the core and FIFOs are cleared. The registers, intstat_ included, are
    // then zeroed and the interrupt line re-evaluated.
    powerOff();
    fifoThr_ = fifoCtrl_ = clkCfg_ = cmd_ = offsetHi_ = 0;
    inten_ = intstat_ = bleCfg_ = pwrCmd_ = wake_ = 0;
    updateIrq();
}

// ---- Power -------------------------------------------------------------------

bool BleModel::domainOn() const
{
    return (pwrctrl_.deviceStatus() & O3_PWRCTRL_DEVPWRSTATUS_BLE) != 0;
}

// The power switch is not an event of this model: the core follows it at
// its own next access or event.
void BleModel::followPower()
{
    // The core runs only while the power controller reports the BLE domain on and PWRCMD has its
    // ON bit set. Losing either one powers it off on the next access or event.
    const bool want = domainOn() && (pwrCmd_ & O3_BLEIF_PWRCMD_ON) != 0;
    if (!want && state_ != CoreState::Off)
    {
        powerOff();
    }
    else if (want && state_ == CoreState::Off)
    {
        state_ = CoreState::PoweringUp;
        // Power-up takes cfg_.powerUpTime and then continues in poweredUp. The state stays
        // PoweringUp until then.
        schedule(cfg_.powerUpTime, &BleModel::poweredUp, &powerEvent_);
    }
}

void BleModel::powerOff()
{
    Clock &clock = board_.clock();
    // All four event slots are cancelled and zeroed, so no move, power, busy or wake callback
    // survives a power loss.
    for (EventId *id : {&moveEvent_, &powerEvent_, &busyEvent_, &wakeEvent_})
    {
        clock.cancel(*id);
        *id = 0;
    }
    state_ = CoreState::Off;
    resetCore();
    xfer_ = Transfer{};
    wrFifo_.clear();
    rdFifo_.clear();
    // With state_ Off, updateRequest drops request_ without raising a status bit.
    updateRequest();
}

void BleModel::poweredUp()
{
    // followPower runs first, so power lost during the power-up delay wins. With holdPower_ set
    // the core stays in PoweringUp and no further event is scheduled.
    followPower();
    if (state_ != CoreState::PoweringUp || holdPower_)
    {
        return;
    }
    powerUps_++;
    // badClockBoots_ counts how many more power-ups get badClockNow_. Each of those power-ups uses
    // up one count.
    badClockNow_ = badClockBoots_ > 0;
    if (badClockNow_)
    {
        badClockBoots_--;
    }
    state_ = CoreState::RomBooting;
    // snprintf truncates the log line to 47 characters if it would be longer.
    char line[48];
    std::snprintf(line, sizeof(line), "power-up %u, revision 0x%02X", powerUps_,
                  mcuctrl_.revision());
    log(line);
    schedule(cfg_.romBootTime, &BleModel::romReady, &powerEvent_);
}

void BleModel::romReady()
{
    followPower();
    if (state_ == CoreState::RomBooting)
    {
        state_ = CoreState::Rom;
    }
}

// ---- Registers ---------------------------------------------------------------

uint32_t BleModel::readWord(uint32_t offset)
{
    followPower();
    switch (offset)
    {
        case kFifoPtr:
            // The write field reports free bytes, the FIFO size minus 4 per queued word. The read
            // field reports 4 bytes per word held. For example, three queued write words leave
            // kFifoBytes minus 12.
            return (static_cast<uint32_t>(kFifoBytes - 4 * wrFifo_.size())
                    << O3_BLEIF_FIFOPTR_WRFREE_SHIFT) |
                   (static_cast<uint32_t>(4 * rdFifo_.size()) << O3_BLEIF_FIFOPTR_RDCOUNT_SHIFT);
        case kFifoThr:
            return fifoThr_;
        case kFifoPop:
            // Reading FIFOPOP only peeks at the front word and returns 0 when empty. A write to
            // FIFOPOP removes the word.
            return rdFifo_.empty() ? 0 : rdFifo_.front();
        case kFifoCtrl:
            return fifoCtrl_;
        case kClkCfg:
            return clkCfg_;
        case kCmd:
            return cmd_;
        case kOffsetHi:
            return offsetHi_;
        case kIntEn:
            return inten_;
        case kIntStat:
            return intstat_;
        case kBleCfg:
            return bleCfg_;
        case kPwrCmd:
            return pwrCmd_;
        case kBStatus:
        {
            // In Rom, SPISTATUS is set while the core is not busy. In Patched it is set while
            // busy, and in Restarting it is always set. BLEIRQ mirrors the request line.
            uint32_t v = 0;
            switch (state_)
            {
                case CoreState::Off:
                    break;
                case CoreState::PoweringUp:
                    v |= kPowerStateHeld << 8;
                    break;
                case CoreState::RomBooting:
                    v |= O3_BLEIF_PWRST_POWERED << 8;
                    break;
                case CoreState::Rom:
                    v |= (O3_BLEIF_PWRST_POWERED << 8) | (busy_ ? 0 : O3_BLEIF_BSTATUS_SPISTATUS);
                    break;
                case CoreState::Restarting:
                    v |= (O3_BLEIF_PWRST_POWERED << 8) | O3_BLEIF_BSTATUS_SPISTATUS;
                    break;
                case CoreState::Patched:
                    v |= (O3_BLEIF_PWRST_POWERED << 8) | (busy_ ? O3_BLEIF_BSTATUS_SPISTATUS : 0);
                    break;
            }
            return v | (request_ ? O3_BLEIF_BSTATUS_BLEIRQ : 0);
        }
        case kWake:
            return wake_;
        default:
            // Offsets not named here fall through to storageRead.
            return storageRead(offset);
    }
}

void BleModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    followPower();
    switch (offset)
    {
        case kFifoThr:
            // lanes selects the bytes a write changes. merge keeps the other bytes of the
            // register.
            fifoThr_ = merge(fifoThr_, value, lanes);
            break;
        case kFifoPop:
            popWord();
            break;
        case kFifoPush:
            pushWord(value);
            break;
        case kFifoCtrl:
            fifoCtrl_ = merge(fifoCtrl_, value, lanes);
            break;
        case kClkCfg:
            clkCfg_ = merge(clkCfg_, value, lanes);
            break;
        case kCmd:
            cmd_ = merge(cmd_, value, lanes);
            // The command runs on the merged register value, so a byte-wide write to CMD also
            // starts a command.
            writeCommand(cmd_);
            break;
        case kOffsetHi:
            offsetHi_ = merge(offsetHi_, value, lanes);
            break;
        case kIntEn:
            inten_ = merge(inten_, value, lanes);
            updateIrq();
            break;
        case kIntClr:
            // Writing 1 to a bit of INTCLR clears it, but only within the written lanes.
            intstat_ &= ~(value & lanes);
            updateIrq();
            break;
        case kBleCfg:
            bleCfg_ = merge(bleCfg_, value, lanes);
            break;
        case kPwrCmd:
        {
            pwrCmd_ = merge(pwrCmd_, value, lanes);
            followPower();
            // The wake field of PWRCMD starts at bit 2. Only the HOLD value asks for a wake, and
            // the power change above is applied first.
            const uint32_t wake = (pwrCmd_ & O3_BLEIF_PWRCMD_WAKE_MASK) >> 2;
            if (wake == O3_BLEIF_WAKE_HOLD)
            {
                wakeRequested();
            }
            break;
        }
        case kWake:
            wake_ = merge(wake_, value, lanes);
            if ((wake_ & O3_BLEIF_WAKE_REQ) != 0)
            {
                wakeRequested();
            }
            break;
        case kIntStat:
        case kBStatus:
            break; // read-only
        default:
            storageWrite(offset, value, lanes);
            break;
    }
}

// ---- Transfers -----------------------------------------------------------------

void BleModel::writeCommand(uint32_t value)
{
    // Commands are ignored, leaving the current transfer untouched, unless the core is reachable
    // and IOCLKEN is set.
    const bool reachable =
        state_ == CoreState::Rom || state_ == CoreState::Restarting || state_ == CoreState::Patched;
    if (!reachable || (clkCfg_ & O3_BLEIF_CLKCFG_IOCLKEN) == 0)
    {
        return;
    }
    // Writing the same command again before any byte has moved, with nothing pushed yet, only
    // counts as a repeat and does not restart the transfer.
    if (xfer_.active && xfer_.command == value && xfer_.moved == 0 && wrFifo_.empty())
    {
        repeatedCommands_++;
        return;
    }
    const uint32_t command = value & O3_BLEIF_CMD_CMD_MASK;
    if (command != O3_BLEIF_CMD_WRITE && command != O3_BLEIF_CMD_READ)
    {
        // A command other than read or write cancels the current transfer.
        xfer_ = Transfer{};
        return;
    }
    xfer_ = Transfer{};
    xfer_.active = true;
    xfer_.write = command == O3_BLEIF_CMD_WRITE;
    xfer_.command = value;
    // TSIZE gives the data length in bytes.
    xfer_.length = (value & O3_BLEIF_CMD_TSIZE_MASK) >> O3_BLEIF_CMD_TSIZE_SHIFT;
    wrFifo_.clear();
    rdFifo_.clear();
    transfers_++;
    if (xfer_.write)
    {
        // For writes, OFFSETCNT of 1 to 3 puts that many offset bytes before the data, high byte
        // first. For example, a count of 3 with offsetHi_ 0x1234 and OFFSETLO 0x56 gives 12 34 56.
        // A count of 0 adds none.
        const uint8_t last = static_cast<uint8_t>(value >> O3_BLEIF_CMD_OFFSETLO_SHIFT);
        switch ((value & O3_BLEIF_CMD_OFFSETCNT_MASK) >> O3_BLEIF_CMD_OFFSETCNT_SHIFT)
        {
            case 1:
                xfer_.bytes = {last};
                break;
            case 2:
                xfer_.bytes = {static_cast<uint8_t>(offsetHi_), last};
                break;
            case 3:
                xfer_.bytes = {static_cast<uint8_t>(offsetHi_ >> 8),
                               static_cast<uint8_t>(offsetHi_), last};
                break;
            default:
                break;
        }
    }
    // A zero-length transfer completes at once. For a write, the core receives only the offset
    // bytes.
    if (xfer_.length == 0)
    {
        finishTransfer();
        return;
    }
    // Reads start moving data straight away. Writes wait for the first pushed word.
    if (!xfer_.write)
    {
        schedule(cfg_.wordTime, &BleModel::moveWord, &moveEvent_);
    }
}

void BleModel::pushWord(uint32_t value)
{
    wordsPushed_++;
    // queued counts bytes already moved plus 4 for each word waiting. With length 6 and one word
    // moved, the next push is accepted (queued 4), but a further one is dropped (queued 8). Pushes
    // without an active write, or into a full FIFO, are dropped too.
    const std::size_t queued = 4 * wrFifo_.size() + xfer_.moved;
    if (!xfer_.active || !xfer_.write || queued >= xfer_.length || 4 * wrFifo_.size() >= kFifoBytes)
    {
        droppedWords_++;
        return;
    }
    wrFifo_.push_back(value);
    // Later pushes join an already pending move and do not push its time back.
    if (!board_.clock().pending(moveEvent_))
    {
        schedule(cfg_.wordTime, &BleModel::moveWord, &moveEvent_);
    }
}

void BleModel::popWord()
{
    if (rdFifo_.empty())
    {
        readUnderruns_++;
        return;
    }
    rdFifo_.pop_front();
    // Popping frees room, which restarts a read that stopped on a full FIFO.
    if (xfer_.active && !xfer_.write && !board_.clock().pending(moveEvent_))
    {
        schedule(cfg_.wordTime, &BleModel::moveWord, &moveEvent_);
    }
}

void BleModel::moveWord()
{
    followPower();
    // While stallReadData_ is set, read data stops with nothing rescheduled. A later pop schedules
    // the next move.
    if (!xfer_.active || (stallReadData_ && !xfer_.write))
    {
        return;
    }
    // The last word carries only the remaining bytes: a 6-byte transfer moves 4 and then 2. Bytes
    // are packed little-endian, byte i at bits 8*i.
    const uint32_t n = std::min<uint32_t>(4, xfer_.length - xfer_.moved);
    if (xfer_.write)
    {
        if (wrFifo_.empty())
        {
            return; // the next push starts the interface again
        }
        const uint32_t word = wrFifo_.front();
        wrFifo_.pop_front();
        for (uint32_t i = 0; i < n; i++)
        {
            xfer_.bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
        }
    }
    else
    {
        if (4 * rdFifo_.size() >= kFifoBytes)
        {
            return; // the next pop starts the interface again
        }
        uint32_t word = 0;
        for (uint32_t i = 0; i < n; i++)
        {
            // takeOutputByte returns 0 and counts an underrun once the output queue is empty.
            word |= uint32_t{takeOutputByte()} << (8 * i);
        }
        rdFifo_.push_back(word);
    }
    xfer_.moved += n;
    if (xfer_.moved >= xfer_.length)
    {
        finishTransfer();
        return;
    }
    // A write keeps moving only while words are queued. A read keeps moving until the FIFO fills.
    if (!xfer_.write || !wrFifo_.empty())
    {
        schedule(cfg_.wordTime, &BleModel::moveWord, &moveEvent_);
    }
}

void BleModel::finishTransfer()
{
    // xfer_ is cleared before coreReceive, so whatever the core does with the bytes sees no
    // transfer active.
    Transfer done = std::move(xfer_);
    xfer_ = Transfer{};
    // With stallComplete_ set the transfer still ends and the data still goes to the core, but
    // CMDCMP is not raised.
    if (!stallComplete_)
    {
        setStatus(O3_BLEIF_INT_CMDCMP);
    }
    if (done.write)
    {
        // writeLengths_ records the length of each completed write.
        writeLengths_.push_back(done.length);
        coreReceive(done.bytes);
    }
}

// ---- Output and the request line -------------------------------------------------

std::size_t BleModel::pendingOutput() const
{
    std::size_t n = 0;
    for (const Frame &f : out_)
    {
        n += f.bytes.size();
    }
    // outOffset_ bytes of the front frame are already read, so they are subtracted from the total.
    return n - outOffset_;
}

uint8_t BleModel::takeOutputByte()
{
    if (out_.empty())
    {
        readUnderruns_++;
        return 0;
    }
    Frame &f = out_.front();
    const uint8_t b = f.bytes[outOffset_++];
    if (outOffset_ >= f.bytes.size())
    {
        // Once a frame is fully read it is removed and the offset restarts at 0 for the next one.
        out_.pop_front();
        outOffset_ = 0;
        // Each packet announces itself: the line stays up for the next one
        // and its rise is reported again.
        if (!out_.empty() && request_)
        {
            setStatus(O3_BLEIF_INT_BLECIRQ);
        }
    }
    // Re-evaluated after every byte, so the line drops when the last queued byte has been taken.
    updateRequest();
    return b;
}

void BleModel::updateRequest()
{
    const bool up =
        state_ == CoreState::Rom || state_ == CoreState::Restarting || state_ == CoreState::Patched;
    // The request line is up only while the core is reachable and output is queued. Only a rising
    // edge raises BLECIRQ.
    const bool want = up && !out_.empty();
    if (want && !request_)
    {
        request_ = true;
        setStatus(O3_BLEIF_INT_BLECIRQ);
        return;
    }
    request_ = want;
}

void BleModel::queueFrame(std::vector<uint8_t> bytes, bool front)
{
    Frame f;
    f.bytes = std::move(bytes);
    // A frame queued at the front goes ahead of a fully unread front frame. If the front frame is
    // partly read, the new frame goes right after it so that frame's bytes stay together.
    if (front && outOffset_ == 0)
    {
        out_.push_front(std::move(f));
    }
    else if (front)
    {
        out_.insert(out_.begin() + 1, std::move(f));
    }
    else
    {
        out_.push_back(std::move(f));
    }
    updateRequest();
}

void BleModel::updateIrq()
{
    // The interrupt line is a level: it is high while any enabled status bit is set.
    irq_.set((intstat_ & inten_) != 0);
}

void BleModel::setStatus(uint32_t bits)
{
    intstat_ |= bits;
    updateIrq();
}

// ---- Wake and ready (patched code) ----------------------------------------------

void BleModel::wakeRequested()
{
    // Wake requests count only in Patched. A repeated request restarts the wake latency.
    if (state_ != CoreState::Patched)
    {
        return;
    }
    wakePending_ = true;
    schedule(cfg_.wakeLatency, &BleModel::grantReady, &wakeEvent_);
}

void BleModel::grantReady()
{
    followPower();
    // A grant refused because the core is busy or refusing writes keeps wakePending_, so endBusy
    // can grant it later. The pending check stops that grant from coming before the latency has
    // passed.
    if (state_ != CoreState::Patched || !wakePending_ || busy_ || refuseWrites_ ||
        board_.clock().pending(wakeEvent_))
    {
        return;
    }
    wakePending_ = false;
    // With a packet of its own to send the core lets the host read first.
    if (!out_.empty())
    {
        return;
    }
    setStatus(O3_BLEIF_INT_BLECSSTAT);
}

void BleModel::endBusy()
{
    busy_ = false;
    // Ending a busy period retries a wake grant that was held back.
    grantReady();
}

} // namespace sim::orvane3
