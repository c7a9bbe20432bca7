// The device manager's privacy part on the virtual controller: the
// resolving list with address resolution paused around each change, the
// events with the caller's values, privacy modes, device privacy with its
// resolvable private addresses (made from the local IRK, renewed on time,
// swapped under running advertising without events) and what a reset does.
#include <gtest/gtest.h>

#include <algorithm>

#include "dm_api.h"
#include "smp_peer.hpp"
#include "test_bytes.hpp"

namespace
{

using namespace stacktest;

const Bytes kPeerIrk = hex("00112233445566778899aabbccddeeff");
// Stored byte-reversed; resolvesWithLocalIrk reverses it back before the AES step.
const Bytes kLocalIrk = reversed(hex("ec0234a357c8ad05341010a60a397d9b"));

class DmPriv : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The rig is reset before the IRK is installed, and its events are cleared so reset-time
        // events count for nothing.
        r.reset();
        Bytes irk = kLocalIrk;
        DmSecSetLocalIrk(irk.data());
        r.events.clear();
    }

    // The privacy commands we sent since index `from`: opcode and
    // parameters.
    std::vector<Bytes> privacyCommands(size_t from = 0)
    {
        std::vector<Bytes> out;
        const auto &pk = r.transport().toEngine();
        for (size_t i = from; i < pk.size(); i++)
        {
            const Bytes &b = pk[i].bytes;
            const uint16_t op = testsupport::get16(b, 0);
            // Type 1 packets are commands; the opcodes kept are those the expected lists below use
            // for add, remove, clear, enable and privacy mode.
            if (pk[i].type == 1 &&
                (op == 0x2027 || op == 0x2028 || op == 0x2029 || op == 0x202D || op == 0x204E))
            {
                out.push_back(b);
            }
        }
        return out;
    }

    // Index to pass as from to privacyCommands.
    size_t sent() { return r.transport().toEngine().size(); }

    Rig r;
};

Bytes enable(uint8_t on)
{
    // Opcode 0x202D little-endian, parameter length 1, then the enable flag.
    return {0x2D, 0x20, 0x01, on};
}

TEST_F(DmPriv, ResolvingListChangesArePausedAroundWhileResolutionIsOn)
{
    Bytes peerId(kPeerAddr, kPeerAddr + 6);
    Bytes irk = kPeerIrk;
    Bytes local = kLocalIrk;

    // Off: the change alone, then resolution is turned on as asked.
    EXPECT_FALSE(DmLlPrivEnabled());
    // The final TRUE asks for resolution to be turned on after the add; 0x0042 comes back as
    // hdr.param.
    DmPrivAddDevToResList(DM_ADDR_PUBLIC, peerId.data(), irk.data(), local.data(), TRUE, 0x0042);
    ASSERT_TRUE(r.waitEvent(DM_PRIV_SET_ADDR_RES_ENABLE_IND));
    // Add parameters: length 39 = 1 type + 6 address + 16 peer IRK + 16 local IRK; type 0 is
    // public.
    EXPECT_EQ((std::vector<Bytes>{cat({{0x27, 0x20, 39, 0x00}, peerId, irk, local}), enable(1)}),
              privacyCommands());
    auto added = r.eventsOf(DM_PRIV_ADD_DEV_TO_RES_LIST_IND);
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(0x0042, added[0].evt.hdr.param);
    EXPECT_EQ(0, added[0].evt.hdr.status);
    EXPECT_EQ(0, r.eventsOf(DM_PRIV_SET_ADDR_RES_ENABLE_IND)[0].evt.hdr.status);
    EXPECT_TRUE(DmLlPrivEnabled());

    // On: each change between an unreported pause and resume.
    const size_t from = sent();
    // Privacy mode parameters: length 8 = type, six address bytes, mode 1.
    DmPrivSetPrivacyMode(DM_ADDR_PUBLIC, peerId.data(), DM_PRIV_MODE_DEVICE);
    DmPrivRemDevFromResList(DM_ADDR_PUBLIC, peerId.data(), 0x0043);
    DmPrivClearResList();
    ASSERT_TRUE(r.waitEvent(DM_PRIV_CLEAR_RES_LIST_IND));
    EXPECT_EQ((std::vector<Bytes>{enable(0),
                                  cat({{0x4E, 0x20, 8, 0x00}, peerId, {0x01}}),
                                  enable(1),
                                  enable(0),
                                  cat({{0x28, 0x20, 7, 0x00}, peerId}),
                                  enable(1),
                                  enable(0),
                                  {0x29, 0x20, 0x00},
                                  enable(1)}),
              privacyCommands(from));
    const auto removed = r.eventsOf(DM_PRIV_REM_DEV_FROM_RES_LIST_IND);
    ASSERT_EQ(1u, removed.size());
    EXPECT_EQ(0x0043, removed[0].evt.hdr.param);
    EXPECT_EQ(0, removed[0].evt.hdr.status);
    // Only the first enable is reported; the pauses and resumes raise no indication.
    EXPECT_EQ(1u, r.count(DM_PRIV_SET_ADDR_RES_ENABLE_IND)) << "pauses are not reported";
    EXPECT_TRUE(DmLlPrivEnabled());

    // The controller's refusal comes through with its status.
    DmPrivRemDevFromResList(DM_ADDR_PUBLIC, peerId.data(), 0x0044);
    // Removing an address already removed returns the controller's refusal as the second remove
    // indication.
    ASSERT_TRUE(r.waitEvent(DM_PRIV_REM_DEV_FROM_RES_LIST_IND, 2));
    const Logged refused = r.eventsOf(DM_PRIV_REM_DEV_FROM_RES_LIST_IND)[1];
    EXPECT_EQ(0x0044, refused.evt.hdr.param);
    EXPECT_EQ(HCI_ERR_UNKNOWN_HANDLE, refused.evt.hdr.status) << "not in the list";

    DmPrivSetAddrResEnable(FALSE);
    ASSERT_TRUE(r.waitEvent(DM_PRIV_SET_ADDR_RES_ENABLE_IND, 2));
    EXPECT_FALSE(DmLlPrivEnabled());
}

