// The phone peer: an independent BLE host for scenarios, in virtual time.
//
// Its host is BlueZ's user-space protocol code (the test host of
// emulator/bthost.c for HCI, L2CAP signalling and fixed channels, and the
// ATT, GATT client, GATT server and attribute database of src/shared), built
// unchanged from Debian's source package. Around it, in files of ours: the
// HCI layer between BlueZ and the controller (command and ACL flow control,
// the events BlueZ does not handle), a scriptable Security Manager written
// from the Core specification (BlueZ's test host pairs without asking
// anyone), ATT carried over the fixed channel 4, and this interface.
// sim/peers/phone/README.md tells which part is whose.
//
// A phone runs on a controller: its own virtual controller on a radio medium
// (the first constructor; the medium may be the one of a virtual board in
// the same process, or a lockstep world), or any controller behind an
// HciLink (an H4 socket to sim-controller, for example).
//
//     sim::Clock clock;
//     sim::radio::Medium air(clock);
//     Phone watch(air, {.name = "watch", .identity = Address::randomAddress("C0:00:00:00:00:01")});
//     Phone phone(air, {.name = "phone"});
//     watch.startAdvertising({.data = {0x02, 0x01, 0x06}});
//     auto c = phone.connect(watch.address());
//     ASSERT_TRUE(phone.wait(c));
//     auto p = phone.pair();
//     ASSERT_TRUE(phone.wait(p));
//     EXPECT_TRUE(phone.pairing()->ok());
//
// Everything is asynchronous in virtual time: a call starts a procedure and
// returns a Request that completes later; wait(request) and runUntil(...)
// run virtual time until it does, and report a time-out to the test (see
// setTimeoutReporter; sim/peers/phone/gtest.hpp makes it a test failure).
// What the peer does on its own (reports, notifications, writes, pairing
// questions) is recorded with its virtual time and read back.
//
// One phone holds at most one link at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/controller/controller.hpp"
#include "sim/hci_link/hci_link.hpp"
#include "sim/peers/phone/gatt.hpp"
#include "sim/peers/phone/types.hpp"
#include "sim/radio/medium.hpp"

namespace sim::peers::phone
{

// Which Security Manager answers on the SMP channel.
enum class SmpImplementation : uint8_t
{
    // Ours: every method, roles, keys, answers from the script.
    Scripted,
    // BlueZ's test host's own (emulator/smp.c): Just Works, and Passkey
    // Entry with the passkey 000000 (it neither shows nor asks for one);
    // it confirms every numeric comparison. Public addresses only, and the
    // keys it distributes are zeros. Kept to check the scripted one and the
    // firmware's against an implementation that is not ours.
    BlueZTestHost,
};

struct PhoneConfig
{
    std::string name = "phone";
    // The identity address. A public one becomes the phone's own
    // controller's address (a controller behind an HciLink keeps its own,
    // which identity() then reports); a random one must be static (its two
    // top bits set).
    Address identity = Address::publicAddress("00:00:00:00:00:0A");
    // The identity resolving key it distributes when bonding (random when
    // unset).
    std::optional<Key128> irk;
    // Advertise, scan and connect with a resolvable private address made
    // from the IRK instead of the identity address.
    bool privateAddress = false;

    SecuritySettings security;
    PairingScript script;
    SmpImplementation smp = SmpImplementation::Scripted;

    std::string deviceName;       // GAP device name served (default: name)
    uint16_t appearance = 0x0040; // Generic Phone
    // When set, GAP also serves Central Address Resolution (read) with
    // this value (1: the phone resolves private addresses).
    std::optional<uint8_t> centralAddressResolution;
    // MTU offered when the phone exchanges one (exchangeMtu's default).
    uint16_t mtu = 247;

