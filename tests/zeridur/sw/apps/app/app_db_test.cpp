// Bond database: allocation and replacement, iteration, keys, lookups, the
// per-record values, handles that are none or foreign, and the records
// bound to open connections.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "app_db.h"
#include "app_main.h"
#include "app_test_support.hpp"

namespace
{

using apptest::AppTest;

using Addr = std::array<uint8_t, 6>;

// Peers differ only in the first byte, so peer n gets its own address and the same n always gives
// the same address.
Addr addrOf(uint8_t n)
{
    return {n, 0x11, 0x22, 0x33, 0x44, 0xC0};
}

// Allocates a record for peer n's address; the type defaults to public, as it does in findByAddr.
appDbHdl_t newRecord(uint8_t n, uint8_t addrType = DM_ADDR_PUBLIC)
{
    Addr a = addrOf(n);
    return AppDbNewRecord(addrType, a.data());
}

// Finds by the same address as newRecord, so it only finds the record when n and the type both
// match the allocation.
appDbHdl_t findByAddr(uint8_t n, uint8_t addrType = DM_ADDR_PUBLIC)
{
    Addr a = addrOf(n);
    return AppDbFindByAddr(addrType, a.data());
}

// A completed bonding pairing with peer n.
appDbHdl_t bond(uint8_t n)
{
    // Allocating and then validating with the local LTK bit stands for a finished bonding pairing;
    // a record from newRecord alone stays allocated but not valid.
    appDbHdl_t hdl = newRecord(n);
    AppDbValidateRecord(hdl, DM_KEY_LOCAL_LTK);
    return hdl;
}

// The connection id's entry, open and using the record.
void bindToOpenConn(dmConnId_t connId, appDbHdl_t hdl)
{
    // Opens the framework's entry for connId in the slave role; if that fails, ASSERT_NE ends only
    // this helper, and the calling test goes on.
    appConnCb_t *pCb = appConnOpen(connId, DM_ROLE_SLAVE);
    ASSERT_NE(nullptr, pCb);
    // The database treats a record as held by a link through this field of the link's entry.
    pCb->dbHdl = hdl;
}

// Builds a key indication of the given type and level; the fill byte goes into every byte of
// keyData, so a read-back shows which event reached which stored key.
dmSecKeyIndEvt_t keyEvt(uint8_t type, uint8_t secLevel, uint8_t fill)
{
    dmSecKeyIndEvt_t evt{};
    evt.hdr.event = DM_SEC_KEY_IND;
    evt.type = type;
    evt.secLevel = secLevel;
    std::memset(&evt.keyData, fill, sizeof(evt.keyData));
    return evt;
}

class AppDbTest : public AppTest
{
  protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Runs after the base fixture's SetUp, so it works on the state that SetUp has just reset.
        AppHandlerInit(1);
    }
};

// Three bonds fill the database in these tests: the fourth allocation must replace one, and the
// replacements follow a fixed rotation.
TEST_F(AppDbTest, FullDatabaseReplacesRecordsInRoundRobinOrder)
{
    const appDbHdl_t first = bond(1);
    const appDbHdl_t second = bond(2);
    const appDbHdl_t third = bond(3);
    ASSERT_NE(APP_DB_HDL_NONE, first);
    ASSERT_NE(first, second);
    ASSERT_NE(second, third);
    ASSERT_NE(first, third);

    // The fourth bonding pairing takes the first record, cleared.
    AppDbSetCccTblValue(first, 0, 0x0002);
    // The CCC value written on the line above lets the check below show that the reused record's
    // values are cleared.
    EXPECT_EQ(first, newRecord(4));
    EXPECT_EQ(first, findByAddr(4));
    // The replaced peer can no longer be found, because the record now carries peer 4's address.
    EXPECT_EQ(APP_DB_HDL_NONE, findByAddr(1));
    EXPECT_FALSE(AppDbRecordInUse(first)); // in use again, not yet valid
    // Replacement clears the key mask too, so no key can be read until the record is validated
    // again.
    EXPECT_EQ(nullptr, AppDbGetKey(first, DM_KEY_LOCAL_LTK, nullptr));
    EXPECT_EQ(0, AppDbGetCccTbl(first)[0]);

    // A fifth takes the second, a sixth the third, a seventh the first.
    EXPECT_EQ(second, newRecord(5));
    // Each replacement moves the rotation on by one, and after the last record it starts again at
    // the first.
    EXPECT_EQ(third, newRecord(6));
    EXPECT_EQ(first, newRecord(7));
}

