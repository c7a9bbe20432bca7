// The BLE core behind the interface block: the ROM code's patch session and
// restart, the register map of the vendor commands 0xFD02/0xFD03, and the
// patched code in front of the controller engine. See ble_model.hpp.
#include <algorithm>
#include <cstdio>

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"
#include "sim/controller/hci.hpp"
#include "sim/orvane3/ble_model.hpp"
#include "sim/orvane3/mcuctrl_model.hpp"

namespace sim::orvane3
{

namespace
{
using controller::le16;
using controller::le32;

// H4 packet type bytes shared with the controller code.
constexpr uint8_t kCommand = controller::h4::kCommand;
constexpr uint8_t kEvent = controller::h4::kEvent;
// Patch packet types. A packet's opcode carries the type in its low byte and an operation from
// kOpStart to kOpEnd in its high byte.
constexpr uint8_t kTypePerformance = 0xBB;
constexpr uint8_t kTypeBuffer = 0xCC;
constexpr uint8_t kTypeNvds = 0xDD;
constexpr uint8_t kTypeSession = 0xEE;
constexpr uint8_t kOpStart = 0xF1;
constexpr uint8_t kOpData = 0xF2;
constexpr uint8_t kOpEnd = 0xF3;
// Largest payload a single data packet may carry.
constexpr std::size_t kMaxChunk = 128;

constexpr uint16_t kRestart = 0xFD04;
constexpr uint16_t kRegisterRead = 0xFD02;
constexpr uint16_t kRegisterWrite = 0xFD03;
constexpr uint16_t kHciReset = 0x0C03;

// Revisions 0x11 and 0x12 count as revision A. Revision 0x21 selects the other sleep-clock and
// power-word addresses.
constexpr uint8_t kRev11 = 0x11, kRev12 = 0x12, kRev21 = 0x21;

// Register map of the core (what the trims and the power call touch).
constexpr uint32_t kClockGate = 0x43000004u;
constexpr uint32_t kRadioControl = 0x52000008u;
constexpr uint32_t kRadioConfig = 0x52000000u;
constexpr uint32_t kModemConfig = 0x45800070u;

// Transmit power in dBm of each power value.
constexpr int8_t kPowerDbm[16] = {-20, -17, -15, -12, -10, -8, -6, -3, 0, 0, 1, 1, 2, 2, 3, 3};

uint32_t sleepClockRegister(uint32_t revision)
{
    return revision == kRev21 ? 0x20006858u : 0x20006054u;
}

uint32_t powerWordRegister(uint32_t revision)
{
    return revision == kRev21 ? 0x20006838u : 0x20006038u;
}

// CRC-16 with polynomial 0x8005 and initial value 0, taking bits most significant first, with no
// final inversion. Worked example: the single byte 0x01 shifts to 0x8000 after seven steps, and
// the eighth step gives 0x8005.
uint16_t crc16(const std::vector<uint8_t> &data)
{
    uint16_t crc = 0;
    for (uint8_t byte : data)
    {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; bit++)
        {
            // The shifted value is computed as int and cut back to 16 bits by the cast.
            crc = static_cast<uint16_t>((crc & 0x8000u) != 0 ? (crc << 1) ^ 0x8005u : crc << 1);
        }
    }
    return crc;
}

std::string hex(uint32_t v, int digits)
{
    char text[16];
    // Uppercase hex, zero-padded to digits places.
    std::snprintf(text, sizeof(text), "%0*X", digits, v);
    return text;
}

// True when the byte position falls inside any of the reference's edit ranges, where the sent
// patch is allowed to differ.
bool editable(const BleReferencePatch &ref, std::size_t at)
{
    for (std::size_t i = 0; i < ref.editCount; i++)
    {
        if (at >= ref.edits[i].offset && at < ref.edits[i].offset + ref.edits[i].length)
        {
            return true;
        }
    }
    return false;
}
} // namespace

int8_t BleModel::txPowerDbmOf(uint32_t value)
{
    // Only the low four bits index the table, so the reset power word 8 maps to 0 dBm.
    return kPowerDbm[value & 0xFu];
}

