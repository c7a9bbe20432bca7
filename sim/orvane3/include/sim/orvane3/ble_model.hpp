// The Orvane3 BLE interface block (0x5000C100..0x5000C410) and the BLE
// controller core behind it, on the virtual controller engine
// (sim::controller::Controller), with information block 1 (0x50023800), the
// core's trim words.
//
// The chip owns one (Chip::ble()), on a radio medium of its own that other
// in-process devices join through air():
//
//     sim::Board board;
//     sim::orvane3::Chip chip(board);
//     chip.ble().setInfo1Word(1, 0x12345678);    // patch trim B
//     sim::controller::Controller scanner(chip.ble().air(), {});
//
// What it models:
// - Power: the core runs while the BLE power domain (peripheral 14 of the
//   power controller) is on and the power-on request (BLEIF_PWRCMD bit 0) is
//   set; BLEIF_BSTATUS bits 8..10 read 3 powerUpTime later. Switching either
//   off loses everything the core held (output, session, patches, engine
//   state, address); the interface registers keep their values.
// - ROM code, after romBootTime: BLEIF_BSTATUS bit 3 means ready for a
//   packet. Patch packets (01 type F1/F2/F3 ...) are answered after
//   romProcessTime with raw 5-byte replies (04 type op 01 status); a patch's
//   end packet whose CRC-16 does not match the data received, or whose data
//   does not have the length its start packet gave, is answered with status
//   1. Types, order, lengths and contents are compared with the SDK's
//   reference sets (ble_patch_reference.hpp) for the chip's revision (copy
//   patch, session start, three patches, session end on revision A; three
//   patches and the session packet on B); the bytes the boot and the
//   configuration rewrite (trim words, revision-A parameter values) are
//   recorded instead. 0xFD04 after the session end is answered with a raw
//   9-byte Command Complete (status, then the patches taken, u16) and
//   restarts the core into patched code restartTime later. The session goes
//   to patchLog(), not to the HCI log.
// - Patched code: BLEIF_BSTATUS bit 3 means busy (busyTime after each packet
//   written); a wake request (BLEIF_WAKE bit 1, or the hold-awake override
//   written) sets BLEIF_INTSTAT bit 8 wakeLatency later, unless the core has
//   a packet to send (the host's write then yields to the request line).
//   Written bytes are H4 packets, reassembled across transfers; commands and
//   ACL data go to the engine, whose packets come back as reads of a 2-byte
//   length followed by the packet with its indicator. Vendor commands: 0xFC32
//   sets the public address; 0xFD02/0xFD03 read and write the core's register
//   map (answered at once, ahead of queued packets: the 32 kHz measurement,
//   the transmit-power word, the radio trims). The engine offers 8 ACL
//   buffers.
// - Register map (also answered by the ROM code, in the length-prefixed
//   form): the 32 kHz measurement at 0x20006054 (0x20006858 on revision
//   0x21) reads sleepClock; the low byte of the power word 0x20006038
//   (0x20006838) sets the radio's transmit power; other words are storage.
// - Request line: BLEIF_BSTATUS bit 7 is high while the core has bytes to
//   send. BLEIF_INTSTAT bit 7 is set when it rises and again each time a
//   packet (or ROM reply) has been read while another one waits.
// - Transfers: BLEIF_CMD starts one (the same command word written again
//   before any data moved changes nothing); data moves one FIFO word per
//   wordTime through 64-byte FIFOs; command complete (BLEIF_INTSTAT bit 0)
//   follows the last word. A transfer needs the interface clock
//   (BLEIF_CLKCFG bit 0) and a powered core.
// - Interrupt: BLEIF_INTSTAT AND BLEIF_INTEN on IRQ 12; BLEIF_INTCLR clears
//   with 1s; bit 9 is never set.
//
// External controller (useExternalController): patched code sends its HCI
// to a controller in another process over an H4 socket (sim-controller)
// instead of the built-in engine. The core's own vendor commands (OGF 0x3F:
// the address, the register map) stay with the front end; every other
// packet crosses at the virtual time it was written, and the answers come
// back the same way. The HCI log then holds both.
//
// What it approximates: the SPI clock select has no effect (one word per
// wordTime); the FIFO thresholds, the threshold status (bit 1), the
// configuration word, the wake override's sleep and the MCU's BLE supply
// switch have no effect; the core never sleeps; a read beyond what the core
// has gives zeros (counted); words pushed beyond a write's length, or with
// no write running, are dropped (counted).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/controller.hpp"
#include "sim/controller/h4_stream.hpp"
#include "sim/hci_link/h4_socket.hpp"
#include "sim/irq_line.hpp"
#include "sim/radio/medium.hpp"
#include "sim/orvane3/ble_patch_reference.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class PwrctrlModel;
class McuctrlModel;