TEST_F(AppDbTest, ADeletedRecordIsReusedWithoutMovingTheReplacementOrder)
{
    const appDbHdl_t first = bond(1);
    const appDbHdl_t second = bond(2);
    const appDbHdl_t third = bond(3);

    // Deleting frees the slot, so the next allocation takes it and does not replace anyone.
    AppDbDeleteRecord(second);
    EXPECT_EQ(APP_DB_HDL_NONE, findByAddr(2));
    // Filling a freed slot leaves the rotation where it was, so it still names the first record.
    EXPECT_EQ(second, newRecord(4));

    // The order still names the first record.
    EXPECT_EQ(first, newRecord(5));
    // Taking the second record again here shows the earlier reuse of its slot did not advance the
    // rotation.
    EXPECT_EQ(second, newRecord(6));
    EXPECT_EQ(third, newRecord(7));
}

TEST_F(AppDbTest, IterationVisitsValidRecordsOnly)
{
    const appDbHdl_t first = bond(1);
    const appDbHdl_t pending = newRecord(2); // a pairing still running
    const appDbHdl_t third = bond(3);

    // Passing none starts the walk at the first valid record; the pending record in between is
    // skipped.
    EXPECT_EQ(first, AppDbGetNextRecord(APP_DB_HDL_NONE));
    EXPECT_EQ(third, AppDbGetNextRecord(first));
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(third));
    // Starting from a record that is not valid gives none, even though the valid third record
    // comes after it.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(pending));

    // With the last record invalid, the walk ends after the first.
    AppDbDeleteRecord(third);
    // Only pending is left after first, and it is not valid, so the walk ends.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(first));
    AppDbDeleteRecord(first);
    // The pending record is still allocated, but a walk sees no record that is not valid.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
}

// Every key type is stored, but only those whose bit is in the validated mask can be read back;
// values that are not single key bits are never found.
TEST_F(AppDbTest, KeysAreReadOnlyWhenTheirBitIsInTheMask)
{
    const appDbHdl_t hdl = newRecord(1);
    for (uint8_t type : {DM_KEY_LOCAL_LTK, DM_KEY_PEER_LTK, DM_KEY_IRK, DM_KEY_CSRK})
    {
        // The level is set to the type itself so the reported level shows which key it came from,
        // and the fill of 0x10 times the type tells the stored keys apart.
        dmSecKeyIndEvt_t evt = keyEvt(type, type, static_cast<uint8_t>(0x10 * type));
        AppDbSetKey(hdl, &evt);
    }
    AppDbValidateRecord(hdl, DM_KEY_LOCAL_LTK | DM_KEY_IRK); // 0x05

    struct Case
    {
        uint8_t type;
        bool present;
    };
    // Besides the four key types, 0, 0x03 and 0x10 check that a combined or unknown value finds
    // nothing, even though some of their bits are in the mask.
    for (const Case &c :
         {Case{DM_KEY_LOCAL_LTK, true}, Case{DM_KEY_PEER_LTK, false}, Case{DM_KEY_IRK, true},
          Case{DM_KEY_CSRK, false}, Case{0, false}, Case{0x03, false}, Case{0x10, false}})
    {
        // 0xEE marks the level as untouched; any call that writes the level overwrites it.
        uint8_t secLevel = 0xEE;
        dmSecKey_t *pKey = AppDbGetKey(hdl, c.type, &secLevel);
        EXPECT_EQ(c.present, pKey != nullptr) << "type " << int(c.type);
        if (pKey != nullptr)
        {
            // keyEvt fills every byte, so the first byte of the stored key equals the fill
            // whichever key it is.
            EXPECT_EQ(0x10 * c.type, pKey->ltk.key[0]) << "type " << int(c.type);
        }
        // Only an LTK that is there reports its level.
        EXPECT_EQ(c.type == DM_KEY_LOCAL_LTK ? DM_KEY_LOCAL_LTK : 0xEE, secLevel)
            << "type " << int(c.type);
    }
}

