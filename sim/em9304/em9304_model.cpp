// EM9304 model: pads, SPI framing, ready line, output bursts, resets. The
// vendor commands and the patch store are in em9304_vendor.cpp; what is
// modelled and approximated is listed in em9304_model.hpp.
#include "sim/em9304/em9304_model.hpp"

#include <algorithm>
#include <cstdio>

#include "sim/controller/hci.hpp"

namespace sim::em9304
{

namespace
{
// The event code and first parameter byte that boot() sends to announce the active state.
constexpr uint8_t kVendorEvent = 0xFF;
constexpr uint8_t kActiveStateEntered = 0x01;
// fromHost() checks for this opcode to restore the vendor power level after an HCI Reset.
constexpr uint16_t kHciReset = 0x0C03;
} // namespace

Em9304Model::Em9304Model(orvane2::Chip &chip, radio::Air &air, const Em9304Config &config)
    : chip_(chip), clock_(chip.board().clock()), cfg_(config),
      h4_([this](uint8_t type, const std::vector<uint8_t> &packet) { fromHost(type, packet); }),
      self_(std::make_shared<Em9304Model *>(this))
{
    // The ACL buffer size is capped before the controller is built from cfg_. self_ is handed out
    // only as weak pointers, so callbacks queued by this model do nothing once it is gone.
    cfg_.controller.aclBufSize = std::min(cfg_.controller.aclBufSize, kMaxAclBufSize);
    controller_ = std::make_unique<controller::Controller>(air, cfg_.controller);
    init();
}

// The private medium is built in the initialiser list, so it exists when the body builds the
// controller on it.
Em9304Model::Em9304Model(orvane2::Chip &chip, const Em9304Config &config)
    : chip_(chip), clock_(chip.board().clock()), cfg_(config),
      ownMedium_(std::make_unique<radio::Medium>(chip.board().clock(), config.controller.seed)),
      h4_([this](uint8_t type, const std::vector<uint8_t> &packet) { fromHost(type, packet); }),
      self_(std::make_shared<Em9304Model *>(this))
{
    cfg_.controller.aclBufSize = std::min(cfg_.controller.aclBufSize, kMaxAclBufSize);
    controller_ = std::make_unique<controller::Controller>(*ownMedium_, cfg_.controller);
    init();
}

Em9304Model::~Em9304Model()
{
    // Order matters: the external link is dropped before the session that owns it, and the pending
    // boot is cancelled. The model leaves the SPI port before the controller it drives is
    // destroyed.
    external_ = nullptr;
    session_.reset();
    clock_.cancel(bootEvent_);
    chip_.iom(kIom).attachSlave(nullptr);
    controller_.reset();
}

void Em9304Model::init()
{
    // The host sink is set before anything can emit an event, so every event reaches toHost().
    controller_->setHostSink([this](uint8_t type, const std::vector<uint8_t> &packet)
                             { toHost(type, packet); });
    registerVendorCommands();
    setContainers(factoryContainers());

    chip_.iom(kIom).attachSlave(this);
    std::weak_ptr<Em9304Model *> weak = self_;
    chip_.gpio().addPadListener(
        [weak](unsigned pad, bool level)
        {
            if (auto self = weak.lock())
            {
                (*self)->onPad(pad, level);
            }
        });

    // The ready pad starts low. Chip select is active low. Reset starts held and is released at
    // once when the reset pad is already high, which schedules boot().
    chip_.gpio().setInput(kReadyPad, false);
    selected_ = !chip_.gpio().padLevel(kCsPad);
    resetHeld_ = true;
    if (chip_.gpio().padLevel(kResetPad))
    {
        leaveReset();
    }
}

// ---- Pads --------------------------------------------------------------------

void Em9304Model::onPad(unsigned pad, bool level)
{
    if (pad == kResetPad)
    {
        // Reset is active low. Only a falling edge while running enters reset, and only a rising
        // edge while held leaves it.
        if (!level && !resetHeld_)
        {
            enterReset();
        }
        else if (level && resetHeld_)
        {
            leaveReset();
        }
        return;
    }
    if (pad == kCsPad)
    {
        // Only a change of selection acts, and chip select is active low.
        const bool selected = !level;
        if (selected != selected_)
        {
            selected_ = selected;
            if (selected)
            {
                chipSelectFell();
            }
            else
            {
                chipSelectRose();
            }
        }
    }
}

void Em9304Model::chipSelectFell()
{
    selectedAt_ = clock_.now();
    phase_ = Phase::Header;
    rxBytes_.clear();
    burst_.clear();
    burstPos_ = 0;
    // The ready line follows the pad change a moment later, never from
    // inside the GPIO model's own update.
    updateAt(clock_.now());
    // Looks again once the wake latency has passed, the earliest time wantReady() can raise ready
    // for a selected write.
    updateAt(clock_.now() + wakeLatency());
}

void Em9304Model::chipSelectRose()
{
    if (interfaceUp_)
    {
        if (phase_ == Phase::Write)
        {
            // A write's bytes reach the HCI parser only at deselect, and only while the core is
            // up. Their count is logged even when the core is down.
            writeChunks_.push_back(rxBytes_.size());
            if (coreUp_)
            {
                h4_.feed(rxBytes_.data(), rxBytes_.size());
            }
        }
        else if (phase_ == Phase::Read && burstPos_ > 0 && !out_.empty())
        {
            // Only the bytes actually clocked out are used up. For example, reading 4 bytes of a
            // 10-byte packet leaves outOffset_ at 4, and the next burst starts there. The packet
            // is popped once all of it has gone.
            bursts_.emplace_back(burst_.begin(), burst_.begin() + static_cast<long>(burstPos_));
            outOffset_ += burstPos_;
            if (outOffset_ >= out_.front().size())
            {
                out_.pop_front();
                outOffset_ = 0;
            }
        }
    }
    phase_ = Phase::Header;
    rxBytes_.clear();
    burst_.clear();
    burstPos_ = 0;
    // Ready stays low until readyGap has passed. One update runs now and one at the end of the
    // gap.
    gapUntil_ = clock_.now() + cfg_.readyGap;
    updateAt(clock_.now());
    updateAt(gapUntil_);
}

// ---- SPI -------------------------------------------------------------------

uint8_t Em9304Model::exchange(uint8_t out)
{
    // Bytes clocked while in reset, before boot or while deselected are counted as stray and
    // answered with 0.
    if (resetHeld_ || !interfaceUp_ || !selected_)
    {
        stray_++;
        return 0x00;
    }
    switch (phase_)
    {
        case Phase::Header:
            // The first byte is the header, answered with the status byte: ready, 0, or a status
            // forced by the test override.
            header_ = out;
            phase_ = Phase::Answer;
            if (statusOverride_)
            {
                return *statusOverride_;
            }
            return ready_ ? kStatusReady : 0x00;
        case Phase::Answer:
            if (header_ == kHeaderWrite)
            {
                phase_ = Phase::Write;
                writeTransactions_++;
                // The second byte answers a write with its receive space, which is 0 while the
                // core is down, and a read with its burst length. Any other header ignores the
                // rest of the transaction.
                space_ = coreUp_ ? cfg_.rxSpace : 0;
                return space_;
            }
            if (header_ == kHeaderRead)
            {
                phase_ = Phase::Read;
                readTransactions_++;
                burst_ = nextBurst();
                burstPos_ = 0;
                return static_cast<uint8_t>(burst_.size());
            }
            phase_ = Phase::Ignore;
            return 0x00;
        case Phase::Write:
            // Bytes beyond the announced space are dropped and counted as overruns.
            if (rxBytes_.size() < space_)
            {
                rxBytes_.push_back(out);
            }
            else
            {
                overruns_++;
            }
            return 0x00;
        case Phase::Read:
            if (burstPos_ < burst_.size())
            {
                return burst_[burstPos_++];
            }
            // Reads past the burst are counted as underruns and return 0.
            underruns_++;
            return 0x00;
        case Phase::Ignore:
            return 0x00;
    }
    return 0x00;
}

std::vector<uint8_t> Em9304Model::nextBurst() const
{
    if (out_.empty())
    {
        return {};
    }
    const std::vector<uint8_t> &packet = out_.front();
    // Copies at most kMaxBurst bytes from outOffset_ without using them up. chipSelectRose()
    // advances the offset.
    const std::size_t length = std::min(kMaxBurst, packet.size() - outOffset_);
    return std::vector<uint8_t>(packet.begin() + static_cast<long>(outOffset_),
                                packet.begin() + static_cast<long>(outOffset_ + length));
}

// ---- Ready line --------------------------------------------------------------

Time Em9304Model::wakeLatency() const
{
    // The wake latency is longer while the sleep flag is set.
    return sleep_ ? cfg_.sleepWakeLatency : cfg_.wakeLatency;
}

bool Em9304Model::wantReady() const
{
    // Checked in order: reset, a down interface or a hold forces ready low. Ready that is up stays
    // up for the rest of the transaction. The post-transaction gap forces it low.
    if (resetHeld_ || !interfaceUp_ || holdLow_)
    {
        return false;
    }
    // Once up during a transaction, up until chip select rises.
    if (selected_ && ready_)
    {
        return true;
    }
    const Time now = clock_.now();
    if (now < gapUntil_)
    {
        return false;
    }
    if (!out_.empty())
    {
        // Queued output raises ready even without a chip select. Otherwise a write must be
        // selected, with the core up, space to receive and the wake latency passed.
        return true;
    }
    return selected_ && coreUp_ && cfg_.rxSpace > 0 && now >= selectedAt_ + wakeLatency();
}

void Em9304Model::updateReady()
{
    const bool want = wantReady();
    if (want == ready_)
    {
        return;
    }
    // The pad is driven only on a change. readyEdges_ counts rising edges.
    ready_ = want;
    if (want)
    {
        readyEdges_++;
    }
    chip_.gpio().setInput(kReadyPad, want);
}

void Em9304Model::updateAt(Time at)
{
    std::weak_ptr<Em9304Model *> weak = self_;
    // The event id is not kept and extra events only recompute an unchanged level. The weak
    // pointer stops an event that outlives the model.
    clock_.schedule(at,
                    [weak]
                    {
                        if (auto self = weak.lock())
                        {
                            (*self)->updateReady();
                        }
                    });
}

void Em9304Model::holdReadyLow(bool hold)
{
    holdLow_ = hold;
    // The hold is applied through an event, like the other ready changes.
    updateAt(clock_.now());
}

// ---- Host interface ------------------------------------------------------

void Em9304Model::toHost(uint8_t type, const std::vector<uint8_t> &packet)
{
    if (resetHeld_)
    {
        // Output is dropped while reset is held.
        return;
    }
    std::vector<uint8_t> h4;
    h4.reserve(packet.size() + 1);
    h4.push_back(type);
    h4.insert(h4.end(), packet.begin(), packet.end());
    // Each packet is queued with its H4 type byte in front. Inside the post-transaction gap, ready
    // stays low until the update scheduled at the gap's end.
    out_.push_back(std::move(h4));
    updateReady();
}

void Em9304Model::fromHost(uint8_t type, const std::vector<uint8_t> &packet)
{
    uint16_t opcode = 0;
    if (type == controller::h4::kCommand && packet.size() >= 3)
    {
        opcode = static_cast<uint16_t>(packet[0] | (packet[1] << 8));
        // A command needs its two opcode bytes and length byte. The log keeps the bytes after the
        // length.
        commands_.push_back({opcode, std::vector<uint8_t>(packet.begin() + 3, packet.end())});
    }
    // With an external controller, everything except vendor-OGF commands goes there, snooped as
    // host-to-controller traffic. Vendor commands always stay local.
    if (external_ != nullptr && !(type == controller::h4::kCommand &&
                                  controller::op::ogf(opcode) == controller::op::kVendorOgf))
    {
        if (snoop_ != nullptr)
        {
            snoop_->record(clock_.now(), type, false, packet.data(), packet.size());
        }
        external_->sendToController(type, packet);
        return;
    }
    controller_->receiveFromHost(type, packet);
    // The vendor power level is the EM9304's own setting: HCI Reset keeps it.
    if (opcode == kHciReset && txPowerLevel_ >= 0)
    {
        // A level of -1 means no vendor level has been set, so nothing is reapplied.
        controller_->setTxPowerDbm(levelDbm(txPowerLevel_));
    }
}

bool Em9304Model::useExternalController(const std::string &socketPath, std::string &error)
{
    auto session = std::make_unique<hci_link::SimControllerSession>(clock_);
    hci_link::HciLink *link = session->connect(socketPath);
    // When the connect fails, the error is filled in and the model is left as it was.
    if (link == nullptr)
    {
        error = session->error();
        return false;
    }
    link->setReceiver(
        [this](uint8_t type, const std::vector<uint8_t> &packet)
        {
            // Packets from the external controller are snooped only outside reset, and toHost()
            // also drops them during reset.
            if (snoop_ != nullptr && !resetHeld_)
            {
                snoop_->record(clock_.now(), type, true, packet.data(), packet.size());
            }
            toHost(type, packet);
        });
    session_ = std::move(session);
    // external_ points into session_, which owns the link.
    external_ = link;
    return true;
}

void Em9304Model::emitEvent(uint8_t code, const std::vector<uint8_t> &params)
{
    // Sent through the controller, so the event reaches the host queue by the host sink set in
    // init().
    controller_->sendEvent(code, params);
}

// ---- Resets ----------------------------------------------------------------

void Em9304Model::resetCore()
{
    // State cleared by both the pin reset and the CPU reset. A power level of -1 marks no vendor
    // level.
    controller_->hardReset();
    h4_.reset();
    pending_.reset();
    sleep_ = false;
    memoryEnables_ = 0;
    testMode_ = 0;
    testChannel_ = 0;
    txPowerLevel_ = -1;
}

void Em9304Model::enterReset()
{
    resets_++;
    // The interface and the core both go down, the pending boot is cancelled, and queued output
    // and the open transaction are discarded. Ready then falls from an event.
    resetHeld_ = true;
    interfaceUp_ = false;
    coreUp_ = false;
    clock_.cancel(bootEvent_);
    bootEvent_ = 0;
    resetCore();
    out_.clear();
    outOffset_ = 0;
    phase_ = Phase::Header;
    rxBytes_.clear();
    burst_.clear();
    burstPos_ = 0;
    updateAt(clock_.now());
}

void Em9304Model::leaveReset()
{
    resetHeld_ = false;
    std::weak_ptr<Em9304Model *> weak = self_;
    // The id is kept so that a reset before boot can cancel it.
    bootEvent_ = clock_.schedule(clock_.now() + cfg_.bootTime,
                                 [weak]
                                 {
                                     if (auto self = weak.lock())
                                     {
                                         (*self)->boot();
                                     }
                                 });
}

void Em9304Model::boot()
{
    bootEvent_ = 0;
    interfaceUp_ = true;
    coreUp_ = true;
    visible_.clear();
    // Containers marked invalidated disappear from the visible list only at the next boot.
    for (const Container &c : store_)
    {
        if (!c.invalidated)
        {
            visible_.push_back(c);
        }
    }
    // The interface is already up, so the active-state event is queued to toHost() before ready is
    // recomputed.
    emitEvent(kVendorEvent, {kActiveStateEntered});
    updateReady();
}

void Em9304Model::cpuReset()
{
    cpuResets_++;
    // Only the core goes down: SPI still answers, with 0 receive space, and queued output is kept.
    // A boot already pending is replaced by one after cpuResetTime.
    coreUp_ = false;
    resetCore();
    std::weak_ptr<Em9304Model *> weak = self_;
    clock_.cancel(bootEvent_);
    bootEvent_ = clock_.schedule(clock_.now() + cfg_.cpuResetTime,
                                 [weak]
                                 {
                                     if (auto self = weak.lock())
                                     {
                                         (*self)->boot();
                                     }
                                 });
    updateReady();
}

// ---- Logs ------------------------------------------------------------------

std::vector<std::string> Em9304Model::commandLog() const
{
    // Each line holds the opcode as 4 hex digits and up to 12 parameter bytes. Longer parameter
    // lists end with " ..(N)", where N is the full parameter count. An 8-byte buffer fits each
    // formatted piece.
    constexpr std::size_t kShown = 12;
    std::vector<std::string> lines;
    for (const CommandRecord &c : commands_)
    {
        char text[8];
        std::snprintf(text, sizeof(text), "%04X", c.opcode);
        std::string line = text;
        const std::size_t shown = std::min(kShown, c.params.size());
        for (std::size_t i = 0; i < shown; i++)
        {
            std::snprintf(text, sizeof(text), " %02X", c.params[i]);
            line += text;
        }
        if (shown < c.params.size())
        {
            line += " ..(" + std::to_string(c.params.size()) + ")";
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace sim::em9304
