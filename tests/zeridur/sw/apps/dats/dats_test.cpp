// The data server over the framework, with the real scheduler and pools:
// its data write answered with notifications, the out-of-band block, and
// the pool diagnostics. The peripheral role runs over the framework tests'
// stand-ins; the stack calls the server makes itself are recorded here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app_slave_test_support.hpp"
#include "dats_api.h"
#include "smp_api.h"
#include "svc_wp.h"
#include "trace_lines.hpp"
#include "wsf_buf.h"
#include "wsf_os.h"

namespace
{

using Bytes = std::vector<uint8_t>;

struct Ntf
{
    dmConnId_t connId;
    uint16_t handle;
    Bytes value;
};

// What the stand-ins below saw.
struct Server
{
    dmCback_t dmCback = nullptr;
    attsWriteCback_t wpWrite = nullptr;
    uint16_t cccEnabled = 0; // AttsCccEnabled's answer
    std::vector<Ntf> ntfs;
    std::vector<std::array<uint8_t, 16>> oobCalcRand; // DmSecCalcOobReq's random bytes
    struct SetOob
    {
        dmConnId_t connId;
        const dmSecLescOobCfg_t *block;
        size_t authRspsBefore; // DmSecAuthRsp calls made before it
    };
    std::vector<SetOob> setOob;
    unsigned resets = 0;
};
Server gServer;

// The images' pools.
wsfBufPoolDesc_t pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};
uint32_t poolMem[2944 / 4];

// Bytes a message carries in front of what its sender asked for.
constexpr size_t kMsgHiddenBytes = 8;

const char kTestText[] = "hello hello hello hello hello hello.....from dats";

class Dats : public slavetest::SlaveTest
{
  protected:
    void SetUp() override
    {
        SlaveTest::SetUp();
        // The images' pools.
        WsfBufInit(sizeof(poolMem), reinterpret_cast<uint8_t *>(poolMem), 4, pools);
        gServer = Server{};
        handlerId = WsfOsSetNextHandler(DatsHandler);
        DatsHandlerInit(handlerId);
        DatsStart();
        ASSERT_NE(nullptr, gServer.dmCback);
        ASSERT_NE(nullptr, gServer.wpWrite);
        ASSERT_EQ(1u, gServer.resets);
    }

    // A device-manager event as the stack hands it to the server, and the
    // scheduler's run that follows.
    void dm(dmEvt_t e)
    {
        gServer.dmCback(&e);
        run();
    }
    void run()
    {
        for (int guard = 0; guard < 100 && !wsfOsReadyToSleep(); guard++)
        {
            wsfOsDispatcher();
        }
    }

    static dmEvt_t eccKey(uint8_t fill)
    {
        dmEvt_t e = slavetest::event(DM_SEC_ECC_KEY_IND);
        std::memset(e.eccMsg.data.key.pubKey_x, fill, sizeof(e.eccMsg.data.key.pubKey_x));
        return e;
    }
    static dmEvt_t oobResult(uint8_t confirm, uint8_t random)
    {
        dmEvt_t e = slavetest::event(DM_SEC_CALC_OOB_IND);
        std::memset(e.oobCalcInd.confirm, confirm, sizeof(e.oobCalcInd.confirm));
        std::memset(e.oobCalcInd.random, random, sizeof(e.oobCalcInd.random));
        return e;
    }
    static dmEvt_t oobRequest(dmConnId_t connId)
    {
        dmEvt_t e = slavetest::event(DM_SEC_AUTH_REQ_IND, connId);
        e.authReq.oob = TRUE;
        return e;
    }

    // The server's security configuration with out-of-band pairing.
    void withOob()
    {
        oobSecCfg = *pAppSecCfg;
        oobSecCfg.oob = TRUE;
        pAppSecCfg = &oobSecCfg;
    }

    uint8_t write(const Bytes &value)
    {
        Bytes copy = value;
        return gServer.wpWrite(1, WP_DAT_HDL, ATT_PDU_WRITE_CMD, 0, uint16_t(copy.size()),
                               copy.data(), nullptr);
    }

    std::string trace()
    {
        std::string all;
        for (const std::string &l : apptest::traceLines())
        {
            all += l + "\n";
        }
        return all;
    }

    wsfHandlerId_t handlerId = 0;
    appSecCfg_t oobSecCfg{};

};