TEST_F(AppDbTest, EachKeyTypeReachesItsField)
{
    Addr rpa = {0x01, 0x02, 0x03, 0x04, 0x05, 0x4A};
    // A random address, so the last part of the test can check that keys other than an IRK leave
    // the record's address alone.
    const appDbHdl_t hdl = AppDbNewRecord(DM_ADDR_RANDOM, rpa.data());
    // With all four bits set, every stored key can be read back; the mask is set before the keys,
    // which shows the order does not matter.
    AppDbValidateRecord(hdl, DM_KEY_LOCAL_LTK | DM_KEY_PEER_LTK | DM_KEY_IRK | DM_KEY_CSRK);

    dmSecKeyIndEvt_t local = keyEvt(DM_KEY_LOCAL_LTK, DM_SEC_LEVEL_ENC_LESC, 0x11);
    // Setting ediv gives the LTK request lookup below a value to match on.
    local.keyData.ltk.ediv = 0x1234;
    AppDbSetKey(hdl, &local);
    dmSecKeyIndEvt_t peer = keyEvt(DM_KEY_PEER_LTK, DM_SEC_LEVEL_ENC, 0x22);
    AppDbSetKey(hdl, &peer);
    dmSecKeyIndEvt_t csrk = keyEvt(DM_KEY_CSRK, 0, 0x44);
    // The counter is set before the CSRK is stored, so the check below can show that storing a
    // signing key resets the counter to zero.
    AppDbSetPeerSignCounter(hdl, 77);
    AppDbSetKey(hdl, &csrk);

    uint8_t level = 0;
    dmSecKey_t *pKey = AppDbGetKey(hdl, DM_KEY_LOCAL_LTK, &level);
    ASSERT_NE(nullptr, pKey);
    // The whole LTK structure must match, including ediv and rand, not just the key bytes.
    EXPECT_EQ(0, std::memcmp(&local.keyData.ltk, &pKey->ltk, sizeof(dmSecLtk_t)));
    EXPECT_EQ(DM_SEC_LEVEL_ENC_LESC, level);
    pKey = AppDbGetKey(hdl, DM_KEY_PEER_LTK, &level);
    ASSERT_NE(nullptr, pKey);
    EXPECT_EQ(0, std::memcmp(&peer.keyData.ltk, &pKey->ltk, sizeof(dmSecLtk_t)));
    EXPECT_EQ(DM_SEC_LEVEL_ENC, level);
    // A null level pointer is allowed; the CSRK has no level to report.
    pKey = AppDbGetKey(hdl, DM_KEY_CSRK, nullptr);
    ASSERT_NE(nullptr, pKey);
    EXPECT_EQ(0, std::memcmp(&csrk.keyData.csrk, &pKey->csrk, sizeof(dmSecCsrk_t)));
    EXPECT_EQ(0u, AppDbGetPeerSignCounter(hdl)); // a new key counts afresh

    // The local LTK is what an LTK request finds.
    EXPECT_EQ(hdl, AppDbFindByLtkReq(0x1234, local.keyData.ltk.rand));
    // ediv off by one gives none, so ediv must match exactly.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbFindByLtkReq(0x1235, local.keyData.ltk.rand));
    uint8_t otherRand[8] = {};
    // Any rand other than the stored one gives none, even with the right ediv.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbFindByLtkReq(0x1234, otherRand));

    // A type the database does not keep changes nothing.
    AppDbSetPeerSignCounter(hdl, 9);
    // Types outside the kept set, including 0 and 0xFF, must change no key, level, counter or
    // address.
    for (uint8_t type : {uint8_t(0), uint8_t(0x03), uint8_t(0x10), uint8_t(0xFF)})
    {
        // A level that differs from every stored one would show up if one of these events wrote a
        // key.
        dmSecKeyIndEvt_t other = keyEvt(type, DM_SEC_LEVEL_ENC_AUTH, 0x99);
        AppDbSetKey(hdl, &other);
    }
    pKey = AppDbGetKey(hdl, DM_KEY_LOCAL_LTK, &level);
    EXPECT_EQ(0, std::memcmp(&local.keyData.ltk, &pKey->ltk, sizeof(dmSecLtk_t)));
    EXPECT_EQ(DM_SEC_LEVEL_ENC_LESC, level);
    pKey = AppDbGetKey(hdl, DM_KEY_PEER_LTK, &level);
    EXPECT_EQ(0, std::memcmp(&peer.keyData.ltk, &pKey->ltk, sizeof(dmSecLtk_t)));
    EXPECT_EQ(DM_SEC_LEVEL_ENC, level);
    pKey = AppDbGetKey(hdl, DM_KEY_CSRK, nullptr);
    EXPECT_EQ(0, std::memcmp(&csrk.keyData.csrk, &pKey->csrk, sizeof(dmSecCsrk_t)));
    // Still 9: none of these types counted as a new signing key, so the counter was not reset.
    EXPECT_EQ(9u, AppDbGetPeerSignCounter(hdl));
    // None of these types moved the record the way an IRK does.
    EXPECT_EQ(hdl, AppDbFindByAddr(DM_ADDR_RANDOM, rpa.data()));

    // Storing keys never changes the mask.
    AppDbValidateRecord(hdl, DM_KEY_IRK);
    // After the mask is narrowed to the IRK, a new local LTK is still written, but it cannot be
    // read.
    dmSecKeyIndEvt_t again = keyEvt(DM_KEY_LOCAL_LTK, 1, 0x55);
    AppDbSetKey(hdl, &again);
    EXPECT_EQ(nullptr, AppDbGetKey(hdl, DM_KEY_LOCAL_LTK, nullptr));
}