uint32_t BleModel::revision() const
{
    return mcuctrl_.revision();
}

bool BleModel::revisionA() const
{
    return revision() == kRev11 || revision() == kRev12;
}

void BleModel::log(const std::string &line)
{
    patchLog_.push_back(line);
}

// Everything the core holds is lost with its power.
void BleModel::resetCore()
{
    out_.clear();
    outOffset_ = 0;
    request_ = false;
    busy_ = false;
    wakePending_ = false;
    silent_ = false;
    stallComplete_ = false;
    stallReadData_ = false;
    refuseWrites_ = false;
    announce_.reset();
    h4_.reset();
    controller_->hardReset();
    controller_->setPublicAddress(cfg_.controller.bdAddr);
    incoming_.reset();
    sessionPackets_ = 0;
    patchesTaken_ = 0;
    patchIndex_ = 0;
    sessionEnded_ = false;
    // The register map restarts with only these defaults. The power word's address depends on the
    // revision read at this moment, and its default 8 is applied to the controller below.
    regs_ = {
        {kClockGate, 0x0000001Fu},
        {kRadioControl, 0x00000001u},
        {kRadioConfig, 0x00000010u},
        {kModemConfig, 0x00000002u},
        {powerWordRegister(revision()), 0x00000008u},
    };
    controller_->setTxPowerDbm(txPowerDbmOf(8));
}

void BleModel::setSilent(bool silent)
{
    silent_ = silent;
    controller_->setRadioSilent(silent);
}

void BleModel::setBadSleepClock(uint32_t value, unsigned boots)
{
    badClockValue_ = value;
    badClockBoots_ = boots;
}

void BleModel::announceLength(uint16_t length)
{
    // The next queued packet is replaced, once, by a frame of this length.
    announce_ = length;
}

// ---- What the interface hands the core -------------------------------------

void BleModel::coreReceive(const std::vector<uint8_t> &bytes)
{
    // Bytes that arrive in the Restarting state fall through both branches and are dropped. While
    // silent, only the patched code still takes bytes.
    if (silent_ && state_ != CoreState::Patched)
    {
        return;
    }
    if (state_ == CoreState::Rom)
    {
        romPacket(bytes);
    }
    else if (state_ == CoreState::Patched)
    {
        // Each batch keeps the core busy for busyTime before the bytes go to the H4 parser.
        busy_ = true;
        schedule(cfg_.busyTime, &BleModel::endBusy, &busyEvent_);
        h4_.feed(bytes.data(), bytes.size());
    }
}

// ---- ROM code ----------------------------------------------------------------

void BleModel::romPacket(const std::vector<uint8_t> &bytes)
{
    // A valid ROM packet is a command whose length byte matches the rest. For example, 01 BB F1 02
    // followed by two payload bytes is 6 bytes, which is 4 + 2.
    if (bytes.size() < 4 || bytes[0] != kCommand || bytes.size() != 4u + bytes[3])
    {
        log("ignored a malformed packet of " + std::to_string(bytes.size()) + " bytes");
        return;
    }
    const uint16_t opcode = le16(&bytes[1]);
    const std::vector<uint8_t> params(bytes.begin() + 4, bytes.end());
    // Register commands and the restart are handled straight away, without the ROM's processing
    // delay.
    if (opcode == kRegisterRead || opcode == kRegisterWrite)
    {
        registerCommand(opcode, params);
        return;
    }
    if (opcode == kRestart)
    {
        romRestart(params);
        return;
    }
    // The type is the opcode's low byte and the operation its high byte, so opcode 0xF1BB is the
    // start of a BB patch.
    const uint8_t type = bytes[1];
    const uint8_t op = bytes[2];
    const bool patchType = type == kTypePerformance || type == kTypeBuffer || type == kTypeNvds ||
                           type == kTypeSession;
    if (!patchType || op < kOpStart || op > kOpEnd)
    {
        log("ignored " + hex(type, 2) + " " + hex(op, 2));
        return;
    }
    // The ROM is busy with the packet until it replies.
    busy_ = true;
    // The delayed reply holds only a weak reference, so if the model is destroyed first the
    // callback does nothing. If the core has left the ROM state meanwhile, busy clears but the
    // packet is dropped.
    std::weak_ptr<BleModel *> weak = self_;
    board_.clock().scheduleIn(cfg_.romProcessTime,
                              [weak, type, op, params]
                              {
                                  if (auto self = weak.lock())
                                  {
                                      BleModel &m = **self;
                                      m.busy_ = false;
                                      if (m.state_ == CoreState::Rom)
                                      {
                                          m.romPatchPacket(type, op, params);
                                      }
                                  }
                              });
}

