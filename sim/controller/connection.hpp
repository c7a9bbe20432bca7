// One connection of the link layer, central or peripheral: its connection
// events on channel selection algorithm #1, several PDUs per event, SN/NESN
// acknowledgement and retransmission, ACL data, the LL control procedures
// (ll_control.cpp) and AES-CCM encryption. Connections (connections.hpp)
// keeps the set of them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "addresses.hpp"
#include "sim/clock.hpp"
#include "sim/controller/crypto.hpp"
#include "sim/radio/medium.hpp"

namespace sim::controller
{

struct Engine;

// Window widening: a peripheral listens this much before the anchor and after.
constexpr Time kWidening = 16 * kNsPerUs;

struct ConnParams
{
    uint16_t interval = 0, latency = 0, timeout = 0;
};

// Transmit time of a data PDU of this many payload octets on the 1M PHY, in
// microseconds, as data length updates state it.
inline uint16_t octetsTime(uint16_t octets)
{
    return static_cast<uint16_t>((octets + 14) * 8);
}

// Connection parameters as the host and the LL control procedures may ask for them.
bool connParamsValid(uint16_t intervalMin, uint16_t intervalMax, uint16_t latency,
                     uint16_t timeout);

enum LlOp : uint8_t
{
    kConnUpdateInd = 0x00,
    kChannelMapInd = 0x01,
    kTerminateInd = 0x02,
    kEncReq = 0x03,
    kEncRsp = 0x04,
    kStartEncReq = 0x05,
    kStartEncRsp = 0x06,
    kUnknownRsp = 0x07,
    kFeatureReq = 0x08,
    kFeatureRsp = 0x09,
    kPauseEncReq = 0x0A,
    kPauseEncRsp = 0x0B,
    kVersionInd = 0x0C,
    kRejectInd = 0x0D,
    kPeripheralFeatureReq = 0x0E,
    kConnParamReq = 0x0F,
    kConnParamRsp = 0x10,
    kRejectExtInd = 0x11,
    kPingReq = 0x12,
    kPingRsp = 0x13,
    kLengthReq = 0x14,
    kLengthRsp = 0x15,
};

class Connection
{
  public:
    struct HostPacket
    {
        std::vector<uint8_t> data;
        std::size_t offset = 0;
        bool start = true;
    };
    enum class Fixup : uint8_t
    {
        None,
        ConnUpdate, // the instant is filled in when the PDU first goes out
    };
    struct TxPdu
    {
        uint8_t llid = 1;
        std::vector<uint8_t> payload;
        bool completesHostPacket = false;
        Fixup fixup = Fixup::None;
    };
    enum class EncState
    {
        Off,
        Starting, // ENC_REQ sent or received, until both START_ENC_RSP
        Pausing,
        On
    };

    Connection(Engine &e, uint16_t h, bool asCentral) : handle(h), central(asCentral), e_(e) {}

    // ---- Connection events ----
    void eventStart();
    void onRx(const radio::AirFrame &f, int8_t rssi);
    // A link-layer timer that runs `step` on this connection if it still
    // exists by then.
    EventId at(Time t, void (Connection::*step)());

    // ---- Procedures the host starts ----
    void queueCtrl(std::vector<uint8_t> pdu, Fixup fx = Fixup::None);
    void sendVersion();
    void requestFeatures();
    void requestEncryption();
    void requestLength();
    // Central: the connection update indication with these parameters.
    void indicateUpdate(uint16_t interval, uint16_t latency, uint16_t timeout);
    // Either role: the connection parameters request procedure, asking the
    // peer for these parameters.
    void requestParams(uint16_t intervalMin, uint16_t intervalMax, uint16_t latency,
                       uint16_t timeout);
    // The peer's parameters request accepted with these parameters (by the
    // host, or by the link layer itself when the host masked the event): a
    // central indicates the update, a peripheral answers the central.
    void acceptParams(uint16_t intervalMin, uint16_t intervalMax, uint16_t latency,
                      uint16_t timeout);
    void encStartKeys();
    void reportCompleted();

    // ---- State ----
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
    bool listenAfterTx = false;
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
    bool paramReqPending = false; // the peer's parameters request waits for the host's answer
    bool paramReqSent = false;    // this side's parameters request waits for the peer
    ConnParams paramReqAsked;     // central: what its host asked for, for the fall-back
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

  private:
    void tx();
    void txStep();
    void afterTx();
    void closeAcknowledged();
    void rxTimeout();
    void closeEvent();
    void scheduleNextEvent();
    uint8_t selectChannel();
    Time maxFrameAirtime(bool rx) const;
    TxPdu nextPdu(bool &md);
    bool moreData() const;
    bool dataPaused() const;
    // The control PDU that may go next (its index in ctrlQ), or
    // ctrlQ.size() when none may.
    std::size_t nextCtrl() const;
    void ackReceived();
    std::array<uint8_t, 13> nonce(uint64_t ctr, bool fromCentral) const;

    // LL control procedures (ll_control.cpp).
    void control(const std::vector<uint8_t> &pl);
    void onConnUpdateInd(const uint8_t *d, std::size_t n);
    void onEncReq(const uint8_t *d, std::size_t n);
    void onReject(uint8_t opcode, const uint8_t *d, std::size_t n);
    void onFeatures(uint8_t opcode, const uint8_t *d, std::size_t n);
    void onPauseEncRsp();
    void onVersionInd(const uint8_t *d, std::size_t n);
    void onConnParamReq(const uint8_t *d, std::size_t n);
    void onConnParamRsp(const uint8_t *d, std::size_t n);
    std::vector<uint8_t> paramsPdu(uint8_t opcode, uint16_t intervalMin, uint16_t intervalMax,
                                   uint16_t latency, uint16_t timeout) const;
    void onLength(uint8_t opcode, const uint8_t *d, std::size_t n);
    std::vector<uint8_t> lengthPdu(uint8_t opcode) const;
    void encDone(uint8_t status);
    void applyUpdate();
    void dataLengthChanged(uint16_t remoteRx, uint16_t remoteTx);

    Engine &e_;
};

} // namespace sim::controller