struct BleCoreConfig
{
    controller::ControllerConfig controller;
    Time powerUpTime = 50 * kNsPerUs;    // power-on request to power state 3
    Time romBootTime = 100 * kNsPerUs;   // power state 3 to ROM ready
    Time romProcessTime = 30 * kNsPerUs; // a ROM packet to its reply
    Time restartTime = 100 * kNsPerMs;   // 0xFD04 to patched code
    Time wakeLatency = 20 * kNsPerUs;    // wake request to ready (patched)
    Time busyTime = 10 * kNsPerUs;       // patched: busy after a packet
    Time wordTime = 1 * kNsPerUs;        // one FIFO word across the interface
    uint32_t sleepClock = 0x8000;        // the 32 kHz measurement, in range
};

// One access of the core's register map.
struct BleRegisterAccess
{
    bool write;
    uint32_t address;
    uint32_t value; // written, or read back
};

class BleModel final : public WordModel
{
  public:
    static constexpr unsigned kIrq = 12;
    static constexpr std::size_t kFifoBytes = 64;
    static constexpr uint32_t kInfo1Erased = 0xFFFFFFFFu;

    // The chip maps the model at O3_BLEIF_BASE and info1Face() at
    // O3_INFO1_BASE; the core follows the chip's power controller and
    // revision.
    BleModel(Board &board, PwrctrlModel &pwrctrl, McuctrlModel &mcuctrl,
             const BleCoreConfig &config = {});
    ~BleModel() override;
    BleModel(const BleModel &) = delete;
    BleModel &operator=(const BleModel &) = delete;

    // Timings and the 32 kHz measurement, read when used.
    BleCoreConfig &config() { return cfg_; }
    Model &info1Face();

    const char *name() const override { return "orvane3.ble"; }
    // A chip reset: the BLE domain goes off with it.
    void reset() override;

    controller::Controller &controller() { return *controller_; }
    // The medium the core's radio is on (its own unless one was given).
    radio::Air &air() { return *air_; }
    // Logs patched-mode HCI traffic; null stops logging.
    void setSnoop(controller::BtsnoopWriter *snoop);
    // Sends patched code's HCI to the controller served on `socketPath`
    // (sim-controller, host clock) from now on; false, with the reason in
    // `error`, when it cannot be reached.
    bool useExternalController(const std::string &socketPath, std::string &error);
    bool externalController() const { return external_ != nullptr; }

    // ---- Information block 1 (set by the test; erased = 0xFFFFFFFF) ----
    // Word n at 0x50023800 + 4n: 0, 1 patch trims, 2 radio trim.
    void setInfo1Word(unsigned index, uint32_t value);

    // ---- State ----
    enum class CoreState
    {
        Off,
        PoweringUp,
        RomBooting,
        Rom,
        Restarting,
        Patched,
    };
    CoreState coreState() const { return state_; }
    bool patched() const { return state_ == CoreState::Patched; }
    bool requestLine() const { return request_; }
    unsigned powerUps() const { return powerUps_; }
    // Bytes the core still has to send.
    std::size_t pendingOutput() const;

    // The patch session as the ROM code saw it, one line per packet.
    const std::vector<std::string> &patchLog() const { return patchLog_; }
    void clearPatchLog() { patchLog_.clear(); }
    // Patches whose type, place, length or contents differ from the reference.
    unsigned referenceMismatches() const { return referenceMismatches_; }
    // Patches accepted (CRC and length right) since the last power-up.
    unsigned patchesTaken() const { return patchesTaken_; }
    // The last performance patch's bytes 8..15 (the trim words) and the
    // values of the last NVDS patch's entries, by tag.
    std::vector<uint8_t> performanceTrimBytes() const { return trimBytes_; }
    std::optional<std::vector<uint8_t>> nvdsValue(uint8_t tag) const;