void BleModel::romReply(uint8_t type, uint8_t op, uint8_t status)
{
    // Every reply takes the next index, withheld ones included, so reply faults are keyed by reply
    // order. Each fault is used once.
    const unsigned index = repliesSeen_++;
    const auto fault = replyFaults_.find(index);
    if (fault != replyFaults_.end())
    {
        const ReplyFault kind = fault->second;
        replyFaults_.erase(fault);
        if (kind == ReplyFault::Missing)
        {
            log("(reply withheld)");
            return;
        }
        status = 1;
        log("(reply spoiled)");
    }
    // The reply frame is the event type, the patch type and op, length 1 and the status.
    queueFrame({kEvent, type, op, 0x01, status});
}

void BleModel::romPatchPacket(uint8_t type, uint8_t op, const std::vector<uint8_t> &payload)
{
    const std::string name = hex(type, 2);
    // The session type accepts only a start with a 2-byte payload. romSession tells a session
    // start from a session end by how many it has counted.
    if (type == kTypeSession)
    {
        if (op == kOpStart && payload.size() == 2)
        {
            romSession(op);
            romReply(type, op, 0);
        }
        else
        {
            log(name + " " + hex(op, 2) + " refused");
            romReply(type, op, 1);
        }
        return;
    }
    if (op == kOpStart)
    {
        if (payload.size() != 2)
        {
            log(name + " start refused");
            romReply(type, op, 1);
            return;
        }
        // A start while another patch is open discards the open one and counts a reference
        // mismatch.
        if (incoming_)
        {
            log(name + " start while " + hex(incoming_->type, 2) + " is open");
            referenceMismatches_++;
        }
        // The declared length is the payload read as a little-endian 16-bit value.
        incoming_ = Incoming{type, le16(payload.data()), {}};
        log(name + " start " + std::to_string(incoming_->declared));
        romReply(type, op, 0);
        return;
    }
    if (op == kOpData)
    {
        // Data must belong to the open patch and carry 1 to 128 bytes.
        if (!incoming_ || incoming_->type != type || payload.empty() || payload.size() > kMaxChunk)
        {
            log(name + " data of " + std::to_string(payload.size()) + " refused");
            romReply(type, op, 1);
            return;
        }
        incoming_->data.insert(incoming_->data.end(), payload.begin(), payload.end());
        log(name + " data " + std::to_string(payload.size()));
        romReply(type, op, 0);
        return;
    }
    // End: the CRC and the length decide whether the patch is taken.
    if (!incoming_ || incoming_->type != type || payload.size() != 2)
    {
        log(name + " end refused");
        romReply(type, op, 1);
        return;
    }
    const uint16_t given = le16(payload.data());
    const uint16_t computed = crc16(incoming_->data);
    // Example: a declared 300 bytes sent as 128, 128 and 44 is whole, and the CRC over the joined
    // bytes must also match. "short" is logged for any length mismatch, including a longer one.
    const bool whole = incoming_->data.size() == incoming_->declared;
    const bool ok = whole && given == computed;
    log(name + " end crc " + hex(given, 4) + (ok ? " ok" : whole ? " bad crc" : " short"));
    if (ok)
    {
        checkPatch(type, given);
        patchesTaken_++;
    }
    // The open patch closes whether it was taken or refused.
    incoming_.reset();
    romReply(type, op, ok ? 0 : 1);
}

