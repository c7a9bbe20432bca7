// The virtual BLE controller engine: HCI command processing and a link layer
// on the radio medium, shared by the EM9304 and the on-chip front ends.
//
// Host side: whole HCI packets without their H4 indicator go in through
// receiveFromHost(type, bytes); packets for the host come out through the
// host sink after a short processing delay, in order. A front end adds its
// vendor commands with addVendorCommand and may log the traffic to btsnoop.
//
// What it models: the controller state of an LE controller (event masks,
// addresses, white list, resolving list with resolvable private addresses,
// data lengths, buffers and credits), legacy advertising on channels 37/38/39
// with its random delay and scan requests, passive and active scanning with
// windows and filter policies, initiating, connections with connection events
// on channel selection algorithm #1, several PDUs per event, SN/NESN
// acknowledgement and retransmission, the LL control procedures (version,
// features, connection update with its instant, connection parameters
// request, encryption start and pause with AES-CCM, data length update,
// terminate, ping), supervision time-out, direct test mode, LE Rand, LE
// Encrypt and the P-256 commands.
//
// What it approximates: one radio shared by priority (a connection event
// pre-empts advertising and scanning; two connection events that overlap
// lose the later one); no clock drift, so window widening is a fixed margin;
// the peripheral listens at every event (peripheral latency is reported but
// not used to skip events); one PHY (1M); the host channel classification
// applies to connections created after it; the authenticated payload
// time-out is stored but not enforced; commands complete after a fixed delay
// (P-256 operations after a longer one); LE Rand, keys and access addresses
// come from a generator seeded per controller, so runs repeat.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/controller/crypto.hpp"
#include "sim/controller/hci.hpp"
#include "sim/radio/medium.hpp"

namespace sim::controller
{

struct ControllerConfig
{
    BdAddr bdAddr = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    uint8_t hciVersion = 9; // 5.0
    uint16_t hciRevision = 0x0001;
    uint8_t lmpVersion = 9;
    uint16_t manufacturer = 0xFFFF;
    uint16_t lmpSubversion = 0x0001;

    // LE ACL buffers offered to the host.
    uint16_t aclBufSize = 251;
    uint8_t numAclBufs = 8;

    // Features; each also sets its commands in the supported-commands mask.
    bool encryption = true;
    bool connParamRequest = true;
    bool privacy = true;
    bool dataLength = true;
    bool secureConnections = true; // LE Read Local P-256 Public Key, LE Generate DHKey
    // Explicit masks override what the switches above give.
    std::optional<uint64_t> leFeatures;
    std::optional<std::array<uint8_t, 64>> supportedCommands;

    uint8_t whiteListSize = 8;
    uint8_t resolvingListSize = 8;
    uint16_t maxTxOctets = 251; // with data length extension
    uint16_t maxRxOctets = 251;
    uint64_t supportedStates = 0x000003FFFFFFFFFFull;

    int8_t txPowerDbm = 0;
    uint64_t seed = 1;
    // Use the published Bluetooth P-256 debug key pair as the local key.
    bool debugP256Key = false;

    Time responseDelay = 20 * kNsPerUs;
    Time p256Delay = 2 * kNsPerMs;
};

struct ControllerStats
{
    uint64_t commands = 0;
    uint64_t aclFromHost = 0;
    uint64_t aclToHost = 0;
    uint64_t eventsToHost = 0;
    uint64_t droppedToHost = 0;
    uint64_t droppedFromHost = 0;
    uint64_t framesSent = 0;
    uint64_t framesReceived = 0;
    uint64_t retransmissions = 0;
    uint64_t dtmPacketsSent = 0;
    uint64_t skippedConnEvents = 0;
};

class Controller : public radio::RadioNode
{
  public:
    using HostSink = std::function<void(uint8_t h4Type, const std::vector<uint8_t> &packet)>;
    // A vendor command handler answers through sendCommandComplete /
    // sendCommandStatus itself.
    using VendorHandler =
        std::function<void(Controller &, uint16_t opcode, std::span<const uint8_t> params)>;