TEST_F(AppDbTest, APeerIrkMovesTheRecordToTheIdentityAddress)
{
    Addr rpa = {0x01, 0x02, 0x03, 0x04, 0x05, 0x4A};
    const appDbHdl_t hdl = AppDbNewRecord(DM_ADDR_RANDOM, rpa.data());
    // Before the IRK, the record is found by the random address it was allocated with.
    ASSERT_EQ(hdl, AppDbFindByAddr(DM_ADDR_RANDOM, rpa.data()));

    dmSecKeyIndEvt_t irk = keyEvt(DM_KEY_IRK, 0, 0x33);
    const Addr identity = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    // The IRK event carries the peer's identity address and type, and storing it moves the record
    // to that address.
    std::memcpy(irk.keyData.irk.bdAddr, identity.data(), identity.size());
    irk.keyData.irk.addrType = DM_ADDR_PUBLIC;
    AppDbSetKey(hdl, &irk);
    // Validating after storing the key shows that the move comes from storing, not from the mask.
    AppDbValidateRecord(hdl, DM_KEY_IRK);

    Addr id = identity;
    // The record is now found under the identity address with the public type.
    EXPECT_EQ(hdl, AppDbFindByAddr(DM_ADDR_PUBLIC, id.data()));
    // A resolved peer reported with its identity type is the same peer.
    EXPECT_EQ(hdl, AppDbFindByAddr(DM_ADDR_PUBLIC_IDENTITY, id.data()));
    // The identity address with a random type is another peer, so the type takes part in the
    // match.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbFindByAddr(DM_ADDR_RANDOM, id.data()));
    // The old random address no longer finds the record, because storing the IRK replaced it.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbFindByAddr(DM_ADDR_RANDOM, rpa.data()));

    dmSecKey_t *pKey = AppDbGetKey(hdl, DM_KEY_IRK, nullptr);
    ASSERT_NE(nullptr, pKey);
    // The whole IRK structure, identity address and type included, is kept as the key.
    EXPECT_EQ(0, std::memcmp(&irk.keyData.irk, &pKey->irk, sizeof(dmSecIrk_t)));
}

