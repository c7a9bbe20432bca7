// The phone's insides: BlueZ's test host and ATT/GATT objects, the HCI
// layer, the Security Manager and the GATT glue. Private to the phone; the
// scenario interface is phone.hpp.
#pragma once

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "att_bearer.hpp"
#include "host_interface.hpp"
#include "sim/peers/phone/phone.hpp"
#include "smp.hpp"

struct bthost;
struct bt_gatt_server;
struct bt_gatt_client;
struct gatt_db;
struct gatt_db_attribute;
struct bt_att;
struct bt_att_chan;

namespace sim::peers::phone
{

class Phone::Impl
{
  public:
    Impl(Phone &phone, hci_link::HciLink &link);
    ~Impl();

    using Req = std::shared_ptr<Request>;
    Req newRequest(const std::string &what);
    void finish(const Req &r, bool ok, uint8_t attError = 0, uint8_t hciStatus = 0);
    void log(const std::string &line);

    // ---- Bring-up and addresses ----
    void start();
    bool ready() const { return bdaddrRead_ && setupPending_ == 0; }
    uint8_t ownAddressType() const;
    Address ownAddress() const;
    void setRandomAddress(const Address &a);

    // ---- HCI ----
    void command(uint16_t opcode, const std::vector<uint8_t> &params, const Req &req = nullptr);
    bool onEvent(uint8_t code, const std::vector<uint8_t> &params);
    bool onLeEvent(const std::vector<uint8_t> &params);
    bool onL2cap(uint16_t handle, const std::vector<uint8_t> &pdu);
    void onConnUpdateComplete(const std::vector<uint8_t> &p);
    // An update request of the peripheral the scenario refuses: answered
    // here (true), else left to BlueZ.
    bool refuseUpdateRequest(const std::vector<uint8_t> &sig);
    void onConnectionComplete(const std::vector<uint8_t> &p, bool enhanced);
    void onDisconnection(uint16_t handle, uint8_t reason);
    void onEncryptionChange(uint16_t handle, uint8_t status, bool on);
    void onLtkRequest(uint16_t handle, const std::array<uint8_t, 8> &rand, uint16_t ediv);
    void onAdvertisingReport(const std::vector<uint8_t> &p);

    // ---- Links ----
    void linkOpened();
    void installHooks(uint16_t handle);
    static void attHook(const void *data, uint16_t len, void *user);
    static void smpHook(const void *data, uint16_t len, void *user);
    static void newConnection(uint16_t handle, void *user);
    void sendOnChannel(uint16_t cid, const std::vector<uint8_t> &pdu);

    // ---- Security ----
    Smp::Callbacks smpCallbacks();
    void pairingFinished(const PairingResult &r, const std::optional<Bond> &bond);
    void securityRequested(uint8_t authReq);
    bool encryptWithBond(const Req &req);
    const Bond *bondFor(const Address &peer) const;
    void updateBearerSecurity();

    // ---- GATT ----
    void buildServerDatabase(const std::vector<gatt::ServiceDef> &services);
    void attachServer();
    void registerValueHandlers();
    Req gattSend(const std::string &what, uint8_t opcode, const std::vector<uint8_t> &pdu);
    void collectServices();
    // True when a GATT client exists; else fails the request.
    bool needsDiscovery(const Req &req);
    void failPending(uint8_t hciStatus);
    void releaseLinkObjects();
    void recordWrite(ReceivedWrite w)
    {
        phone_.writes_.push_back(w);
        // Told after BlueZ's server has answered, outside its callback.
        if (phone_.writeObserver_)
        {
            clock_.scheduleIn(0, [this, w = std::move(w)] {
                if (phone_.writeObserver_)
                {
                    phone_.writeObserver_(w);
                }
            });
        }
    }
    void recordValue(ReceivedValue v) { phone_.received_.push_back(std::move(v)); }

    Phone &phone_;
    Clock &clock_;
    HostInterface hci_;
    struct bthost *host_ = nullptr;
    bool bdaddrRead_ = false;
    bool bringUp_ = false;
    unsigned setupPending_ = 0; // bring-up commands not answered yet
    BdAddr controllerAddress_{};
    Address private_;
    bool havePrivate_ = false;

    // The link.
    std::unique_ptr<Smp> smp_;
    std::unique_ptr<AttBearer> bearer_;
    struct bt_gatt_server *server_ = nullptr;
    struct bt_gatt_client *client_ = nullptr;
    struct gatt_db *clientDb_ = nullptr;
    unsigned nfyId_ = 0, indId_ = 0;
    unsigned mtuReqId_ = 0; // follows the peer's MTU exchanges into the link's MTU
    std::optional<PairingResult> linkPairing_; // the pairing that keyed this link
    bool linkKeyAuthenticated_ = false;
    bool linkKeySc_ = false;
    uint8_t linkKeySize_ = 16;

    // The served database.
    struct ServerAttr
    {
        Impl *impl;
        uint16_t handle;
        uint16_t cccOf; // the value handle a CCC belongs to, else 0
    };
    struct gatt_db *serverDb_ = nullptr;
    std::deque<ServerAttr> attrs_;
    std::map<uint16_t, std::vector<uint8_t>> values_;
    std::map<uint16_t, uint8_t> refusals_;
    std::map<uint16_t, Phone::WriteHandler> writeHandlers_;
    std::map<uint16_t, uint16_t> cccHandleOf_; // value handle -> CCC handle
    std::map<uint16_t, uint16_t> cccValues_;   // CCC handle -> value, this link's
    uint16_t serviceChangedHandle_ = 0;

    // Requests waiting for an event.
    Req connectReq_, acceptReq_, disconnectReq_, advReq_, llUpdateReq_;
    std::vector<Req> pairReqs_, encryptReqs_, gattPending_, updateReqs_;
    // Connection parameter update requests by their signalling identifier.
    std::map<uint8_t, Req> signalling_;
    uint8_t nextIdent_ = 0x80;
    // Requests sent raw on the ATT channel whose answers are not bt_att's.
    unsigned rawAttRequests_ = 0;
    bool attSilent_ = false; // setAttSilent
};

// ---- Shared by the scenario interface (phone.cpp) and the insides ----

// HCI commands both send, and the LE fixed channels.
inline constexpr uint16_t kDisconnect = 0x0406;
inline constexpr uint16_t kLeConnUpdate = 0x2013;
inline constexpr uint16_t kCidAtt = 0x0004;
inline constexpr uint16_t kCidLeSignalling = 0x0005;
inline constexpr uint16_t kCidSmp = 0x0006;

inline void put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Virtual time as seconds with six decimals, for the phone's log lines.
inline std::string seconds(Time t)
{
    char b[32];
    std::snprintf(b, sizeof b, "%llu.%06llu", static_cast<unsigned long long>(t / kNsPerSec),
                  static_cast<unsigned long long>((t % kNsPerSec) / kNsPerUs));
    return b;
}

// ATT PDUs that get exactly one answer: the requests (answered by their
// response or an Error Response) and the indication (its confirmation).
inline bool isAttRequest(uint8_t op)
{
    constexpr uint8_t kRequests[] = {0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E,
                                     0x10, 0x12, 0x16, 0x18, 0x1D, 0x20};
    return std::find(std::begin(kRequests), std::end(kRequests), op) != std::end(kRequests);
}

} // namespace sim::peers::phone