    // Writes every HCI packet the phone's host exchanges with its controller
    // to a btsnoop file (btmon -r decodes it).
    std::string snoopPath;
    // Seeds the phone's random numbers (addresses, keys, nonces).
    uint64_t seed = 1;
    // Its own controller (first constructor only).
    radio::Position position;
    controller::ControllerConfig controller;
};

// A procedure in flight; `done` once it ended either way.
struct Request
{
    std::string what;
    bool done = false;
    bool ok = false;
    uint8_t attError = 0;       // the ATT error of a failed GATT procedure
    uint8_t hciStatus = 0;      // the HCI status of a failed link procedure
    std::vector<uint8_t> value; // a read's value
    Time doneAt = 0;
};
using RequestPtr = std::shared_ptr<const Request>;

// Connection parameters in HCI units: intervals of 1.25 ms, time-out of 10 ms.
struct ConnectionParameters
{
    uint16_t intervalMin = 24; // 30 ms
    uint16_t intervalMax = 40; // 50 ms
    uint16_t latency = 0;
    uint16_t supervisionTimeout = 400; // 4 s
};

struct AdvertisingParameters
{
    std::vector<uint8_t> data;         // at most 31 bytes
    std::vector<uint8_t> scanResponse; // at most 31 bytes
    uint16_t intervalMin = 160;        // 100 ms, in 0.625 ms units
    uint16_t intervalMax = 160;
    bool connectable = true;
};

// The phone's link, as its controller reported it.
struct LinkInfo
{
    uint16_t handle = 0;
    bool central = false;
    Address peer; // as seen on the air
    Address own;  // this phone's address on the link
    Time connectedAt = 0;
    uint16_t interval = 0, latency = 0, supervisionTimeout = 0;
    bool encrypted = false;
    bool authenticated = false; // encrypted with a MITM-protected key
    uint8_t keySize = 0;
    uint16_t mtu = 23; // the ATT MTU, after either side's exchange
};

class Phone
{
  public:
    // Runs virtual time until pred() holds or the deadline passes; returns
    // pred(). The default runs the clock's own events.
    using Runner = std::function<bool(const std::function<bool()> &pred, Time deadline)>;
    using TimeoutReporter = std::function<void(const std::string &message)>;

    // A phone with its own virtual controller on `air`.
    Phone(radio::Air &air, const PhoneConfig &config);
    // A phone whose host drives the controller behind `link`, on `clock`.
    Phone(Clock &clock, hci_link::HciLink &link, const PhoneConfig &config);
    ~Phone();
    Phone(const Phone &) = delete;
    Phone &operator=(const Phone &) = delete;

    const PhoneConfig &config() const { return cfg_; }
    const std::string &name() const { return cfg_.name; }
    Clock &clock() { return clock_; }
    // Its own controller (first constructor), else null.
    controller::Controller *controller() { return ownController_.get(); }

    // ---- Running virtual time ----
    void setRunner(Runner runner);
    void setTimeoutReporter(TimeoutReporter reporter) { reporter_ = std::move(reporter); }
    // Runs until pred() holds; false, and a report naming `what`, on a
    // time-out.
    bool runUntil(const std::function<bool()> &pred, Time timeout, const std::string &what);
    // Runs until the request is done (true), or reports a time-out (false).
    bool wait(const RequestPtr &request, Time timeout = 30 * kNsPerSec);
    // Runs virtual time for `duration`.
    void runFor(Time duration);
    // The HCI bring-up (reset, masks, buffers, address) has finished.
    bool ready() const;

    // ---- Addresses ----
    Address identity() const;
    // The address on the air now: the identity, or the private address.
    Address address() const;
    const Key128 &irk() const { return irk_; }
    // A new resolvable private address from the IRK (privateAddress only);
    // used from the next advertising, scan or connection on.
    void rotatePrivateAddress();
    // The identity of a bonded peer whose IRK resolves `address`.
    std::optional<Address> resolve(const Address &address) const;

    // ---- Advertising and scanning ----
    RequestPtr startAdvertising(const AdvertisingParameters &params);
    RequestPtr stopAdvertising();
    // Active scanning sends scan requests and also records scan responses.
    RequestPtr startScan(bool active = true, uint16_t interval = 0x0060, uint16_t window = 0x0030);
    RequestPtr stopScan();
    const std::vector<AdvReport> &reports() const { return reports_; }
    void clearReports() { reports_.clear(); }
    // The last report from `address`, if any.
    std::optional<AdvReport> lastReportFrom(const Address &address) const;