TEST_F(DmPriv, AResetEmptiesTheListAndTurnsResolutionOff)
{
    DmPrivSetAddrResEnable(TRUE);
    ASSERT_TRUE(r.waitEvent(DM_PRIV_SET_ADDR_RES_ENABLE_IND));
    EXPECT_TRUE(DmLlPrivEnabled());
    r.reset();
    EXPECT_FALSE(DmLlPrivEnabled());
    // No pause around the next change: the controller resolves nothing.
    const size_t from = sent();
    DmPrivClearResList();
    ASSERT_TRUE(r.waitEvent(DM_PRIV_CLEAR_RES_LIST_IND));
    EXPECT_EQ((std::vector<Bytes>{{0x29, 0x20, 0x00}}), privacyCommands(from));
}

// The address's hash checks against its prand with the local IRK (the
// rig's controller crypto, OpenSSL).
bool resolvesWithLocalIrk(const Bytes &addr)
{
    const Bytes irk = reversed(kLocalIrk);
    // The prand, addr[5] most significant, fills the last three bytes of a zero 16-byte block; the
    // hash addr[0..2] must equal the last three result bytes.
    Bytes block(16, 0);
    block[13] = addr[5];
    block[14] = addr[4];
    block[15] = addr[3];
    const Bytes e = aes128(irk, block);
    return e[13] == addr[2] && e[14] == addr[1] && e[15] == addr[0];
}