// A write is traced as text, as data: "%s" and "%d" are printed as they
// stand. With notifications on, five notifications of the 50-byte text
// (its zero byte last) go out on the link that wrote; with them off none.
TEST_F(Dats, AWriteIsTracedAndAnsweredWithFiveNotificationsWhenEnabled)
{
    const struct
    {
        Bytes value;
        uint16_t ccc;
        const char *traced;
        size_t ntfs;
    } cases[] = {
        {{'x'}, ATT_CLIENT_CFG_NOTIFY, "x", 5},
        {{'%', 's'}, ATT_CLIENT_CFG_NOTIFY, "%s", 5},
        {{'%', 'd', ' ', '%', 'x'}, 0, "%d %x", 0},
        {{'a', 'b', 0, 'c'}, 0, "ab", 0},
    };
    for (const auto &c : cases)
    {
        gServer.ntfs.clear();
        apptest::clearTrace();
        gServer.cccEnabled = c.ccc;
        EXPECT_EQ(ATT_SUCCESS, write(c.value));
        EXPECT_EQ(std::vector<std::string>{c.traced}, apptest::traceLines()) << c.traced;
        ASSERT_EQ(c.ntfs, gServer.ntfs.size()) << c.traced;
        for (const Ntf &n : gServer.ntfs)
        {
            EXPECT_EQ(1, n.connId);
            EXPECT_EQ(WP_DAT_HDL, n.handle);
            EXPECT_EQ(Bytes(kTestText, kTestText + sizeof(kTestText)), n.value);
            EXPECT_EQ(50u, n.value.size());
            EXPECT_EQ(0, n.value.back());
        }
    }
}

// With out-of-band pairing configured, every new key pair starts a
// calculation with fresh random bytes and the new public key; the first
// result lands in a 64-byte block from the pool, zeroed first (the pool's
// buffer held other bytes before), and the next reset's result refreshes
// the same block: one buffer taken for the whole run.
TEST_F(Dats, EachResetRefreshesTheOneOutOfBandBlock)
{
    withOob();
    // A 64-byte buffer used and given back with other bytes in it.
    void *stale = WsfBufAlloc(sizeof(dmSecLescOobCfg_t));
    ASSERT_NE(nullptr, stale);
    std::memset(stale, 0xA5, sizeof(dmSecLescOobCfg_t));
    WsfBufFree(stale);

    for (uint8_t round = 1; round <= 2; round++)
    {
        for (int i = 0; i < 16; i++)
        {
            apptest::stack().randBytes.push_back(uint8_t(round * 0x10 + i));
        }
        dm(slavetest::event(DM_RESET_CMPL_IND));
        dm(eccKey(round));
        ASSERT_EQ(round, gServer.oobCalcRand.size());
        EXPECT_EQ(round * 0x10, gServer.oobCalcRand.back()[0]);
        EXPECT_EQ(round * 0x10 + 15, gServer.oobCalcRand.back()[15]);
        dm(oobResult(uint8_t(0xC0 + round), uint8_t(0xD0 + round)));
        const dmSecLescOobCfg_t *block = DatsOobCfg();
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(stale, block) << "the pool's 64-byte buffer, the same every round";
        for (int i = 0; i < 16; i++)
        {
            EXPECT_EQ(0xC0 + round, block->localConfirm[i]);
            EXPECT_EQ(0xD0 + round, block->localRandom[i]);
            EXPECT_EQ(0, block->peerConfirm[i]);
            EXPECT_EQ(0, block->peerRandom[i]);
        }
    }
    // One 64-byte buffer taken: the next one of its pool is another.
    void *next = WsfBufAlloc(sizeof(dmSecLescOobCfg_t));
    EXPECT_NE(nullptr, next);
    EXPECT_NE(static_cast<const void *>(DatsOobCfg()), next);
    WsfBufFree(next);
}

// Without out-of-band pairing configured no calculation is asked for.
TEST_F(Dats, NoCalculationWithoutOutOfBandPairing)
{
    dm(eccKey(1));
    EXPECT_TRUE(gServer.oobCalcRand.empty());
    EXPECT_EQ(nullptr, DatsOobCfg());
}

// An out-of-band request before any result is answered without data and
// without a block; after a result, the block goes to the pairing first.
TEST_F(Dats, AnOutOfBandRequestGetsTheBlockOnlyOnceThereIsOne)
{
    withOob();
    dm(slavetest::connOpen(1, DM_ADDR_PUBLIC, {1, 2, 3, 4, 5, 6}));
    dm(oobRequest(1));
    ASSERT_EQ(1u, apptest::stack().authRsps.size());
    EXPECT_EQ(1, apptest::stack().authRsps[0].connId);
    EXPECT_TRUE(apptest::stack().authRsps[0].data.empty());
    EXPECT_TRUE(gServer.setOob.empty());

    dm(eccKey(1));
    dm(oobResult(0x11, 0x22));
    dm(oobRequest(1));
    ASSERT_EQ(1u, gServer.setOob.size());
    EXPECT_EQ(1, gServer.setOob[0].connId);
    EXPECT_EQ(DatsOobCfg(), gServer.setOob[0].block);
    EXPECT_EQ(1u, gServer.setOob[0].authRspsBefore) << "the block before the answer";
    ASSERT_EQ(2u, apptest::stack().authRsps.size());
    EXPECT_TRUE(apptest::stack().authRsps[1].data.empty());
}