// The bonded check counts allocated records, pending ones too, so a pairing in progress already
// counts as a bond.
TEST_F(AppDbTest, BondedFromAllocationUntilTheRecordIsFreed)
{
    EXPECT_FALSE(AppDbCheckBonded());
    const appDbHdl_t hdl = newRecord(1);
    EXPECT_TRUE(AppDbCheckBonded()); // allocated, not yet valid
    EXPECT_FALSE(AppDbRecordInUse(hdl));
    EXPECT_EQ(hdl, findByAddr(1)); // lookups see it too

    // A pairing that never completed: its close deletes the record.
    AppDbCheckValidRecord(hdl);
    EXPECT_FALSE(AppDbCheckBonded());
    EXPECT_EQ(APP_DB_HDL_NONE, findByAddr(1));

    // A completed one stays.
    const appDbHdl_t kept = bond(2);
    // The same check on a valid record leaves it in place and still in use.
    AppDbCheckValidRecord(kept);
    EXPECT_TRUE(AppDbRecordInUse(kept));
    // A second bond makes sure that deleting all records clears more than one.
    bond(3);
    AppDbDeleteAllRecords();
    EXPECT_FALSE(AppDbCheckBonded());
    // Once freed, the old handle no longer reads as in use.
    EXPECT_FALSE(AppDbRecordInUse(kept));
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
}

TEST_F(AppDbTest, PerRecordValuesAreKeptPerRecord)
{
    // Two bonds, so each value written to a can be shown missing from b.
    const appDbHdl_t a = bond(1);
    const appDbHdl_t b = bond(2);

    AppDbSetCccTblValue(a, 0, 0x0002);
    AppDbSetCccTblValue(a, APP_DB_NUM_CCCD - 1, 0x0001);
    AppDbSetCccTblValue(a, APP_DB_NUM_CCCD, 0xBEEF); // out of the table: ignored
    EXPECT_EQ(0x0002, AppDbGetCccTbl(a)[0]);
    EXPECT_EQ(0x0001, AppDbGetCccTbl(a)[APP_DB_NUM_CCCD - 1]);
    EXPECT_EQ(0, AppDbGetCccTbl(b)[0]);
    EXPECT_EQ(0, AppDbGetCccTbl(b)[APP_DB_NUM_CCCD - 1]);

    uint16_t list[APP_DB_HDL_LIST_LEN];
    for (uint16_t i = 0; i < APP_DB_HDL_LIST_LEN; i++)
    {
        // Distinct values, so a list that was shifted or cut short fails the memcmp.
        list[i] = static_cast<uint16_t>(0x0100 + i);
    }
    AppDbSetHdlList(a, list);
    EXPECT_EQ(0, std::memcmp(list, AppDbGetHdlList(a), sizeof(list)));
    EXPECT_EQ(0, AppDbGetHdlList(b)[APP_DB_HDL_LIST_LEN - 1]);
    // A null list is ignored, and the record keeps the list it had.
    AppDbSetHdlList(a, nullptr);
    EXPECT_EQ(0x0100 + APP_DB_HDL_LIST_LEN - 1, AppDbGetHdlList(a)[APP_DB_HDL_LIST_LEN - 1]);

    AppDbSetDiscStatus(a, 7);
    // A full 32-bit counter, so a narrower store would fail the check.
    AppDbSetPeerSignCounter(a, 0xCAFEF00D);
    AppDbSetPeerAddedToRl(a, TRUE);
    AppDbSetPeerRpao(a, TRUE);
    AppDbSetPeerAddrRes(a, TRUE);
    EXPECT_EQ(7, AppDbGetDiscStatus(a));
    EXPECT_EQ(0xCAFEF00Du, AppDbGetPeerSignCounter(a));
    EXPECT_TRUE(AppDbGetPeerAddedToRl(a));
    EXPECT_TRUE(AppDbGetPeerRpao(a));
    EXPECT_TRUE(AppDbGetPeerAddrRes(a));
    // b was never written, so all of its values read as zero or false.
    EXPECT_EQ(0, AppDbGetDiscStatus(b));
    EXPECT_EQ(0u, AppDbGetPeerSignCounter(b));
    EXPECT_FALSE(AppDbGetPeerAddedToRl(b));
    EXPECT_FALSE(AppDbGetPeerRpao(b));
    EXPECT_FALSE(AppDbGetPeerAddrRes(b));
}