TEST_F(DmPriv, DevicePrivacyAdvertisesWithNewResolvableAddressesSwappedSilently)
{
    uint8_t flags = 0x06;
    uint16_t len = 0;
    uint8_t adv[31];
    // len receives the AD length written into adv.
    DmAdvSetAdValue(DM_ADV_TYPE_FLAGS, 1, &flags, &len, adv, sizeof(adv));
    DmAdvSetData(0, HCI_ADV_DATA_OP_COMP_FRAG, DM_DATA_LOC_ADV, static_cast<uint8_t>(len), adv);
    DmAdvSetInterval(0, 0x20, 0x20);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    uint8_t set = 0;
    uint16_t duration = 0;
    // One set, set 0, with duration 0.
    DmAdvStart(1, &set, &duration, nullptr);
    ASSERT_TRUE(r.waitEvent(DM_ADV_START_IND));

    DmAdvPrivStart(2); // a new address every 2 s
    // Three new addresses within 5 s: the first at once, then one about every 2 s, checked to
    // within 20 ms.
    ASSERT_TRUE(r.waitEvent(DM_ADV_NEW_ADDR_IND, 3, 5 * kSec));
    const auto fresh = r.eventsOf(DM_ADV_NEW_ADDR_IND);
    EXPECT_TRUE(fresh[0].evt.advNewAddr.firstTime);
    EXPECT_FALSE(fresh[1].evt.advNewAddr.firstTime);
    EXPECT_GE(fresh[1].t - fresh[0].t, 2 * kSec - 20 * kMs);
    EXPECT_LE(fresh[1].t - fresh[0].t, 2 * kSec + 20 * kMs);
    std::vector<Bytes> addrs;
    for (const Logged &l : fresh)
    {
        const Bytes a(l.evt.advNewAddr.addr, l.evt.advNewAddr.addr + 6);
        // The top two bits 01, as 0x40 under mask 0xC0, mark a resolvable private address.
        EXPECT_EQ(0x40, a[5] & 0xC0) << "resolvable private";
        EXPECT_TRUE(resolvesWithLocalIrk(a));
        addrs.push_back(a);
    }
    EXPECT_NE(addrs[0], addrs[1]);
    EXPECT_NE(addrs[1], addrs[2]);
    EXPECT_EQ(1u, r.count(DM_ADV_START_IND)) << "no start or stop around the swaps";
    EXPECT_EQ(0u, r.count(DM_ADV_STOP_IND));

    // On the air: the peer sees the newest address advertising.
    auto &peer = r.peer();
    // The peer scans passively with interval and window 0x10, then enables scanning with no
    // duplicate filter.
    ASSERT_TRUE(peer.cmd(0x200B, cat({{0x00}, le16(0x10), le16(0x10), {0x00, 0x00}})));
    ASSERT_TRUE(peer.cmd(0x200C, {0x01, 0x00}));
    const Bytes newest = addrs.back();
    EXPECT_TRUE(r.runUntil(
        [&]
        {
            for (const auto &e : peer.events)
            {
                // Advertising report subevent 0x02: params[3] is the address type, 1 for random,
                // and params[4..9] the address.
                if (e.code == 0x3E && e.params.size() > 10 && e.params[0] == 0x02 &&
                    e.params[3] == 0x01 &&
                    Bytes(e.params.begin() + 4, e.params.begin() + 10) == newest)
                {
                    return true;
                }
            }
            return false;
        },
        kSec));

    // Stopped: no more addresses.
    DmAdvPrivStop();
    const size_t n = r.count(DM_ADV_NEW_ADDR_IND);
    r.runFor(5 * kSec);
    EXPECT_EQ(n, r.count(DM_ADV_NEW_ADDR_IND));
}

TEST_F(DmPriv, DevicePrivacyConnectsFromTheResolvableAddress)
{
    SmpPeer peer(r);
    // Interval 0 gives one address that is never renewed.
    DmAdvPrivStart(0); // one address, never renewed
    ASSERT_TRUE(r.waitEvent(DM_ADV_NEW_ADDR_IND));
    const Logged fresh = r.eventsOf(DM_ADV_NEW_ADDR_IND)[0];
    const Bytes rpa(fresh.evt.advNewAddr.addr, fresh.evt.advNewAddr.addr + 6);
    ASSERT_TRUE(peer.acceptAsPeripheral());
    bool seen = false;
    for (const auto &e : r.peer().events)
    {
        // The peer's connection complete subevent 0x01: params[5] is the peer address type and
        // params[6..11] the address, which must be the resolvable one.
        if (e.code == 0x3E && e.params.size() >= 12 && e.params[0] == 0x01)
        {
            seen = true;
            EXPECT_EQ(DM_ADDR_RANDOM, e.params[5]);
            EXPECT_EQ(rpa, Bytes(e.params.begin() + 6, e.params.begin() + 12));
        }
    }
    EXPECT_TRUE(seen);
    r.runFor(5 * kSec);
    EXPECT_EQ(1u, r.count(DM_ADV_NEW_ADDR_IND));
}

} // namespace