    // ---- Links ----
    // Creates a link to `peer` (done when connected, or failed).
    RequestPtr connect(const Address &peer, const ConnectionParameters &params = {});
    // Advertising must already run; done when a central has connected.
    RequestPtr acceptConnection();
    RequestPtr disconnect(uint8_t reason = 0x13);
    bool connected() const { return link_.has_value(); }
    const std::optional<LinkInfo> &link() const { return link_; }
    // Reasons of the links that ended, in order.
    const std::vector<uint8_t> &disconnections() const { return disconnections_; }
    // Peripheral: an L2CAP Connection Parameter Update Request; done with
    // the central's answer (value: the result, 0 accepted, 1 rejected).
    RequestPtr requestConnectionUpdate(const ConnectionParameters &params);
    // Either role: new parameters over the link layer (LE Connection
    // Update); done at the LE Connection Update Complete, ok when it
    // succeeded (else hciStatus says why). A central's controller with
    // `centralParamRequest` asks the peripheral first.
    RequestPtr updateConnection(const ConnectionParameters &params);
    // Central: decides the peripheral's L2CAP Connection Parameter Update
    // Requests from now on. Refused ones are answered "rejected" by the
    // phone; accepted ones go to BlueZ's test host, which accepts them and
    // updates the link. Unset (the default), BlueZ accepts every request.
    using UpdateRequestAnswer = std::function<bool(const ConnectionParameters &asked)>;
    void setUpdateRequestAnswer(UpdateRequestAnswer accept) { updateAnswer_ = std::move(accept); }
    // The link's parameters after every change, with its time.
    const std::vector<std::pair<Time, LinkInfo>> &parameterChanges() const { return paramChanges_; }

    // ---- Security ----
    // Pairs on the link: as central with a Pairing Request, as peripheral
    // with a Security Request. Done when pairing ends (see pairing()).
    RequestPtr pair();
    // Encrypts the link with the keys stored for the peer, without pairing:
    // as central with the stored long-term key, as peripheral by asking the
    // central with a Security Request. Done at the encryption change.
    RequestPtr encrypt();
    // The answers of the running pairing when the script has none.
    void enterPasskey(uint32_t passkey);
    void confirmNumeric(bool same);
    // Changes how the phone answers from now on.
    void setScript(const PairingScript &script) { cfg_.script = script; }
    void setSecurity(const SecuritySettings &security) { cfg_.security = security; }
    // The outcome of the last pairing on this phone, and all of them.
    const std::optional<PairingResult> &pairing() const { return lastPairing_; }
    const std::vector<PairingResult> &pairings() const { return pairings_; }
    bool pairingInProgress() const;
    // Questions the running pairing asked: the passkey shown, the number to
    // compare, whether it waits for a passkey to be entered.
    std::optional<uint32_t> displayedPasskey() const { return displayedPasskey_; }
    std::optional<uint32_t> comparedNumber() const { return comparedNumber_; }
    bool waitingForPasskey() const { return waitingForPasskey_; }
    const std::vector<Bond> &bonds() const { return bonds_; }
    // The bond whose identity or address matches `peer`, if any.
    const Bond *bondFor(const Address &peer) const;
    void forgetBonds() { bonds_.clear(); }
    // Security Requests received from the peer.
    unsigned securityRequests() const { return securityRequests_; }

    // ---- GATT client ----
    // ATT Exchange MTU (done with the MTU agreed, in value as two bytes).
    RequestPtr exchangeMtu(std::optional<uint16_t> mtu = std::nullopt);
    // Discovers every service, characteristic and descriptor.
    RequestPtr discoverAll();
    const std::vector<gatt::DiscoveredService> &services() const { return services_; }
    // A discovered characteristic by UUID (in `service` when given).
    const gatt::DiscoveredCharacteristic *findCharacteristic(const Uuid &uuid,
                                                             const Uuid &service = {}) const;
    RequestPtr read(uint16_t handle);
    // Read Blob until the whole value is read.
    RequestPtr readLong(uint16_t handle);
    RequestPtr write(uint16_t handle, const std::vector<uint8_t> &value);
    // A Write Command: done once it is handed to the link.
    RequestPtr writeWithoutResponse(uint16_t handle, const std::vector<uint8_t> &value);
    // Prepare Write requests and an Execute Write.
    RequestPtr writeLong(uint16_t handle, const std::vector<uint8_t> &value);
    // Writes the characteristic's CCC (notify 0x0001 or indicate 0x0002,
    // both, or 0 to stop); values then arrive in received(). Needs
    // discoverAll() first (the CCC handle comes from it).
    RequestPtr subscribe(uint16_t valueHandle, bool notify, bool indicate = false);
    const std::vector<ReceivedValue> &received() const { return received_; }
    // Values received on one handle, in order.
    std::vector<ReceivedValue> receivedOn(uint16_t handle) const;
    // Service Changed indications received: (start, end) handles.
    const std::vector<std::pair<uint16_t, uint16_t>> &serviceChanges() const
    {
        return serviceChanges_;
    }