    Controller(radio::Air &air, const ControllerConfig &cfg, radio::Position pos = {});
    ~Controller() override;
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    const ControllerConfig &config() const { return cfg_; }
    Clock &clock() { return clock_; }
    void setPosition(radio::Position pos);

    // ---- Host interface ----
    void setHostSink(HostSink sink) { hostSink_ = std::move(sink); }
    void receiveFromHost(uint8_t h4Type, const uint8_t *data, std::size_t len);
    void receiveFromHost(uint8_t h4Type, const std::vector<uint8_t> &packet)
    {
        receiveFromHost(h4Type, packet.data(), packet.size());
    }
    // Logs every packet that crosses the host interface; null stops logging.
    void setSnoop(BtsnoopWriter *snoop) { snoop_ = snoop; }

    // ---- Front-end hooks ----
    void addVendorCommand(uint16_t opcode, VendorHandler handler);
    void sendCommandComplete(uint16_t opcode, std::span<const uint8_t> returnParams);
    void sendCommandStatus(uint16_t opcode, uint8_t status);
    void sendEvent(uint8_t code, std::span<const uint8_t> params);
    void setTxPowerDbm(int8_t dbm) { txPowerDbm_ = dbm; }
    int8_t txPowerDbm() const { return txPowerDbm_; }
    // A vendor continuous transmission (carrier or modulated) on an RF
    // channel; nobody decodes it. Ended by endTest().
    uint8_t startContinuousTx(uint8_t rfChannel);
    // Ends any test mode; returns the received packet count (0 for transmit).
    uint16_t endTest();
    bool inTestMode() const { return dtm_.mode != DtmMode::Off; }

    // The chip's reset line: everything an HCI Reset clears, plus packets
    // still on their way to the host and the fault hooks. No event follows.
    void hardReset();

    // ---- Fault hooks ----
    void injectHardwareError(uint8_t code);
    // Stops answering commands (they are dropped unanswered) until cleared.
    void setUnresponsive(bool on) { unresponsive_ = on; }
    // Drops the next n packets to / from the host.
    void dropToHost(unsigned n) { dropToHost_ += n; }
    void dropFromHost(unsigned n) { dropFromHost_ += n; }
    // The radio stops sending and hearing anything.
    void setRadioSilent(bool on);

    // ---- State for tests and front ends ----
    bool advertising() const { return adv_.enabled; }
    bool scanning() const { return scan_.enabled; }
    bool initiating() const { return init_.enabled; }
    std::vector<uint16_t> connectionHandles() const;
    bool encrypted(uint16_t handle) const;
    const ControllerStats &stats() const { return stats_; }
    BdAddr randomAddress() const { return randomAddr_; }
    unsigned aclOutstanding() const { return aclOutstanding_; }
    // This controller's id on the medium (the sender of its frames).
    uint32_t nodeId() const { return nodeId_; }

    // RadioNode
    void airReceive(const radio::AirFrame &frame, int8_t rssiDbm) override;
    Time nextAirActivity() const override;

  private:
    struct Addr
    {
        uint8_t type = 0; // 0 public, 1 random
        BdAddr a{};
        bool operator==(const Addr &o) const { return type == o.type && a == o.a; }
    };
    struct ResolvingEntry
    {
        uint8_t peerType = 0;
        BdAddr peerId{};
        crypto::Block peerIrk{}; // as given over HCI
        crypto::Block localIrk{};
        uint8_t privacyMode = 0; // 0 network, 1 device
        std::optional<BdAddr> localRpa;
        std::optional<BdAddr> peerRpa;
    };
    enum class Owner
    {
        None,
        Adv,
        Scan,
        Conn,
        Test
    };
    enum class DtmMode
    {
        Off,
        Tx,
        Rx,
        Carrier
    };

