// The EM9304 BLE controller on an Orvane2 board: an SPI slave on IOM 5 in
// front of the virtual controller engine (sim::controller::Controller), with
// its vendor commands and its patch container store.
//
//     sim::Board board;
//     sim::orvane2::Chip chip(board);
//     sim::em9304::Em9304Model em9304(chip);        // its own radio medium
//     em9304.setContainers(sim::em9304::Em9304Model::factoryContainers());
//
// What it models:
// - Pads: held in reset while pad 42 is low (everything but the container
//   store is lost); after pad 42 rises it boots for bootTime and announces
//   itself with the vendor event 04 FF 01 01 (active state entered). Chip
//   select is pad 45, followed through the GPIO model's pad level; the IOM's
//   own chip-select field is ignored. The ready line is pad 46, applied as
//   the pad's outside level.
// - SPI framing, per chip-select period: the first byte is the header and is
//   answered with the status 0xC0 (0x00 while the ready line is low); the
//   second byte is answered with the free receive space (header 0x42) or the
//   length of one burst (header 0x81); then the data. Bytes written beyond
//   the space given are dropped and counted; bytes read beyond the burst
//   read 0x00 and are counted. Written bytes are reassembled into H4 packets
//   across transactions when chip select rises.
// - Ready line: high while the EM9304 has output, or while chip select is
//   low and it can take data (after a wake-up latency, longer with sleep
//   enabled); it drops when chip select rises and, if output is still
//   pending, rises again readyGap later, so every burst gets its own edge.
// - Output: one packet per burst, at most 255 bytes (a longer packet takes
//   several bursts); the EM9304's vendor events are packets of their own.
//   ACL buffers offered to the host are at most 251 bytes.
// - Vendor commands: transmit power level (0xFC26, levels 0..17), the
//   transmitter test (0xFC11: mode 4 continuous wave, 1 continuous
//   modulation, followed by the vendor event 04 FF 01 03) and its end
//   (0xFC12), sleep (0xFC2D), memory access enables (0xFC2B: bit 0 OTP,
//   bit 1 instruction RAM), patch query (0xFC34), patch write and continue
//   (0xFC27, 0xFC28), write at address (0xFC22, only container headers:
//   the magic followed by the size word marked 0x36 invalidates the
//   container at that address) and CPU reset (0xFC32: its Command Complete
//   goes out, then the controller core restarts and announces itself
//   again). Command Completes carry one command packet.
// - Patch store: a container list whose initial contents each test sets
//   (factoryContainers() by default), container 0 first. Queries see the
//   list as it was at the last boot (reset release or CPU reset) without
//   the containers invalidated before it. A written container is checked
//   when its last byte arrives (magic, length, CRC-32 of the image) and
//   compared with the SDK's reference containers (patch_reference.hpp); it
//   is stored at the next free address of its target memory and appears at
//   the next boot.
//
// External controller (useExternalController): the host interface goes to a
// controller in another process over an H4 socket (sim-controller) instead
// of the built-in engine. The EM9304's own vendor commands (OGF 0x3F) stay
// with the front end, as does the patch store; every other packet crosses to
// the external controller at the virtual time it was sent, and its packets
// come back the same way. The HCI log then holds both.
//
// What it approximates: the store survives resets (as if every memory were
// non-volatile); the CPU reset keeps the SPI interface and the output not
// yet read; memory enables only gate patch writes; sleep changes only the
// wake-up latency; the vendor power level is kept across HCI Reset; writes
// at addresses other than container headers are refused (status 0x12);
// bytes exchanged while chip select is high or during reset read 0x00.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/controller.hpp"
#include "sim/controller/h4_stream.hpp"
#include "sim/hci_link/h4_socket.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/orvane2/iom_slave.hpp"
#include "sim/radio/medium.hpp"