    // ---- GATT server ----
    // Serves the GAP and GATT services followed by `services`, from the next
    // link on (and on the current one). Returns where each characteristic
    // landed, in order.
    const std::vector<gatt::ServedCharacteristic> &
    serve(const std::vector<gatt::ServiceDef> &services);
    const std::vector<gatt::ServedCharacteristic> &served() const { return served_; }
    // A served characteristic by UUID (in `service` when given).
    const gatt::ServedCharacteristic *servedCharacteristic(const Uuid &uuid,
                                                           const Uuid &service = {}) const;
    // The value the server holds for a handle.
    std::vector<uint8_t> value(uint16_t handle) const;
    void setValue(uint16_t handle, const std::vector<uint8_t> &value);
    // Answers every write of `handle` with `attError` from now on (0: accept).
    void refuseWrites(uint16_t handle, uint8_t attError);
    // Sees every write of `handle` (a value or a CCC) that the server's own
    // checks let through, before it is answered, and returns the ATT error
    // to answer with (0 accepts: the value is then stored). One handler a
    // handle; an empty one removes it.
    using WriteHandler = std::function<uint8_t(const ReceivedWrite &)>;
    void onWrite(uint16_t handle, WriteHandler handler);
    // The CCC value the peer wrote for a characteristic's value handle.
    uint16_t cccValue(uint16_t valueHandle) const;
    // A Handle Value Notification (done once handed to the link).
    RequestPtr notify(uint16_t valueHandle, const std::vector<uint8_t> &value);
    // A Handle Value Indication (done with the peer's confirmation).
    RequestPtr indicate(uint16_t valueHandle, const std::vector<uint8_t> &value);
    // Indicates Service Changed for the handle range.
    RequestPtr indicateServiceChanged(uint16_t start, uint16_t end);
    const std::vector<ReceivedWrite> &writesReceived() const { return writes_; }
    // Called with each write received from now on (null: none), once the
    // write has been answered, at the same virtual time.
    using WriteObserver = std::function<void(const ReceivedWrite &)>;
    void setWriteObserver(WriteObserver observer) { writeObserver_ = std::move(observer); }

    // ---- Raw fixed channels ----
    // Sends `pdu` as is on fixed channel `cid` of the link (to try a peer
    // with malformed SMP or ATT input). The answer to an ATT request sent so
    // goes only to fixedChannelLog(), not to the phone's own ATT.
    void sendFixed(uint16_t cid, const std::vector<uint8_t> &pdu);
    // Every PDU received on the ATT, LE signalling and SMP channels, raw,
    // in order.
    const std::vector<FixedChannelPdu> &fixedChannelLog() const { return fixedLog_; }
    // While set, the phone's ATT takes nothing from the link (the PDUs still
    // reach fixedChannelLog()): the peer's requests and indications go
    // unanswered, as from a phone that stopped answering.
    void setAttSilent(bool silent);

    // ---- Diagnostics ----
    // Lines of what the phone did (commands, events, SMP, ATT), with time.
    const std::vector<std::string> &log() const { return log_; }
    // Copies the phone's log lines to stderr as they happen.
    void setVerbose(bool on) { verbose_ = on; }

    class Impl;

  private:
    friend class Impl;
    void construct(hci_link::HciLink &link);

    PhoneConfig cfg_;
    Clock &clock_;
    std::unique_ptr<controller::Controller> ownController_;
    std::unique_ptr<hci_link::ControllerLink> ownLink_;
    std::unique_ptr<Impl> impl_;
    Runner runner_;
    TimeoutReporter reporter_;

    Key128 irk_{};
    std::optional<LinkInfo> link_;
    std::vector<uint8_t> disconnections_;
    std::vector<std::pair<Time, LinkInfo>> paramChanges_;
    UpdateRequestAnswer updateAnswer_;
    std::vector<AdvReport> reports_;
    std::optional<PairingResult> lastPairing_;
    std::vector<PairingResult> pairings_;
    std::optional<uint32_t> displayedPasskey_;
    std::optional<uint32_t> comparedNumber_;
    bool waitingForPasskey_ = false;
    std::vector<Bond> bonds_;
    unsigned securityRequests_ = 0;
    std::vector<gatt::DiscoveredService> services_;
    std::vector<ReceivedValue> received_;
    std::vector<std::pair<uint16_t, uint16_t>> serviceChanges_;
    std::vector<gatt::ServedCharacteristic> served_;
    std::vector<ReceivedWrite> writes_;
    WriteObserver writeObserver_;
    std::vector<FixedChannelPdu> fixedLog_;
    std::vector<std::string> log_;
    bool verbose_ = false;
};

} // namespace sim::peers::phone