    struct HostPacket
    {
        std::vector<uint8_t> data;
        std::size_t offset = 0;
        bool start = true;
    };
    enum class Fixup : uint8_t
    {
        None,
        ConnUpdate,
    };
    struct TxPdu
    {
        uint8_t llid = 1;
        std::vector<uint8_t> payload;
        bool completesHostPacket = false;
        Fixup fixup = Fixup::None;
    };
    struct ConnParams
    {
        uint16_t interval = 0, latency = 0, timeout = 0;
    };
    enum class EncState
    {
        Off,
        Starting, // ENC_REQ sent or received, until both START_ENC_RSP
        Pausing,
        On
    };

    struct Conn
    {
        uint16_t handle = 0;
        bool central = false;
        uint32_t aa = 0;
        uint32_t crcInit = 0;
        ConnParams p;
        std::array<uint8_t, 5> chm{};
        uint8_t hop = 5;
        uint8_t lastUnmapped = 0;
        uint8_t rfChannel = 0;
        uint16_t counter = 0;
        Time anchor = 0;     // expected anchor of the current (or next) event
        Time windowSize = 0; // peripheral: extra listening after the anchor
        Time createdAt = 0;
        bool synced = false;
        bool everRx = false;
        Time lastRx = 0;
        int8_t rssi = -127;

        Addr peer;
        std::optional<BdAddr> peerRpa;
        std::optional<BdAddr> localRpa;

        uint8_t sn = 0, nesn = 0;
        bool haveCur = false;
        TxPdu cur;
        std::vector<uint8_t> curAir;
        std::deque<TxPdu> ctrlQ;
        std::deque<HostPacket> dataQ;
        unsigned completed = 0; // host packets acknowledged since the last report

        // Event in progress.
        EventId evTimer = 0;
        EventId rxTimer = 0;
        Time rxEarliest = 0, rxLatest = 0;
        bool peerMd = false;
        bool forceOneMore = false;
        bool firstRxInEvent = true;

        // Encryption.
        EncState enc = EncState::Off;
        bool refresh = false;
        bool txEnc = false, rxEnc = false;
        crypto::Block skMsb{};
        std::array<uint8_t, 8> iv{};
        uint64_t txCtr = 0, rxCtr = 0;
        std::array<uint8_t, 8> skdm{}, skds{};
        std::array<uint8_t, 8> rand{};
        uint16_t ediv = 0;
        crypto::Block ltk{}; // as given over HCI
        bool awaitingLtk = false;

        // Procedures.
        bool versionSent = false;
        std::optional<std::array<uint8_t, 5>> remoteVersion;
        bool hostWantsVersion = false;
        std::optional<uint64_t> remoteFeatures;
        bool featureReqSent = false;
        bool hostWantsFeatures = false;
        std::optional<ConnParams> pendingUpdate;
        uint16_t updateInstant = 0;
        bool updateFromHost = false;  // this side's host asked for it
        bool paramReqPending = false; // central: waiting for the host's answer
        bool paramReqSent = false;    // peripheral: waiting for the central
        uint16_t connTxOctets = 27;   // local maximum for this connection
        uint16_t effTx = 27, effRx = 27;
        bool lengthReqSent = false;
        uint16_t authPayloadTimeout = 3000;

        // Termination.
        bool terminating = false; // our TERMINATE_IND queued or sent
        uint8_t termReason = 0;
        bool closeAfterTx = false; // the peer's TERMINATE_IND was received
        uint8_t closeReason = 0;
        Time termStarted = 0;
    };