namespace sim::em9304
{

// One patch container on the EM9304.
struct Container
{
    uint32_t address = 0;
    uint32_t size = 0;
    uint16_t buildNumber = 0;
    uint16_t userBuildNumber = 0;
    uint8_t version = 0;
    uint8_t type = 0;
    uint8_t id = 0;
    bool invalidated = false;
    // Written over the link: its image, and whether it equals the SDK's
    // reference container of the same identity.
    std::vector<uint8_t> image;
    bool matchesReference = false;
};

// A command as the EM9304 received it.
struct CommandRecord
{
    uint16_t opcode;
    std::vector<uint8_t> params;
};

struct Em9304Config
{
    controller::ControllerConfig controller;
    // Free receive space reported to a write header.
    uint8_t rxSpace = 255;
    Time bootTime = 5 * kNsPerMs;     // reset release to active
    Time cpuResetTime = 2 * kNsPerMs; // CPU reset to active
    Time wakeLatency = 10 * kNsPerUs; // chip select low to ready, awake
    Time sleepWakeLatency = 200 * kNsPerUs;
    Time readyGap = 2 * kNsPerUs; // ready low after chip select rises
};

class Em9304Model final : public orvane2::IomSlave
{
  public:
    static constexpr unsigned kIom = 5;
    static constexpr unsigned kResetPad = 42;
    static constexpr unsigned kCsPad = 45;
    static constexpr unsigned kReadyPad = 46;
    static constexpr uint8_t kStatusReady = 0xC0;
    static constexpr uint8_t kHeaderWrite = 0x42;
    static constexpr uint8_t kHeaderRead = 0x81;
    static constexpr std::size_t kMaxBurst = 255;
    static constexpr uint16_t kMaxAclBufSize = 251;
    static constexpr uint32_t kIramBase = 0x00300000;
    static constexpr uint32_t kOtpBase = 0x00020000;
    // The transmit power of each vendor level, in tenths of a dBm.
    static const int16_t kLevelTenthsDbm[18];
    // A level's power rounded to whole dBm (what the radio uses).
    static int8_t levelDbm(int level);

    // On `air` (another device's medium), or on a medium of its own.
    Em9304Model(orvane2::Chip &chip, radio::Air &air, const Em9304Config &config = {});
    explicit Em9304Model(orvane2::Chip &chip, const Em9304Config &config = {});
    ~Em9304Model() override;
    Em9304Model(const Em9304Model &) = delete;
    Em9304Model &operator=(const Em9304Model &) = delete;

    controller::Controller &controller() { return *controller_; }
    // Logs every HCI packet crossing the EM9304's host interface.
    void setSnoop(controller::BtsnoopWriter *snoop)
    {
        snoop_ = snoop;
        controller_->setSnoop(snoop);
    }
    // Sends the host interface to the controller served on `socketPath`
    // (sim-controller, host clock) from now on; false, with the reason in
    // `error`, when it cannot be reached.
    bool useExternalController(const std::string &socketPath, std::string &error);
    bool externalController() const { return external_ != nullptr; }

    // ---- State ----
    bool inReset() const { return resetHeld_; }
    bool active() const { return coreUp_; }
    bool readyLine() const { return ready_; }
    bool sleepEnabled() const { return sleep_; }
    uint8_t memoryEnables() const { return memoryEnables_; }
    // The last level set with 0xFC26, or -1.
    int txPowerLevel() const { return txPowerLevel_; }
    // The running vendor transmitter test mode, 0 when none.
    uint8_t testMode() const { return testMode_; }
    // The RF channel of the running vendor transmitter test.
    uint8_t testChannel() const { return testChannel_; }
    std::size_t pendingOutput() const { return out_.size(); }

    const std::vector<CommandRecord> &commands() const { return commands_; }
    // "FC2D 00"-style lines: opcode, then the parameters in hex.
    std::vector<std::string> commandLog() const;
    void clearCommands() { commands_.clear(); }
    // Every burst the host read, as read.
    const std::vector<std::vector<uint8_t>> &burstsRead() const { return bursts_; }
    unsigned readyEdges() const { return readyEdges_; }
    unsigned writeTransactions() const { return writeTransactions_; }
    unsigned readTransactions() const { return readTransactions_; }
    // Sizes of the write transactions' data phases, in order.
    const std::vector<std::size_t> &writeChunks() const { return writeChunks_; }
    unsigned overruns() const { return overruns_; }
    unsigned underruns() const { return underruns_; }
    unsigned strayBytes() const { return stray_; }
    unsigned resets() const { return resets_; }
    unsigned cpuResets() const { return cpuResets_; }

    // ---- Patch store ----
    // A fresh EM9304: its ROM container 0 and one base container in OTP.
    static std::vector<Container> factoryContainers();
    // Replaces the store (container 0 first) and what queries see.
    void setContainers(std::vector<Container> containers);
    const std::vector<Container> &containers() const { return store_; }
    // What a query sees now.
    const std::vector<Container> &visibleContainers() const { return visible_; }
    unsigned containersWritten() const { return containersWritten_; }
    unsigned referenceMismatches() const { return referenceMismatches_; }