    // Register map.
    const std::vector<BleRegisterAccess> &registerLog() const { return registerLog_; }
    void clearRegisterLog() { registerLog_.clear(); }
    uint32_t registerValue(uint32_t address) const;
    // The transmit-power value (0..15) in the power word.
    uint32_t txPowerValue() const;
    static int8_t txPowerDbmOf(uint32_t value);

    // Transfers as the interface saw them.
    unsigned transfers() const { return transfers_; }
    unsigned repeatedCommands() const { return repeatedCommands_; }
    unsigned droppedWords() const { return droppedWords_; }
    unsigned readUnderruns() const { return readUnderruns_; }
    // Sizes of the write transfers' data, in order (the last `n`).
    const std::vector<uint32_t> &writeLengths() const { return writeLengths_; }
    // Words pushed into the write FIFO since construction.
    unsigned wordsPushed() const { return wordsPushed_; }
    // Commands the patched core took (opcode), in order.
    const std::vector<uint16_t> &commands() const { return commands_; }
    void clearCommands() { commands_.clear(); }

    // ---- Test hooks ----
    // The power state never reaches 3 (stays 1).
    void holdPowerState(bool hold) { holdPower_ = hold; }
    enum class ReplyFault
    {
        Missing, // no reply at all
        Bad,     // status 1 in the reply
    };
    // The `nth` ROM patch reply from now (0 = the next) is faulty.
    void faultPatchReply(unsigned nth, ReplyFault fault)
    {
        replyFaults_[repliesSeen_ + nth] = fault;
    }
    // The 32 kHz measurement reads `value` for the next `boots` power-ups.
    void setBadSleepClock(uint32_t value, unsigned boots);
    // The next packet to the host is announced with this length (and as many
    // filler bytes follow).
    void announceLength(uint16_t length);
    // The core stops answering: writes are taken and dropped, nothing comes
    // out, its radio is silent; until it is powered off.
    void setSilent(bool silent);
    bool silent() const { return silent_; }
    // Transfers move their data but never complete (until powered off).
    void stallCommandComplete(bool stall) { stallComplete_ = stall; }
    // Reads start but no data comes (until powered off).
    void stallReadData(bool stall) { stallReadData_ = stall; }
    // Patched code never says it is ready for a write (until powered off).
    void refuseWrites(bool refuse) { refuseWrites_ = refuse; }
    bool refusingWrites() const { return refuseWrites_; }
    // Register reads of `address` are taken but never answered.
    void leaveReadUnanswered(uint32_t address) { unansweredReads_.insert(address); }
    void answerAllReads() { unansweredReads_.clear(); }
    // Sends a packet to the host as the core would (patched code).
    void sendToHost(uint8_t h4Type, const std::vector<uint8_t> &packet);

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    class Info1Face;
    struct Frame
    {
        std::vector<uint8_t> bytes;
    };

    void schedule(Time delay, void (BleModel::*fn)(), EventId *id);

    // Power (ble_model.cpp).
    bool domainOn() const;
    void followPower();
    void powerOff();
    void poweredUp();
    void romReady();
    void enterPatched();

    // Interface (ble_model.cpp).
    void writeCommand(uint32_t value);
    void pushWord(uint32_t value);
    void popWord();
    void moveWord();
    void finishTransfer();
    uint8_t takeOutputByte();
    void updateRequest();
    void updateIrq();
    void setStatus(uint32_t bits);
    void wakeRequested();
    void grantReady();
    void endBusy();