    // ---- HCI ----
    void handleCommand(const uint8_t *p, std::size_t len);
    void handleAcl(const uint8_t *p, std::size_t len);
    void commandComplete(uint16_t opcode, const std::vector<uint8_t> &ret);
    void commandComplete(uint16_t opcode, uint8_t st)
    {
        commandComplete(opcode, std::vector<uint8_t>{st});
    }
    void commandStatus(uint16_t opcode, uint8_t st);
    void toHost(uint8_t type, std::vector<uint8_t> pkt, Time delay);
    void event(uint8_t code, const std::vector<uint8_t> &params, Time delay = 0);
    void leEvent(uint8_t sub, const std::vector<uint8_t> &params, Time delay = 0);
    bool eventEnabled(uint8_t code) const;
    bool leEventEnabled(uint8_t sub) const;
    uint64_t leFeatures() const;
    std::array<uint8_t, 64> supportedCommands() const;
    bool commandSupported(uint16_t opcode) const;
    void reset();
    void leRand(uint8_t *out, std::size_t n);
    uint64_t nextRandom();
    const crypto::P256KeyPair &localKey();
    void commandLeConn(uint16_t opcode, const uint8_t *p, std::size_t n);
    void commandConn(uint16_t opcode, const uint8_t *p, std::size_t n);

    // ---- Addresses and lists ----
    bool whiteListed(const Addr &a) const;
    bool whiteListInUse() const;
    bool resolvingListInUse() const;
    ResolvingEntry *resolve(const Addr &a, Addr *identity);
    ResolvingEntry *findResolving(uint8_t type, const BdAddr &id);
    BdAddr makeRpa(const crypto::Block &irkLe);
    Addr ownAddress(uint8_t ownAddrType, uint8_t peerType, const BdAddr &peer,
                    std::optional<BdAddr> *rpa);
    bool isRpa(const Addr &a) const { return a.type == 1 && (a.a[5] & 0xC0) == 0x40; }
    bool acceptsPeer(const Addr &seen, const Addr &identity, bool resolved,
                     const ResolvingEntry *e) const;
    bool targetsUs(const Addr &target, const Addr &ownUsed);

    // ---- Radio ----
    EventId llAt(Time at, std::function<void()> fn);
    void llCancel(EventId &id);
    void transmit(uint8_t rfChannel, uint32_t aa, std::vector<uint8_t> pdu);
    void rxOn(Owner owner, uint8_t rfChannel, uint32_t aa, uint16_t handle = 0);
    void rxOff(Owner owner);
    void radioFree();

    // ---- Advertising ----
    void advStart();
    void advStop();
    void advEvent();
    void advSendOnChannel();
    void advNextChannel(Time at);
    void advEndEvent();
    void advAbortEvent();
    void advOnRx(const radio::AirFrame &f);
    std::vector<uint8_t> advPdu();

    // ---- Scanning and initiating ----
    void scanWindowOpen(bool init);
    void scanWindowClose(bool init);
    void scanOnRx(const radio::AirFrame &f, int8_t rssi);
    void scanResume();
    void initiateOnAdv(const radio::AirFrame &f, const Addr &advA, const Addr &identity,
                       bool resolved);
    void reportAdv(uint8_t evType, const Addr &addr, const std::vector<uint8_t> &data, int8_t rssi);
    void initCancel(uint8_t status);

    // ---- Connections ----
    Conn *conn(uint16_t handle);
    Conn &newConn(bool central);
    void connComplete(Conn &c, uint8_t status);
    void connEventStart(uint16_t handle);
    void connTx(Conn &c);
    void connOnRx(Conn &c, const radio::AirFrame &f, int8_t rssi);
    void connRxTimeout(uint16_t handle);
    void connCloseEvent(Conn &c);
    void connLost(Conn &c, uint8_t reason);
    void connClose(uint16_t handle, uint8_t reason);
    TxPdu nextPdu(Conn &c, bool &md);
    bool moreData(const Conn &c) const;
    bool dataPaused(const Conn &c) const;
    void llControl(Conn &c, const std::vector<uint8_t> &pl);
    void queueCtrl(Conn &c, std::vector<uint8_t> pdu, Fixup fx = Fixup::None);
    void ackReceived(Conn &c);
    std::array<uint8_t, 13> nonce(const Conn &c, uint64_t ctr, bool fromCentral) const;
    void encStartKeys(Conn &c);
    void encDone(Conn &c, uint8_t status);
    void applyUpdate(Conn &c);
    void dataLengthChanged(Conn &c, uint16_t remoteRx, uint16_t remoteTx);
    uint8_t selectChannel(Conn &c);
    void reportCompleted(Conn &c);
    Time maxFrameAirtime(const Conn &c, bool rx) const;
    void scheduleNextEvent(Conn &c);

