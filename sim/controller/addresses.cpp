// Addresses and address lists; see addresses.hpp.
#include "addresses.hpp"

#include <algorithm>

#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

// Returns the address state to its defaults: no random address set, both lists empty, address
// resolution off and the RPA timeout back to 900.
void Addresses::reset()
{
    randomAddr_ = {};
    randomAddrSet_ = false;
    whiteList_.clear();
    resolvingList_.clear();
    resolution_ = false;
    rpaTimeout_ = 900;
}

bool Addresses::whiteListed(const Addr &a) const
{
    // Linear search on type and address together. addToWhiteList never stores a duplicate, so at
    // most one element can match.
    return std::find(whiteList_.begin(), whiteList_.end(), a) != whiteList_.end();
}

bool Addresses::whiteListInUse() const
{
    // The white list counts as in use while any of the three roles reports using it. Commands that
    // change the list are refused in that case.
    return e_.adv.usesWhiteList() || e_.scan.usesWhiteList() || e_.init.usesWhiteList();
}

bool Addresses::resolvingListInUse() const
{
    // The resolving list is locked only while resolution is enabled and a role is running. With
    // resolution off, the list can change at any time.
    return resolution_ && e_.advScanOrInit();
}

ResolvingEntry *Addresses::findResolving(uint8_t type, const BdAddr &id)
{
    for (auto &e : resolvingList_)
        if (e.peerType == type && e.peerId == id)
            return &e;
    return nullptr;
}

ResolvingEntry *Addresses::resolve(const Addr &a, Addr *identity)
{
    *identity = a;
    // `identity` already holds the address itself, so callers can use it whether or not resolution
    // succeeds. Public addresses and random addresses that are not resolvable return straight
    // away.
    if (!resolution_ || !isRpa(a))
        return nullptr;
    // The RPA layout is the one makeRpa builds: bytes 0-2 hold the hash and bytes 3-5 hold prand,
    // both little-endian.
    uint32_t hash = le24(a.a.data());
    uint32_t prand = le24(a.a.data() + 3);
    for (auto &e : resolvingList_)
    {
        // Entries whose peer IRK is all zero are skipped and can never resolve anything.
        if (e.peerIrk == crypto::Block{})
            continue;
        // The IRK is stored in the byte order HCI gives, so it is reversed before `ah`. The first
        // matching entry wins and records the address for Read Peer RPA.
        if (crypto::ah(crypto::reversed(e.peerIrk), prand) == hash)
        {
            identity->type = e.peerType;
            identity->a = e.peerId;
            e.peerRpa = a.a;
            return &e;
        }
    }
    return nullptr;
}

BdAddr Addresses::makeRpa(const crypto::Block &irkLe)
{
    uint32_t prand;
    do
    {
        // Keeps 22 random bits and redraws when they are all zero or all one.
        prand = static_cast<uint32_t>(e_.rng.next()) & 0x3FFFFF;
    } while (prand == 0 || prand == 0x3FFFFF);
    // For example, random bits 0x012345 become 0x412345. Byte 5 is then 0x41, and 0x41 & 0xC0 ==
    // 0x40, so isRpa accepts the address.
    prand |= 0x400000; // resolvable: the two top bits are 01
    uint32_t hash = crypto::ah(crypto::reversed(irkLe), prand);
    // The hash fills bytes 0-2 and prand fills bytes 3-5, low byte first, which is the layout
    // resolve and targetsUs read back.
    return BdAddr{static_cast<uint8_t>(hash),       static_cast<uint8_t>(hash >> 8),
                  static_cast<uint8_t>(hash >> 16), static_cast<uint8_t>(prand),
                  static_cast<uint8_t>(prand >> 8), static_cast<uint8_t>(prand >> 16)};
}

Addr Addresses::ownAddress(uint8_t ownAddrType, uint8_t peerType, const BdAddr &peer,
                           std::optional<BdAddr> *rpa)
{
    // Cleared first, so `rpa` stays empty whenever a non-private address is returned.
    rpa->reset();
    // Own types 2 and 3 use an RPA only if resolution is on and the peer's entry has a local IRK.
    // The RPA is also kept in the entry for Read Local RPA.
    if (ownAddrType >= 2 && resolution_)
    {
        ResolvingEntry *e = findResolving(peerType, peer);
        if (e && e->localIrk != crypto::Block{})
        {
            e->localRpa = makeRpa(e->localIrk);
            *rpa = e->localRpa;
            return Addr{1, *e->localRpa};
        }
    }
    // Fallback when no RPA is made: type 3 falls back to the random address and type 2 to the
    // public one.
    if (ownAddrType == 1 || ownAddrType == 3)
        return Addr{1, randomAddr_};
    return Addr{0, e_.publicAddr};
}