const BleReferencePatch *BleModel::expectedPatch() const
{
    // On revision A, index 0 is the copy patch and list entries follow from index 1. Revision B
    // starts the list at 0. Past the end of the list, no patch is expected.
    if (revisionA())
    {
        if (patchIndex_ == 0)
        {
            return &kBleReferenceCopyPatch;
        }
        return patchIndex_ <= kBleReferenceListLength ? &kBleReferenceRevA[patchIndex_ - 1]
                                                      : nullptr;
    }
    return patchIndex_ < kBleReferenceListLength ? &kBleReferenceRevB[patchIndex_] : nullptr;
}

void BleModel::checkPatch(uint8_t type, uint16_t crc)
{
    (void)crc;
    const std::vector<uint8_t> &data = incoming_->data;
    const BleReferencePatch *ref = expectedPatch();
    // listPatch is false only for revision A's copy patch.
    const bool listPatch = !(revisionA() && patchIndex_ == 0);
    std::string problem;
    if (ref == nullptr)
    {
        problem = "no patch expected here";
    }
    else if (revisionA() && listPatch && sessionPackets_ == 0)
    {
        problem = "sent before the session start";
    }
    else if (ref->type != type)
    {
        problem = "type " + hex(ref->type, 2) + " expected";
    }
    else if (ref->size != data.size())
    {
        problem = std::to_string(ref->size) + " bytes expected";
    }
    else
    {
        for (std::size_t i = 0; i < data.size(); i++)
        {
            if (data[i] != ref->data[i] && !editable(*ref, i))
            {
                problem = "differs at byte " + std::to_string(i);
                break;
            }
        }
    }
    // The index moves on even after a mismatch, so one bad patch does not shift the comparison of
    // later ones.
    patchIndex_++;
    if (!problem.empty())
    {
        referenceMismatches_++;
        log(hex(type, 2) + " differs from the reference: " + problem);
        return;
    }

    // Bytes 8 to 15 of a performance list patch are kept as the trim bytes.
    if (type == kTypePerformance && listPatch && data.size() >= 16)
    {
        trimBytes_.assign(data.begin() + 8, data.begin() + 16);
        std::string line = "BB trim words";
        for (std::size_t i = 8; i < 16; i++)
        {
            line += " " + hex(data[i], 2);
        }
        log(line);
    }
    if (type == kTypeNvds)
    {
        nvds_.clear();
        std::string line = "DD values";
        // Each entry is a tag, one skipped byte, a length and that many value bytes. Parsing stops
        // at tag 0, at a truncated entry or at the end of the data. For example, tag 01, a skipped
        // byte, length 2 and two value bytes starting at 4 put the next entry at 9. A repeated tag
        // keeps its last value, and only values of up to two bytes are logged.
        std::size_t at = 4; // behind "NVDS"
        while (at + 3 <= data.size() && data[at] != 0)
        {
            const uint8_t tag = data[at];
            const std::size_t length = data[at + 2];
            if (at + 3 + length > data.size())
            {
                break;
            }
            nvds_[tag].assign(data.begin() + static_cast<long>(at + 3),
                              data.begin() + static_cast<long>(at + 3 + length));
            if (length <= 2)
            {
                line += " " + hex(tag, 2) + "=";
                for (std::size_t i = 0; i < length; i++)
                {
                    line += hex(data[at + 3 + i], 2);
                }
            }
            at += 3 + length;
        }
        log(line);
    }
}

// Returns a copy of the value from the last accepted NVDS patch, or nullopt if that patch lacked
// the tag.
std::optional<std::vector<uint8_t>> BleModel::nvdsValue(uint8_t tag) const
{
    const auto it = nvds_.find(tag);
    if (it == nvds_.end())
    {
        return std::nullopt;
    }
    return it->second;
}