    // Core (ble_core.cpp).
    void coreReceive(const std::vector<uint8_t> &bytes);
    void romPacket(const std::vector<uint8_t> &bytes);
    void romPatchPacket(uint8_t type, uint8_t op, const std::vector<uint8_t> &payload);
    void romReply(uint8_t type, uint8_t op, uint8_t status);
    void romSession(uint8_t op);
    void romRestart(const std::vector<uint8_t> &params);
    void checkPatch(uint8_t type, uint16_t crc);
    const BleReferencePatch *expectedPatch() const;
    void fromHost(uint8_t type, const std::vector<uint8_t> &packet);
    void toHost(uint8_t type, const std::vector<uint8_t> &packet);
    void registerCommand(uint16_t opcode, const std::vector<uint8_t> &params);
    void registerWritten(uint32_t address, uint32_t value);
    void queueFrame(std::vector<uint8_t> bytes, bool front = false);
    void queuePacket(uint8_t type, const std::vector<uint8_t> &packet, bool front);
    void log(const std::string &line);
    bool revisionA() const;
    uint32_t revision() const;
    void resetCore();

    Board &board_;
    PwrctrlModel &pwrctrl_;
    McuctrlModel &mcuctrl_;
    BleCoreConfig cfg_;
    std::unique_ptr<radio::Medium> ownMedium_;
    radio::Air *air_;
    std::unique_ptr<controller::Controller> controller_;
    controller::H4Stream h4_;
    controller::BtsnoopWriter *snoop_ = nullptr;
    // An external controller, when patched code's HCI goes to one.
    std::unique_ptr<hci_link::SimControllerSession> session_;
    hci_link::HciLink *external_ = nullptr;
    IrqLine irq_;
    std::unique_ptr<Info1Face> info1_;
    std::shared_ptr<BleModel *> self_;

    // Interface registers.
    uint32_t fifoThr_ = 0, fifoCtrl_ = 0, clkCfg_ = 0, cmd_ = 0, offsetHi_ = 0;
    uint32_t inten_ = 0, intstat_ = 0, bleCfg_ = 0, pwrCmd_ = 0, wake_ = 0;
    std::deque<uint32_t> wrFifo_, rdFifo_;
    uint32_t info1Words_[4] = {kInfo1Erased, kInfo1Erased, kInfo1Erased, kInfo1Erased};

    // The running transfer.
    struct Transfer
    {
        bool active = false;
        bool write = false;
        uint32_t command = 0;
        uint32_t length = 0;        // data bytes
        uint32_t moved = 0;         // data bytes moved so far
        std::vector<uint8_t> bytes; // offset bytes, then data (writes)
    };
    Transfer xfer_;
    EventId moveEvent_ = 0;

    // Core.
    CoreState state_ = CoreState::Off;
    EventId powerEvent_ = 0;
    bool request_ = false;
    bool busy_ = false;
    EventId busyEvent_ = 0;
    bool wakePending_ = false;
    EventId wakeEvent_ = 0;
    std::deque<Frame> out_;
    std::size_t outOffset_ = 0;
    bool silent_ = false;
    bool holdPower_ = false;
    bool stallComplete_ = false;
    bool stallReadData_ = false;
    bool refuseWrites_ = false;
    std::set<uint32_t> unansweredReads_;
    std::optional<uint16_t> announce_;
    unsigned powerUps_ = 0;
    uint32_t badClockValue_ = 0;
    unsigned badClockBoots_ = 0;
    bool badClockNow_ = false;

    // ROM patch session.
    struct Incoming
    {
        uint8_t type = 0;
        uint32_t declared = 0;
        std::vector<uint8_t> data;
    };
    std::optional<Incoming> incoming_;
    unsigned sessionPackets_ = 0;
    unsigned patchesTaken_ = 0;
    unsigned patchIndex_ = 0; // position in the expected order
    bool sessionEnded_ = false;
    unsigned repliesSeen_ = 0;
    std::map<unsigned, ReplyFault> replyFaults_;
    unsigned referenceMismatches_ = 0;
    std::vector<uint8_t> trimBytes_;
    std::map<uint8_t, std::vector<uint8_t>> nvds_;
    std::vector<std::string> patchLog_;

    // Register map.
    std::map<uint32_t, uint32_t> regs_;
    std::vector<BleRegisterAccess> registerLog_;

    // Counters.
    unsigned transfers_ = 0, repeatedCommands_ = 0, droppedWords_ = 0, readUnderruns_ = 0;
    unsigned wordsPushed_ = 0;
    std::vector<uint32_t> writeLengths_;
    std::vector<uint16_t> commands_;
};

} // namespace sim::orvane3
