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
//
// Inside (sim/controller): command_table.cpp holds one row per HCI command
// (opcode, parameter length, Command Complete or Command Status, handler);
// the handlers live with the part that owns the state they change: the
// advertiser, scanner, initiator and connections, direct test mode, the
// addresses and lists, the host port and the radio (engine.hpp).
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
    // A central's LE Connection Update asks the peripheral first with the
    // connection parameters request procedure (LL_CONNECTION_PARAM_REQ), as
    // the controllers of many phones do, unless the peer is known not to
    // support it; off, the central sends the connection update indication
    // straight away. Needs connParamRequest.
    bool centralParamRequest = false;
    bool privacy = true;
    bool dataLength = true;
    bool secureConnections = true; // LE Read Local P-256 Public Key, LE Generate DHKey
    // Reports BR/EDR as supported in its LMP features, as the dual-mode
    // controller of a phone or desktop does (BlueZ's test host then asks
    // for the link key in its key distributions). BR/EDR itself is not
    // modelled.
    bool bredrFeatures = false;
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

struct Engine;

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

    const ControllerConfig &config() const;
    Clock &clock();
    void setPosition(radio::Position pos);

    // ---- Host interface ----
    void setHostSink(HostSink sink);
    void receiveFromHost(uint8_t h4Type, const uint8_t *data, std::size_t len);
    void receiveFromHost(uint8_t h4Type, const std::vector<uint8_t> &packet)
    {
        receiveFromHost(h4Type, packet.data(), packet.size());
    }
    // Logs every packet that crosses the host interface; null stops logging.
    void setSnoop(BtsnoopWriter *snoop);

    // ---- Front-end hooks ----
    void addVendorCommand(uint16_t opcode, VendorHandler handler);
    void sendCommandComplete(uint16_t opcode, std::span<const uint8_t> returnParams);
    void sendCommandStatus(uint16_t opcode, uint8_t status);
    void sendEvent(uint8_t code, std::span<const uint8_t> params);
    // The public device address (Read BD_ADDR, public advertiser and
    // initiator addresses); HCI Reset keeps it.
    void setPublicAddress(const BdAddr &addr);
    BdAddr publicAddress() const;
    void setTxPowerDbm(int8_t dbm);
    int8_t txPowerDbm() const;
    // A vendor continuous transmission (carrier or modulated) on an RF
    // channel; nobody decodes it. Ended by endTest().
    uint8_t startContinuousTx(uint8_t rfChannel);
    // Ends any test mode; returns the received packet count (0 for transmit).
    uint16_t endTest();
    bool inTestMode() const;

    // The chip's reset line: everything an HCI Reset clears, plus packets
    // still on their way to the host and the fault hooks. No event follows.
    void hardReset();

    // ---- Fault hooks ----
    void injectHardwareError(uint8_t code);
    // Stops answering commands (they are dropped unanswered) until cleared.
    void setUnresponsive(bool on);
    // Drops the next n packets to / from the host.
    void dropToHost(unsigned n);
    void dropFromHost(unsigned n);
    // Drops the next n ACL packets to the host, or from the host; events and
    // commands pass. A packet dropped from the host is reported completed,
    // as if it had gone out and been lost on the air for good.
    void dropAclToHost(unsigned n);
    void dropAclFromHost(unsigned n);
    // The radio stops sending and hearing anything.
    void setRadioSilent(bool on);
    // The next `count` commands with `opcode` (vendor ones included) are
    // refused: answered with `status` in the command's usual reply, nothing
    // done. HCI Reset keeps the refusals still to come.
    void refuseCommand(uint16_t opcode, uint8_t status, unsigned count = 1);
    // The answers (Command Complete or Status) of every command with
    // `opcode` from now on reach the host `extra` later than usual, as from
    // a controller or a host busy elsewhere; events and data sent meanwhile
    // overtake them. 0 ends it; HCI Reset keeps it.
    void slowCommand(uint16_t opcode, Time extra);

    // ---- State for tests and front ends ----
    bool advertising() const;
    bool scanning() const;
    bool initiating() const;
    std::vector<uint16_t> connectionHandles() const;
    bool encrypted(uint16_t handle) const;
    const ControllerStats &stats() const;
    BdAddr randomAddress() const;
    // Entries of the white list and the resolving list, and whether address
    // resolution is on.
    std::size_t whiteListSize() const;
    std::size_t resolvingListSize() const;
    bool addressResolutionEnabled() const;
    unsigned aclOutstanding() const;
    // This controller's id on the medium (the sender of its frames).
    uint32_t nodeId() const;

    // RadioNode
    void airReceive(const radio::AirFrame &frame, int8_t rssiDbm) override;
    Time nextAirActivity() const override;

  private:
    // The controller's parts: sim/controller/engine.hpp.
    std::unique_ptr<Engine> engine_;
};

} // namespace sim::controller