TEST_F(AppDbTest, NoneAndForeignHandlesReadNothingAndWriteNothing)
{
    const appDbHdl_t real = bond(1);
    AppDbSetDiscStatus(real, 3);

    // A foreign handle points at memory of its own, which must stay as it is.
    uint8_t foreign[512];
    // The 0xA5 pattern and its copy let the final memcmp show that no call wrote through a foreign
    // handle.
    std::memset(foreign, 0xA5, sizeof(foreign));
    uint8_t expected[sizeof(foreign)];
    std::memcpy(expected, foreign, sizeof(foreign));

    // Three handles: none, the start of a foreign buffer, and one byte into it, so an offset that
    // happens to look like a record is covered too.
    for (appDbHdl_t hdl : {static_cast<appDbHdl_t>(APP_DB_HDL_NONE),
                           static_cast<appDbHdl_t>(foreign), static_cast<appDbHdl_t>(foreign + 1)})
    {
        SCOPED_TRACE(hdl == nullptr ? "none" : "foreign");
        // 0xEE shows that a failed key lookup leaves the level untouched.
        uint8_t level = 0xEE;
        EXPECT_EQ(nullptr, AppDbGetKey(hdl, DM_KEY_LOCAL_LTK, &level));
        EXPECT_EQ(0xEE, level);
        EXPECT_EQ(nullptr, AppDbGetCccTbl(hdl));
        EXPECT_EQ(nullptr, AppDbGetHdlList(hdl));
        EXPECT_EQ(0, AppDbGetDiscStatus(hdl));
        EXPECT_EQ(0u, AppDbGetPeerSignCounter(hdl));
        EXPECT_FALSE(AppDbGetPeerAddedToRl(hdl));
        EXPECT_FALSE(AppDbGetPeerRpao(hdl));
        EXPECT_FALSE(AppDbGetPeerAddrRes(hdl));
        EXPECT_FALSE(AppDbRecordInUse(hdl));
        // None is the start of a walk, not an invalid handle, so only the foreign handles are
        // checked this way.
        if (hdl != APP_DB_HDL_NONE)
        {
            EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(hdl)); // none starts the walk
        }

        // Every setter, plus validation, the close check and deletion, is called with the bad
        // handle; each must do nothing.
        dmSecKeyIndEvt_t key = keyEvt(DM_KEY_CSRK, 0, 0x77);
        uint16_t list[APP_DB_HDL_LIST_LEN] = {};
        AppDbSetKey(hdl, &key);
        AppDbValidateRecord(hdl, 0x0F);
        AppDbSetCccTblValue(hdl, 0, 1);
        AppDbSetDiscStatus(hdl, 5);
        AppDbSetHdlList(hdl, list);
        AppDbSetPeerSignCounter(hdl, 1);
        AppDbSetPeerAddedToRl(hdl, TRUE);
        AppDbSetPeerRpao(hdl, TRUE);
        AppDbSetPeerAddrRes(hdl, TRUE);
        AppDbCheckValidRecord(hdl);
        AppDbDeleteRecord(hdl);
    }
    // The foreign buffer is byte for byte as it was.
    EXPECT_EQ(0, std::memcmp(expected, foreign, sizeof(foreign)));
    // The real record saw none of it.
    EXPECT_TRUE(AppDbRecordInUse(real));
    EXPECT_EQ(3, AppDbGetDiscStatus(real));
    // The real record is still the only valid one: nothing before or after it.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(real));
    EXPECT_EQ(real, AppDbGetNextRecord(APP_DB_HDL_NONE));
}