void BleModel::romSession(uint8_t op)
{
    (void)op;
    sessionPackets_++;
    // On revision A the expected count includes the copy patch.
    const std::size_t listEnd = revisionA() ? kBleReferenceListLength + 1 : kBleReferenceListLength;
    // Only revision A has a start packet: the first session packet, which must come after exactly
    // the copy patch. Every other session packet ends the session.
    const bool start = revisionA() && sessionPackets_ == 1;
    if (start)
    {
        if (patchIndex_ != 1)
        {
            referenceMismatches_++;
            log("EE session start out of order");
            return;
        }
        log("EE session start");
        return;
    }
    if (patchIndex_ != listEnd)
    {
        referenceMismatches_++;
        log("EE session end with " + std::to_string(patchIndex_) + " patches");
    }
    else
    {
        log("EE session end");
    }
    // The session counts as ended even after a mismatch, so a restart can still be accepted.
    sessionEnded_ = true;
}

void BleModel::romRestart(const std::vector<uint8_t> &params)
{
    // A restart needs an ended session and a single parameter byte equal to 1.
    const bool accepted = sessionEnded_ && params.size() == 1 && params[0] == 1;
    const uint8_t status =
        accepted ? controller::status::kSuccess : controller::status::kCommandDisallowed;
    log(std::string("FD04 restart ") +
        (accepted ? "with " + std::to_string(patchesTaken_) + " patches" : "refused"));
    // A raw Command Complete: status and the patches taken.
    queueFrame({kEvent, controller::evt::kCommandComplete, 0x06, 0x01,
                static_cast<uint8_t>(kRestart & 0xFF), static_cast<uint8_t>(kRestart >> 8), status,
                static_cast<uint8_t>(patchesTaken_), static_cast<uint8_t>(patchesTaken_ >> 8)});
    // The patched code starts only after restartTime, through enterPatched.
    if (accepted)
    {
        state_ = CoreState::Restarting;
        schedule(cfg_.restartTime, &BleModel::enterPatched, &powerEvent_);
    }
}

void BleModel::enterPatched()
{
    followPower();
    // If state_ is no longer Restarting once followPower has run, the patched code does not start.
    if (state_ != CoreState::Restarting)
    {
        return;
    }
    state_ = CoreState::Patched;
    h4_.reset();
    controller_->hardReset();
    // The controller starts with the power set by the register map's power word, not the reset
    // default.
    controller_->setTxPowerDbm(txPowerDbmOf(txPowerValue()));
    log("patched code running");
    updateRequest();
}

// ---- Register map ------------------------------------------------------------------

uint32_t BleModel::registerValue(uint32_t address) const
{
    // The sleep clock register is not kept in regs_. It reads the bad value while badClockNow_ is
    // set and the configured value otherwise. Unknown addresses read 0.
    if (address == sleepClockRegister(revision()))
    {
        return badClockNow_ ? badClockValue_ : cfg_.sleepClock;
    }
    const auto it = regs_.find(address);
    return it == regs_.end() ? 0u : it->second;
}

uint32_t BleModel::txPowerValue() const
{
    return registerValue(powerWordRegister(revision())) & 0xFFu;
}

void BleModel::registerWritten(uint32_t address, uint32_t value)
{
    // Every write is kept, and a write to the power word also sets the controller's power at once
    // from its low byte.
    regs_[address] = value;
    if (address == powerWordRegister(revision()))
    {
        controller_->setTxPowerDbm(txPowerDbmOf(value & 0xFFu));
    }
}

// Answered at once and ahead of queued packets: the host's register access
// reads the next packet as its answer.
void BleModel::registerCommand(uint16_t opcode, const std::vector<uint8_t> &params)
{
    const bool write = opcode == kRegisterWrite;
    std::vector<uint8_t> ret;
    // A read takes a 4-byte address and a write takes an address plus a 4-byte value. Any other
    // length gets InvalidParams.
    if (params.size() != (write ? 8u : 4u))
    {
        ret = {controller::status::kInvalidParams};
    }
    else
    {
        const uint32_t address = le32(params.data());
        if (write)
        {
            const uint32_t value = le32(params.data() + 4);
            registerWritten(address, value);
            registerLog_.push_back({true, address, value});
            ret = {controller::status::kSuccess};
        }
        else if (unansweredReads_.count(address) != 0)
        {
            // Reads of addresses in unansweredReads_ get no event at all and are not logged.
            return;
        }
        else
        {
            const uint32_t value = registerValue(address);
            registerLog_.push_back({false, address, value});
            ret = controller::Bytes{}.u8(controller::status::kSuccess).u32(value).v;
        }
    }
    // The Command Complete layout is the event code, a parameter length of 3 plus the return
    // bytes, one packet allowed, the opcode little-endian, then the return bytes. A successful
    // read returns 5 bytes, so the length is 8.
    std::vector<uint8_t> event = {controller::evt::kCommandComplete,
                                  static_cast<uint8_t>(3 + ret.size()), 0x01,
                                  static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8)};
    event.insert(event.end(), ret.begin(), ret.end());
    queuePacket(kEvent, event, true);
}