    // ---- Direct test mode ----
    void dtmTxNext();
    void dtmOnRx(const radio::AirFrame &f);

    // ---- State ----
    radio::Air &air_;
    Clock &clock_;
    ControllerConfig cfg_;
    uint32_t nodeId_ = 0;
    HostSink hostSink_;
    BtsnoopWriter *snoop_ = nullptr;
    std::map<uint16_t, VendorHandler> vendor_;
    ControllerStats stats_;
    std::array<uint64_t, 4> rng_{};
    std::map<EventId, Time> llEvents_;
    std::set<EventId> hostEvents_; // packets on their way to the host
    std::optional<crypto::P256KeyPair> p256_;

    // Faults.
    bool unresponsive_ = false;
    unsigned dropToHost_ = 0, dropFromHost_ = 0;
    bool silent_ = false;

    // HCI state.
    uint64_t eventMask_ = 0;
    uint64_t eventMask2_ = 0;
    uint64_t leEventMask_ = 0;
    BdAddr randomAddr_{};
    bool randomAddrSet_ = false;
    int8_t txPowerDbm_ = 0;
    std::vector<Addr> whiteList_;
    std::vector<ResolvingEntry> resolvingList_;
    bool addrResolution_ = false;
    uint16_t rpaTimeout_ = 900;
    uint16_t defTxOctets_ = 27, defTxTime_ = 328;
    std::array<uint8_t, 5> hostChm_ = {0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
    unsigned aclOutstanding_ = 0;
    std::map<uint16_t, std::unique_ptr<Conn>> conns_;
    uint16_t nextHandle_ = 0x0001;

    // Radio.
    struct
    {
        bool on = false;
        uint8_t ch = 0;
        uint32_t aa = 0;
        Time since = 0;
        Owner owner = Owner::None;
        uint16_t handle = 0;
    } rx_;
    Owner busy_ = Owner::None;
    uint16_t busyHandle_ = 0;

    struct
    {
        uint16_t intervalMin = 0x0800, intervalMax = 0x0800;
        uint8_t type = 0, ownType = 0, peerType = 0;
        BdAddr peer{};
        uint8_t chanMap = 7, filter = 0;
        std::vector<uint8_t> data, scanRsp;
        bool enabled = false;
        Time highDutyDeadline = 0;
        EventId timer = 0;
        Time eventStart = 0;
        uint8_t chIdx = 0;
        bool inEvent = false;
        Time listenFrom = 0;
        Addr ownUsed;
        std::optional<BdAddr> localRpa;
    } adv_;

    struct ScanState
    {
        uint8_t type = 0;
        uint16_t interval = 0x0010, window = 0x0010;
        uint8_t ownType = 0, filter = 0;
        bool enabled = false;
        bool filterDup = false;
        std::set<std::array<uint8_t, 8>> seen; // event type, address type, address
        EventId openTimer = 0, closeTimer = 0, rspTimer = 0;
        bool inWindow = false;
        uint8_t chIdx = 0;
        bool awaitingRsp = false;
        Addr rspFrom;
        Addr ownUsed;
        std::optional<BdAddr> localRpa;
    };
    ScanState scan_;
    struct InitState : ScanState
    {
        uint8_t peerType = 0;
        BdAddr peer{};
        uint16_t connIntervalMin = 0, connIntervalMax = 0, latency = 0, timeout = 0;
        EventId txTimer = 0;
    };
    InitState init_;

    struct
    {
        DtmMode mode = DtmMode::Off;
        uint8_t ch = 0;
        uint8_t len = 0;
        uint8_t payload = 0;
        uint16_t received = 0;
        EventId timer = 0;
    } dtm_;
};

} // namespace sim::controller