// ---- Records bound to open connections ----

TEST_F(AppDbTest, ReplacementSkipsRecordsOfOpenConnectionsInRoundRobinOrder)
{
    // Peer 1's record is bound to an open link, so replacement must pass over it.
    const appDbHdl_t first = bond(1);
    const appDbHdl_t second = bond(2);
    const appDbHdl_t third = bond(3);
    bindToOpenConn(1, first); // peer 1 is connected

    // Each allocation takes the next record in order that no open link uses.
    struct Step
    {
        uint8_t peer;
        appDbHdl_t expected;
    };
    // The first record is skipped each time it comes up, so the second and third take turns: 4
    // gets second, 5 third, 6 second, 7 third.
    for (const Step &s : {Step{4, second}, Step{5, third}, Step{6, second}, Step{7, third}})
    {
        EXPECT_EQ(s.expected, newRecord(s.peer)) << "peer " << int(s.peer);
    }
    // The connected peer's record is untouched: found, in use and still the link's.
    EXPECT_EQ(first, findByAddr(1));
    EXPECT_TRUE(AppDbRecordInUse(first));
    EXPECT_EQ(first, AppDbGetHdl(1));

    // Once peer 1 has gone, its record is next in order again.
    appConnClose(appConnCbById(1));
    // Peer 7 took third, so the rotation names first; with its link closed, first is replaced.
    EXPECT_EQ(first, newRecord(8));
    // The entry of the closed link no longer names the replaced record.
    EXPECT_EQ(APP_DB_HDL_NONE, appConnCb[0].dbHdl);
}

TEST_F(AppDbTest, NoRecordWhenEveryRecordServesAnOpenConnection)
{
    // Each record is bound to a link, ids 2 to 4, so no record can be replaced.
    const appDbHdl_t hdls[] = {bond(1), bond(2), bond(3)};
    for (uint8_t i = 0; i < 3; i++)
    {
        bindToOpenConn(static_cast<dmConnId_t>(i + 2), hdls[i]);
    }
    // With every record held by an open link, allocation gives none and changes nothing.
    EXPECT_EQ(APP_DB_HDL_NONE, newRecord(9));
    for (uint8_t i = 0; i < 3; i++)
    {
        EXPECT_EQ(hdls[i], findByAddr(static_cast<uint8_t>(i + 1)));
        EXPECT_TRUE(AppDbRecordInUse(hdls[i]));
        EXPECT_EQ(hdls[i], AppDbGetHdl(static_cast<dmConnId_t>(i + 2)));
    }

    // One link closes: its record is the one replaced.
    appConnClose(appConnCbById(3));
    // Link 3 held the second record; the first is still held by link 2, so the second is the one
    // taken.
    EXPECT_EQ(hdls[1], newRecord(9));
}

TEST_F(AppDbTest, DeletingARecordUnbindsItFromItsConnection)
{
    const appDbHdl_t a = bond(1);
    const appDbHdl_t b = bond(2);
    const appDbHdl_t pending = newRecord(3);
    // All three records are bound, including pending, so each way of removing a record can be
    // checked on its own link.
    bindToOpenConn(1, a);
    bindToOpenConn(2, b);
    bindToOpenConn(3, pending);

    // Deleting a record clears the handle of the link that used it and leaves other links alone.
    AppDbDeleteRecord(a);
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetHdl(1));
    EXPECT_EQ(b, AppDbGetHdl(2));

    AppDbCheckValidRecord(pending); // the unfinished pairing's link closes
    // Removing the unfinished record clears link 3 as well; link 2 keeps its record.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetHdl(3));
    EXPECT_EQ(b, AppDbGetHdl(2));

    AppDbDeleteAllRecords();
    // Deleting all records unbinds every link that is still open.
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetHdl(2));
}

} // namespace