// ---- Patched code ----------------------------------------------------------------

void BleModel::fromHost(uint8_t type, const std::vector<uint8_t> &packet)
{
    if (silent_)
    {
        // Taken and never answered: the log shows what the host sent.
        if (snoop_ != nullptr)
        {
            snoop_->record(board_.clock().now(), type, false, packet.data(), packet.size());
        }
        return;
    }
    // opcode stays 0 unless the packet is a command of at least 3 bytes.
    uint16_t opcode = 0;
    if (type == kCommand && packet.size() >= 3)
    {
        opcode = le16(packet.data());
        commands_.push_back(opcode);
        // Register commands bypass both the external and the built-in controller.
        if (opcode == kRegisterRead || opcode == kRegisterWrite)
        {
            if (snoop_ != nullptr)
            {
                snoop_->record(board_.clock().now(), type, false, packet.data(), packet.size());
            }
            registerCommand(opcode, std::vector<uint8_t>(packet.begin() + 3, packet.end()));
            return;
        }
    }
    // With an external controller, everything except vendor-OGF commands goes to it; vendor
    // commands stay with the built-in controller.
    if (external_ != nullptr &&
        !(type == kCommand && controller::op::ogf(opcode) == controller::op::kVendorOgf))
    {
        if (snoop_ != nullptr)
        {
            snoop_->record(board_.clock().now(), type, false, packet.data(), packet.size());
        }
        external_->sendToController(type, packet);
        return;
    }
    controller_->receiveFromHost(type, packet);
    // The power word is the core's own setting: HCI Reset keeps it.
    if (opcode == kHciReset)
    {
        controller_->setTxPowerDbm(txPowerDbmOf(txPowerValue()));
    }
}

void BleModel::toHost(uint8_t type, const std::vector<uint8_t> &packet)
{
    // Nothing reaches the host while silent or before the patched code runs.
    if (silent_ || state_ != CoreState::Patched)
    {
        return;
    }
    queuePacket(type, packet, false);
}

void BleModel::sendToHost(uint8_t h4Type, const std::vector<uint8_t> &packet)
{
    toHost(h4Type, packet);
}

void BleModel::queuePacket(uint8_t type, const std::vector<uint8_t> &packet, bool front)
{
    std::vector<uint8_t> frame;
    // The announce is one-shot, and the packet it replaces is discarded. The filler frame carries
    // no type byte.
    if (announce_)
    {
        // A length the host must refuse, then that many filler bytes.
        const uint16_t length = *announce_;
        announce_.reset();
        frame = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        frame.resize(2u + length, 0xA5);
        queueFrame(std::move(frame), front);
        return;
    }
    // The length counts the type byte, so a 4-byte packet gets length 5 and becomes a 7-byte
    // frame.
    const std::size_t length = packet.size() + 1;
    frame.reserve(length + 2);
    frame.push_back(static_cast<uint8_t>(length));
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(type);
    frame.insert(frame.end(), packet.begin(), packet.end());
    // Only packets queued at the front are recorded here, and only once the patched code runs.
    if (front && snoop_ != nullptr && state_ == CoreState::Patched)
    {
        snoop_->record(board_.clock().now(), type, true, packet.data(), packet.size());
    }
    queueFrame(std::move(frame), front);
}

} // namespace sim::orvane3