    // ---- Test hooks ----
    void setRxSpace(uint8_t space) { cfg_.rxSpace = space; }
    // The ready line never rises (an EM9304 that hangs).
    void holdReadyLow(bool hold);
    // Answers headers with this status byte instead of the real one.
    void setStatusOverride(std::optional<uint8_t> status) { statusOverride_ = status; }
    // The next `count` commands with `opcode` get no reply.
    void dropReplies(uint16_t opcode, unsigned count) { drop_[opcode] += count; }
    // The next reply to `opcode` reports 0 command packets (a wrong form).
    void malformNextReply(uint16_t opcode) { malform_[opcode]++; }
    // The `nth` patch write or continue from now (0 = the next) is answered
    // `answer`, whatever the container's state.
    void forcePatchAnswer(unsigned nth, uint8_t answer);
    // Sends an event to the host as the EM9304 would.
    void emitEvent(uint8_t code, const std::vector<uint8_t> &params);

    // ---- IomSlave ----
    uint8_t exchange(uint8_t out) override;

  private:
    enum class Phase
    {
        Header,
        Answer,
        Write,
        Read,
        Ignore
    };

    void init();
    void onPad(unsigned pad, bool level);
    void chipSelectFell();
    void chipSelectRose();
    void enterReset();
    void leaveReset();
    void boot();
    void cpuReset();
    void resetCore();
    void toHost(uint8_t type, const std::vector<uint8_t> &packet);
    void fromHost(uint8_t type, const std::vector<uint8_t> &packet);
    std::vector<uint8_t> nextBurst() const;
    bool wantReady() const;
    void updateReady();
    void updateAt(Time at);
    Time wakeLatency() const;

    void registerVendorCommands();
    void reply(uint16_t opcode, const std::vector<uint8_t> &ret);
    bool dropping(uint16_t opcode);
    void patchQuery(const std::vector<uint8_t> &p);
    void patchData(uint16_t opcode, const std::vector<uint8_t> &p);
    void writeAtAddress(const std::vector<uint8_t> &p);
    uint8_t finishContainer();
    uint32_t allocate(uint8_t target, uint32_t size);

    orvane2::Chip &chip_;
    Clock &clock_;
    Em9304Config cfg_;
    std::unique_ptr<radio::Medium> ownMedium_;
    std::unique_ptr<controller::Controller> controller_;
    controller::BtsnoopWriter *snoop_ = nullptr;
    // An external controller, when the host interface goes to one.
    std::unique_ptr<hci_link::SimControllerSession> session_;
    hci_link::HciLink *external_ = nullptr;
    controller::H4Stream h4_;
    // Cleared by the destructor: callbacks the chip and the clock still hold
    // check it.
    std::shared_ptr<Em9304Model *> self_;

    // Interface and core.
    bool resetHeld_ = true;    // pad 42 low
    bool interfaceUp_ = false; // SPI interface and ready line working
    bool coreUp_ = false;      // the controller core takes commands
    bool selected_ = false;
    bool ready_ = false;
    bool holdLow_ = false;
    Time selectedAt_ = 0;
    Time gapUntil_ = 0;
    std::optional<uint8_t> statusOverride_;
    EventId bootEvent_ = 0;

    // Transaction in progress.
    Phase phase_ = Phase::Header;
    uint8_t header_ = 0;
    uint8_t space_ = 0;
    std::vector<uint8_t> rxBytes_;
    std::vector<uint8_t> burst_;
    std::size_t burstPos_ = 0;

    // Output: H4 packets with their indicators; the front one may be partly
    // read.
    std::deque<std::vector<uint8_t>> out_;
    std::size_t outOffset_ = 0;

    // Vendor state.
    bool sleep_ = false;
    uint8_t memoryEnables_ = 0;
    int txPowerLevel_ = -1;
    uint8_t testMode_ = 0;
    uint8_t testChannel_ = 0;

    // Patch store.
    std::vector<Container> store_;
    std::vector<Container> visible_;
    struct Pending
    {
        uint8_t target = 0;
        uint32_t size = 0;
        std::vector<uint8_t> image;
    };
    std::optional<Pending> pending_;
    unsigned patchCommands_ = 0;
    std::map<unsigned, uint8_t> forcedAnswers_;

    // Hooks and counters.
    std::map<uint16_t, unsigned> drop_;
    std::map<uint16_t, unsigned> malform_;
    std::vector<CommandRecord> commands_;
    std::vector<std::vector<uint8_t>> bursts_;
    std::vector<std::size_t> writeChunks_;
    unsigned readyEdges_ = 0, writeTransactions_ = 0, readTransactions_ = 0;
    unsigned overruns_ = 0, underruns_ = 0, stray_ = 0;
    unsigned resets_ = 0, cpuResets_ = 0;
    unsigned containersWritten_ = 0, referenceMismatches_ = 0;
};

} // namespace sim::em9304