// With network privacy, a device whose IRK we hold must use a private address.
bool Addresses::acceptsPeer(const Addr &seen, const Addr &identity, bool resolved) const
{
    if (resolved || !resolution_)
        return true;
    // Network privacy (mode 0) rejects a peer seen under the identity address of an entry that
    // holds a peer IRK. Device privacy (mode 1) lets that identity through.
    for (const auto &e : resolvingList_)
        if (e.peerType == identity.type && e.peerId == seen.a && e.peerIrk != crypto::Block{} &&
            e.privacyMode == 0)
            return false;
    return true;
}

bool Addresses::admitAdvertiser(const Addr &advA, Addr *identity, bool *resolved)
{
    ResolvingEntry *e = resolve(advA, identity);
    *resolved = e != nullptr;
    // For example, a resolved random identity of type 1 is reported as 3. Bit 1 is masked off
    // again for acceptsPeer.
    if (*resolved)
        identity->type = static_cast<uint8_t>(identity->type | 2); // public/random identity
    return acceptsPeer(advA, Addr{static_cast<uint8_t>(identity->type & 1), identity->a},
                       *resolved);
}

bool Addresses::targetsUs(const Addr &target, const Addr &ownUsed) const
{
    // An exact match covers a public address, a random address, or the very RPA in use.
    if (target == ownUsed)
        return true;
    if (!resolution_ || !isRpa(target))
        return false;
    uint32_t hash = le24(target.a.data());
    uint32_t prand = le24(target.a.data() + 3);
    // Otherwise, any entry's local IRK that hashes the target's prand to its hash makes the target
    // ours.
    for (auto &e : resolvingList_)
        if (e.localIrk != crypto::Block{} &&
            crypto::ah(crypto::reversed(e.localIrk), prand) == hash)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// HCI commands

void Addresses::setRandomAddress(Command &cmd)
{
    // The random address cannot change while advertising, scanning or initiating.
    if (e_.advScanOrInit())
        return cmd.reply(status::kCommandDisallowed);
    randomAddr_ = cmd.addr(0);
    randomAddrSet_ = true;
    cmd.reply(status::kSuccess);
}

void Addresses::readWhiteListSize(Command &cmd)
{
    // Replies with the configured capacity, not the number of entries.
    cmd.complete({status::kSuccess, e_.cfg.whiteListSize});
}

void Addresses::clearWhiteList(Command &cmd)
{
    if (whiteListInUse())
        return cmd.reply(status::kCommandDisallowed);
    whiteList_.clear();
    cmd.reply(status::kSuccess);
}

std::optional<Addr> Addresses::whiteListEntry(Command &cmd)
{
    if (whiteListInUse())
    {
        cmd.reply(status::kCommandDisallowed);
        return std::nullopt;
    }
    // Address types 0 and 1 are accepted, and so is 0xFF. The address follows in bytes 1-6.
    if (cmd[0] > 1 && cmd[0] != 0xFF) // 0xFF: anonymous advertisements
    {
        cmd.reply(status::kInvalidParams);
        return std::nullopt;
    }
    return Addr{cmd[0], cmd.addr(1)};
}

void Addresses::addToWhiteList(Command &cmd)
{
    std::optional<Addr> e = whiteListEntry(cmd);
    if (!e)
        return;
    // Adding a duplicate succeeds without using capacity. The size limit applies only to new
    // entries.
    if (!whiteListed(*e))
    {
        if (whiteList_.size() >= e_.cfg.whiteListSize)
            return cmd.reply(status::kMemoryExceeded);
        whiteList_.push_back(*e);
    }
    cmd.reply(status::kSuccess);
}

void Addresses::removeFromWhiteList(Command &cmd)
{
    std::optional<Addr> e = whiteListEntry(cmd);
    if (!e)
        return;
    auto it = std::find(whiteList_.begin(), whiteList_.end(), *e);
    // Removing an address that is not listed still replies success.
    if (it != whiteList_.end())
        whiteList_.erase(it);
    cmd.reply(status::kSuccess);
}

void Addresses::addToResolvingList(Command &cmd)
{
    if (resolvingListInUse())
        return cmd.reply(status::kCommandDisallowed);
    // A type above 1, or an identity already in the list, is invalid.
    if (cmd[0] > 1 || findResolving(cmd[0], cmd.addr(1)))
        return cmd.reply(status::kInvalidParams);
    if (resolvingList_.size() >= e_.cfg.resolvingListSize)
        return cmd.reply(status::kMemoryExceeded);
    ResolvingEntry r;
    r.peerType = cmd[0];
    r.peerId = cmd.addr(1);
    // Bytes 7-22 hold the peer IRK and bytes 23-38 the local IRK, copied in HCI byte order.
    std::copy(cmd.at(7), cmd.at(23), r.peerIrk.begin());
    std::copy(cmd.at(23), cmd.at(39), r.localIrk.begin());
    resolvingList_.push_back(r);
    cmd.reply(status::kSuccess);
}

void Addresses::removeFromResolvingList(Command &cmd)
{
    if (resolvingListInUse())
        return cmd.reply(status::kCommandDisallowed);
    if (cmd[0] > 1)
        return cmd.reply(status::kInvalidParams);
    ResolvingEntry *e = findResolving(cmd[0], cmd.addr(1));
    if (!e)
        return cmd.reply(status::kUnknownConnection);
    // findResolving points into the vector's storage, so the pointer difference gives the index to
    // erase.
    resolvingList_.erase(resolvingList_.begin() + (e - resolvingList_.data()));
    cmd.reply(status::kSuccess);
}

void Addresses::clearResolvingList(Command &cmd)
{
    if (resolvingListInUse())
        return cmd.reply(status::kCommandDisallowed);
    resolvingList_.clear();
    cmd.reply(status::kSuccess);
}

void Addresses::readResolvingListSize(Command &cmd)
{
    cmd.complete({status::kSuccess, e_.cfg.resolvingListSize});
}

ResolvingEntry *Addresses::namedEntry(Command &cmd)
{
    // Types above 1 yield null, which the callers report as unknown.
    return cmd[0] <= 1 ? findResolving(cmd[0], cmd.addr(1)) : nullptr;
}

void Addresses::readRpa(Command &cmd, bool peer)
{
    ResolvingEntry *e = namedEntry(cmd);
    Bytes b;
    // An unknown identity still gets a zeroed address field, so the reply keeps the same length.
    if (!e)
        b.u8(status::kUnknownConnection).put(BdAddr{});
    else
    {
        const auto &rpa = peer ? e->peerRpa : e->localRpa;
        // An entry that has never produced an RPA answers with an all-zero address.
        b.u8(status::kSuccess).put(rpa ? *rpa : BdAddr{});
    }
    cmd.complete(b.v);
}

void Addresses::readPeerRpa(Command &cmd)
{
    readRpa(cmd, true);
}

void Addresses::readLocalRpa(Command &cmd)
{
    readRpa(cmd, false);
}

void Addresses::setResolutionEnable(Command &cmd)
{
    if (cmd[0] > 1)
        return cmd.reply(status::kInvalidParams);
    if (e_.advScanOrInit())
        return cmd.reply(status::kCommandDisallowed);
    resolution_ = cmd[0] != 0;
    cmd.reply(status::kSuccess);
}

void Addresses::setRpaTimeout(Command &cmd)
{
    uint16_t t = cmd.u16(0);
    // The accepted range is 1 to 0x0E10 (3600) inclusive.
    if (t < 1 || t > 0x0E10)
        return cmd.reply(status::kInvalidParams);
    rpaTimeout_ = t;
    cmd.reply(status::kSuccess);
}

void Addresses::setPrivacyMode(Command &cmd)
{
    // Checks run in this order: the entry must exist, then the mode byte (byte 7) must be 0 or 1,
    // then the list must not be in use.
    ResolvingEntry *e = namedEntry(cmd);
    if (!e)
        return cmd.reply(status::kUnknownConnection);
    if (cmd[7] > 1)
        return cmd.reply(status::kInvalidParams);
    if (resolvingListInUse())
        return cmd.reply(status::kCommandDisallowed);
    e->privacyMode = cmd[7];
    cmd.reply(status::kSuccess);
}

} // namespace sim::controller
