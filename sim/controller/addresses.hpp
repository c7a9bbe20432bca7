// The controller's addresses and address lists: the random address, the
// white list, and the resolving list with resolvable private addresses made
// and resolved, local and peer, under the privacy modes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/controller/crypto.hpp"
#include "sim/controller/hci.hpp"

namespace sim::controller
{

struct Engine;
class Command;

struct Addr
{
    uint8_t type = 0; // 0 public, 1 random
    BdAddr a{};
    bool operator==(const Addr &o) const { return type == o.type && a == o.a; }
};

inline bool isRpa(const Addr &a)
{
    return a.type == 1 && (a.a[5] & 0xC0) == 0x40;
}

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

class Addresses
{
  public:
    explicit Addresses(Engine &e) : e_(e) {}

    void reset();
    BdAddr randomAddress() const { return randomAddr_; }
    bool randomAddressSet() const { return randomAddrSet_; }
    bool resolutionEnabled() const { return resolution_; }
    std::size_t whiteListSize() const { return whiteList_.size(); }
    std::size_t resolvingListSize() const { return resolvingList_.size(); }

    bool whiteListed(const Addr &a) const;
    ResolvingEntry *findResolving(uint8_t type, const BdAddr &id);
    // The identity behind a private address the resolving list resolves; the
    // entry, or null with `identity` the address itself.
    ResolvingEntry *resolve(const Addr &a, Addr *identity);
    BdAddr makeRpa(const crypto::Block &irkLe);
    // The address this device uses towards a peer for an own-address type;
    // `rpa` is the private address made for it, if any.
    Addr ownAddress(uint8_t ownAddrType, uint8_t peerType, const BdAddr &peer,
                    std::optional<BdAddr> *rpa);
    // A peer seen on the air passes the resolving list's privacy mode.
    bool acceptsPeer(const Addr &seen, const Addr &identity, bool resolved) const;
    // An advertiser heard while scanning or initiating: its identity (type
    // 2 or 3 when resolved), and whether the privacy mode lets it through.
    bool admitAdvertiser(const Addr &advA, Addr *identity, bool *resolved);
    // A directed PDU's target address is this device's.
    bool targetsUs(const Addr &target, const Addr &ownUsed) const;

    // HCI commands
    void setRandomAddress(Command &cmd);
    void readWhiteListSize(Command &cmd);
    void clearWhiteList(Command &cmd);
    void addToWhiteList(Command &cmd);
    void removeFromWhiteList(Command &cmd);
    void addToResolvingList(Command &cmd);
    void removeFromResolvingList(Command &cmd);
    void clearResolvingList(Command &cmd);
    void readResolvingListSize(Command &cmd);
    void readPeerRpa(Command &cmd);
    void readLocalRpa(Command &cmd);
    void setResolutionEnable(Command &cmd);
    void setRpaTimeout(Command &cmd);
    void setPrivacyMode(Command &cmd);

  private:
    bool whiteListInUse() const;
    bool resolvingListInUse() const;
    // The white-list entry a command names, after the checks both commands make.
    std::optional<Addr> whiteListEntry(Command &cmd);
    ResolvingEntry *namedEntry(Command &cmd);
    void readRpa(Command &cmd, bool peer);

    Engine &e_;
    BdAddr randomAddr_{};
    bool randomAddrSet_ = false;
    std::vector<Addr> whiteList_;
    std::vector<ResolvingEntry> resolvingList_;
    bool resolution_ = false;
    uint16_t rpaTimeout_ = 900;
};

} // namespace sim::controller