// A result that finds the pool empty is dropped, and the next one is kept.
TEST_F(Dats, AResultWithoutABufferIsDropped)
{
    withOob();
    std::vector<void *> taken;
    while (void *p = WsfBufAlloc(sizeof(dmSecLescOobCfg_t)))
    {
        taken.push_back(p);
    }
    dm(oobResult(0x11, 0x22));
    EXPECT_EQ(nullptr, DatsOobCfg());
    for (void *p : taken)
    {
        WsfBufFree(p);
    }
    dm(oobResult(0x33, 0x44));
    ASSERT_NE(nullptr, DatsOobCfg());
    EXPECT_EQ(0x33, DatsOobCfg()->localConfirm[0]);
}

// The pool's allocation failures are traced with the handler that asked
// and the length; here the server's own copy of an event, asked for while
// another handler runs.
TEST_F(Dats, AnAllocationFailureIsTracedWithItsTaskAndLength)
{
    const wsfHandlerId_t asker = WsfOsSetNextHandler(
        [](wsfEventMask_t, wsfMsgHdr_t *)
        {
            dmEvt_t e = slavetest::event(DM_CONN_OPEN_IND, 1);
            gServer.dmCback(&e);
        });
    std::vector<void *> taken;
    while (void *p = WsfBufAlloc(1))
    {
        taken.push_back(p);
    }
    apptest::clearTrace();
    WsfSetEvent(asker, 1);
    run();
    // The copy: the event's record behind the message's hidden header.
    const std::string expected = "Dats got WSF Buffer Allocation Failure - Task: " +
                                 std::to_string(asker) +
                                 " Len: " + std::to_string(sizeof(dmEvt_t) + kMsgHiddenBytes);
    // The report first (the framework then says what it dropped).
    const std::vector<std::string> lines = apptest::traceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(expected, lines.front());
    EXPECT_EQ(1u, testsupport::occurrencesOf(trace(), "Dats got WSF Buffer Allocation Failure"));
    for (void *p : taken)
    {
        WsfBufFree(p);
    }
    // Other reports are not traced.
    apptest::clearTrace();
    WsfBufDiag_t other{};
    other.type = 2;
    datsWsfBufDiagnostics(&other);
    EXPECT_TRUE(apptest::traceLines().empty());
}

// The advertising data and the scan response, in the four locations, once
// the key is installed.
TEST_F(Dats, AdvertisesTheCompanyAndItsName)
{
    slavetest::clearCalls();
    dm(eccKey(1));
    const Bytes adv = {0x02, 0x01, 0x06, 0x03, 0xFF, 0x5F, 0x00};
    const Bytes scan = {0x08, 0x09, 'D', 'a', 't', 'a', ' ', 'T', 'X'};
    std::vector<Bytes> seen = slavetest::periph().advData;
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), adv));
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), scan));
}

} // namespace

// ---- Stand-ins of the stack calls the server makes ----
extern "C"
{
    void DmRegister(dmCback_t cback)
    {
        gServer.dmCback = cback;
    }
    void DmConnRegister(uint8_t, dmCback_t) {}
    void AttRegister(attCback_t) {}
    void AttConnRegister(dmCback_t) {}
    void AttsCccRegister(uint8_t, attsCccSet_t *, attsCccCback_t) {}
    void SvcCoreAddGroup(void) {}
    void SvcWpCbackRegister(attsReadCback_t, attsWriteCback_t writeCback)
    {
        gServer.wpWrite = writeCback;
    }
    void SvcWpAddGroup(void) {}
    void DmDevReset(void)
    {
        gServer.resets++;
    }
    void DmSecSetLocalIrk(uint8_t *) {}
    void DmSecSetEccKey(secEccKey_t *) {}
    void DmSecGenerateEccKeyReq(void) {}
    void DmSecCalcOobReq(uint8_t *pRand, uint8_t *)
    {
        std::array<uint8_t, 16> r;
        std::memcpy(r.data(), pRand, r.size());
        gServer.oobCalcRand.push_back(r);
    }
    void DmSecSetOob(dmConnId_t connId, dmSecLescOobCfg_t *pConfig)
    {
        gServer.setOob.push_back({connId, pConfig, apptest::stack().authRsps.size()});
    }
    uint16_t AttsCccEnabled(dmConnId_t, uint8_t idx)
    {
        return idx == 1 ? gServer.cccEnabled : 0;
    }
    void AttsHandleValueNtf(dmConnId_t connId, uint16_t handle, uint16_t len, uint8_t *pValue)
    {
        gServer.ntfs.push_back({connId, handle, Bytes(pValue, pValue + len)});
    }
}

// ---- Stand-ins of what the framework's server glue and SMP hold ----
smpCfg_t *pSmpCfg;
extern "C"
{
    void AttsSetCsrk(dmConnId_t, uint8_t *) {}
    void AttsSetSignCounter(dmConnId_t, uint32_t) {}
    uint32_t AttsGetSignCounter(dmConnId_t)
    {
        return 0;
    }
    void AttsCccInitTable(dmConnId_t, uint16_t *) {}
    void AttsCccClearTable(dmConnId_t) {}
}
