// The attribute server's answers to the peer's requests over the test
// database: discovery, reads, permissions and every malformed request.
#include "att_fixture.hpp"

namespace
{

using namespace atttest;
using namespace hcitest;

// Builds an Error Response: opcode 0x01, the request's opcode, the handle with the low byte first,
// then the code. For example, err(0x0A, 0x0012, 0x02) gives 01 0A 12 00 02.
Bytes err(uint8_t opcode, uint16_t handle, uint8_t code)
{
    return {0x01, opcode, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), code};
}

Bytes uuid128(const uint8_t *p)
{
    return Bytes(p, p + 16);
}

// Counts up from first and wraps past 255. bigFrom(22, 18) gives 22 to 39.
Bytes bigFrom(uint8_t first, uint8_t n)
{
    Bytes b;
    for (uint8_t i = 0; i < n; i++)
    {
        b.push_back(static_cast<uint8_t>(first + i));
    }
    return b;
}

struct Case
{
    const char *name;
    Bytes request;
    Bytes response;
};

class AttServerTest : public AttTest
{
};

// An empty expected response means nothing was written. With the default MTU of 23, Find
// Information returns five 4-byte entries (1 + 1 + 20 = 22 bytes), because a sixth entry would not
// fit. Three 7-byte declarations fill a Read By Type response exactly (2 + 21 = 23).
TEST_F(AttServerTest, AnswersEveryRequestAsTheDatabaseSays)
{
    const Bytes z = {'Z', 'e', 'r', 'i', 'd', 'u', 'r'};
    // A read returns the first 22 bytes of the long value, which is the MTU minus the opcode. A
    // blob read from offset 0x16 returns the remaining 18, so the value is 40 bytes. Offset 40
    // gives an empty blob and offset 41 gives code 0x07. A 24-byte request exceeds the MTU and is
    // refused with handle 0.
    const Case cases[] = {
        // Find Information: the first attribute's UUID size decides the
        // format; as many as the MTU takes.
        {"find info: all",
         {0x04, 0x01, 0x00, 0xFF, 0xFF},
         {0x05, 0x01, 0x01, 0x00, 0x00, 0x28, 0x02, 0x00, 0x03, 0x28, 0x03,
          0x00, 0x00, 0x2A, 0x04, 0x00, 0x03, 0x28, 0x05, 0x00, 0x01, 0x2A}},
        {"find info: stops at a 128-bit type",
         {0x04, 0x21, 0x00, 0x22, 0x00},
         {0x05, 0x01, 0x21, 0x00, 0x03, 0x28}},
        {"find info: 128-bit",
         {0x04, 0x22, 0x00, 0x22, 0x00},
         cat({{0x05, 0x02, 0x22, 0x00}, uuid128(kReportUuid)})},
        {"find info: a gap", {0x04, 0x0A, 0x00, 0x0F, 0x00}, err(0x04, 0x000A, 0x0A)},
        {"find info: start 0", {0x04, 0x00, 0x00, 0xFF, 0xFF}, err(0x04, 0x0000, 0x01)},
        {"find info: start above end", {0x04, 0x05, 0x00, 0x04, 0x00}, err(0x04, 0x0005, 0x01)},
        {"find info: short", {0x04, 0x01, 0x00, 0xFF}, err(0x04, 0x0000, 0x04)},
        {"find info: long", {0x04, 0x01, 0x00, 0xFF, 0xFF, 0x00}, err(0x04, 0x0000, 0x04)},
        // Find By Type Value: services with their last handle.
        {"find by type: GAP",
         {0x06, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28, 0x00, 0x18},
         {0x07, 0x01, 0x00, 0x09, 0x00}},
        {"find by type: GATT",
         {0x06, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28, 0x01, 0x18},
         {0x07, 0x10, 0x00, 0x13, 0x00}},
        {"find by type: 128-bit service, the last",
         cat({{0x06, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28}, uuid128(kVendorSvcUuid)}),
         {0x07, 0x20, 0x00, 0x2B, 0x00}},
        {"find by type: none",
         {0x06, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28, 0x0F, 0x18},
         err(0x06, 0x0001, 0x0A)},
        {"find by type: short", {0x06, 0x01, 0x00, 0xFF, 0xFF, 0x00}, err(0x06, 0x0000, 0x04)},
        {"find by type: bad range",
         {0x06, 0x02, 0x00, 0x01, 0x00, 0x00, 0x28, 0x00, 0x18},
         err(0x06, 0x0002, 0x01)},
        // Read By Group Type: services, as long as the value length stays.
        {"group: primary services",
         {0x10, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28},
         {0x11, 0x06, 0x01, 0x00, 0x09, 0x00, 0x00, 0x18, 0x10, 0x00, 0x13, 0x00, 0x01, 0x18}},
        {"group: the 128-bit one",
         {0x10, 0x14, 0x00, 0xFF, 0xFF, 0x00, 0x28},
         cat({{0x11, 0x14, 0x20, 0x00, 0x2B, 0x00}, uuid128(kVendorSvcUuid)})},
        {"group: not a grouping type",
         {0x10, 0x01, 0x00, 0xFF, 0xFF, 0x03, 0x28},
         err(0x10, 0x0001, 0x10)},
        {"group: none after", {0x10, 0x2C, 0x00, 0xFF, 0xFF, 0x00, 0x28}, err(0x10, 0x002C, 0x0A)},
        {"group: odd length", {0x10, 0x01, 0x00, 0xFF, 0xFF, 0x00}, err(0x10, 0x0000, 0x04)},
        // Read By Type: declarations, up to the MTU.
        {"type: declarations",
         {0x08, 0x01, 0x00, 0xFF, 0xFF, 0x03, 0x28},
         {0x09, 0x07, 0x02, 0x00, 0x0A, 0x03, 0x00, 0x00, 0x2A, 0x04, 0x00, 0x0A,
          0x05, 0x00, 0x01, 0x2A, 0x06, 0x00, 0x02, 0x07, 0x00, 0x19, 0x2A}},
        {"type: a 128-bit declaration fills the PDU",
         {0x08, 0x20, 0x00, 0x2B, 0x00, 0x03, 0x28},
         cat({{0x09, 0x15, 0x21, 0x00, 0x1A, 0x22, 0x00}, uuid128(kReportUuid)})},
        {"type: the first is not readable",
         {0x08, 0x01, 0x00, 0xFF, 0xFF, 0x05, 0x2A},
         err(0x08, 0x0012, 0x02)},
        {"type: 128-bit type needing encryption",
         cat({{0x08, 0x01, 0x00, 0xFF, 0xFF}, uuid128(kReportUuid)}), err(0x08, 0x0022, 0x0F)},
        {"type: none", {0x08, 0x01, 0x00, 0xFF, 0xFF, 0x99, 0x99}, err(0x08, 0x0001, 0x0A)},
        {"type: bad range", {0x08, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x28}, err(0x08, 0x0000, 0x01)},
        // Read.
        {"read", {0x0A, 0x03, 0x00}, cat({{0x0B}, z})},
        {"read: read callback", {0x0A, 0x07, 0x00}, {0x0B, 0x55}},
        {"read: CCC of this link", {0x0A, 0x13, 0x00}, {0x0B, 0x00, 0x00}},
        {"read: cut to the MTU", {0x0A, 0x2B, 0x00}, cat({{0x0B}, bigFrom(0, 22)})},
        {"read: not readable", {0x0A, 0x12, 0x00}, err(0x0A, 0x0012, 0x02)},
        {"read: write only", {0x0A, 0x09, 0x00}, err(0x0A, 0x0009, 0x02)},
        {"read: encryption", {0x0A, 0x22, 0x00}, err(0x0A, 0x0022, 0x0F)},
        {"read: authentication", {0x0A, 0x27, 0x00}, err(0x0A, 0x0027, 0x05)},
        {"read: authorisation", {0x0A, 0x29, 0x00}, err(0x0A, 0x0029, 0x08)},
        {"read: no such handle", {0x0A, 0x0A, 0x00}, err(0x0A, 0x000A, 0x01)},
        {"read: handle 0", {0x0A, 0x00, 0x00}, err(0x0A, 0x0000, 0x01)},
        {"read: short", {0x0A, 0x03}, err(0x0A, 0x0000, 0x04)},
        // Read Blob.
        {"blob", {0x0C, 0x2B, 0x00, 0x16, 0x00}, cat({{0x0D}, bigFrom(22, 18)})},
        {"blob: at the end", {0x0C, 0x2B, 0x00, 0x28, 0x00}, {0x0D}},
        {"blob: beyond the end", {0x0C, 0x2B, 0x00, 0x29, 0x00}, err(0x0C, 0x002B, 0x07)},
        {"blob: short", {0x0C, 0x2B, 0x00, 0x16}, err(0x0C, 0x0000, 0x04)},
        // Read Multiple.
        {"multiple", {0x0E, 0x03, 0x00, 0x05, 0x00}, cat({{0x0F}, z, {0x40, 0x03}})},
        {"multiple: one not readable", {0x0E, 0x03, 0x00, 0x12, 0x00}, err(0x0E, 0x0012, 0x02)},
        {"multiple: one unknown", {0x0E, 0x03, 0x00, 0x0A, 0x00}, err(0x0E, 0x000A, 0x01)},
        {"multiple: a single handle", {0x0E, 0x03, 0x00}, err(0x0E, 0x0000, 0x04)},
        {"multiple: odd", {0x0E, 0x03, 0x00, 0x05}, err(0x0E, 0x0000, 0x04)},
        {"multiple variable",
         {0x20, 0x03, 0x00, 0x05, 0x00},
         cat({{0x21, 0x07, 0x00}, z, {0x02, 0x00, 0x40, 0x03}})},
        // Whatever else.
        {"unknown request", {0x14, 0x01, 0x00}, err(0x14, 0x0000, 0x06)},
        {"unknown request 0x3F", {0x3F}, err(0x3F, 0x0000, 0x06)},
        {"unknown command", {0x5F, 0x01, 0x00}, {}},
        {"unknown signed command", {0xFF, 0x01}, {}},
        {"longer than the MTU", cat({{0x0A, 0x03, 0x00}, Bytes(21, 0)}), err(0x0A, 0x0000, 0x04)},
        {"a response to nobody", {0x0B, 0x01, 0x02}, {}},
        {"a confirmation without indication", {0x1E}, {}},
    };
    for (const Case &t : cases)
    {
        EXPECT_EQ(t.response, exchange(t.request)) << t.name;
    }
    EXPECT_TRUE(attEvents.empty()) << "requests alone give the application no ATT event";
}

// The security level alone decides. Encryption opens the handle that needs it but not the one that
// needs authentication. The authenticated level opens that one too. The handle guarded by
// authorisation stays refused at every level tried.
TEST_F(AttServerTest, SecurityOpensWhatItGuards)
{
    EXPECT_EQ(err(0x0A, kReportHdl, 0x0F), exchange({0x0A, 0x22, 0x00}));
    EXPECT_EQ(err(0x0A, kSecretHdl, 0x05), exchange({0x0A, 0x27, 0x00}));
    setSecLevel(kConnId, DM_SEC_LEVEL_ENC);
    EXPECT_EQ((Bytes{0x0B, 0, 0, 0, 0}), exchange({0x0A, 0x22, 0x00})) << "readable once encrypted";
    EXPECT_EQ(err(0x0A, kSecretHdl, 0x05), exchange({0x0A, 0x27, 0x00}))
        << "encryption alone does not authenticate";
    setSecLevel(kConnId, DM_SEC_LEVEL_ENC_AUTH);
    EXPECT_EQ((Bytes{0x0B, 0, 0, 0, 0}), exchange({0x0A, 0x27, 0x00}));
    EXPECT_EQ(err(0x0A, kPrivateHdl, 0x08), exchange({0x0A, 0x29, 0x00}))
        << "authorisation is never given";
}

// The peer offers 256 (0x0100) and we answer 247, so the link takes 247 and the 40-byte value fits
// in one read response. A later offer of 64 is still answered with 247, leaves the link at 247,
// and is reported again. A request cut to one byte of MTU is invalid.
TEST_F(AttServerTest, MtuExchangeTakesTheSmallerAndReportsEachExchange)
{
    EXPECT_EQ((Bytes{0x03, 0xF7, 0x00}), exchange({0x02, 0x00, 0x01}));
    ASSERT_EQ(1u, attEventsOf(ATT_MTU_UPDATE_IND).size());
    EXPECT_EQ(247, attEventsOf(ATT_MTU_UPDATE_IND)[0].evt.mtu);
    EXPECT_EQ(kConnId, attEventsOf(ATT_MTU_UPDATE_IND)[0].evt.hdr.param);
    EXPECT_EQ(247, AttGetMtu(kConnId));
    // A long read now fills the larger MTU.
    EXPECT_EQ(cat({{0x0B}, bigFrom(0, 40)}), exchange({0x0A, 0x2B, 0x00}));

    // Exchanging again never shrinks it under PDUs built for it.
    EXPECT_EQ((Bytes{0x03, 0xF7, 0x00}), exchange({0x02, 0x40, 0x00}));
    EXPECT_EQ(247, AttGetMtu(kConnId));
    ASSERT_EQ(2u, attEventsOf(ATT_MTU_UPDATE_IND).size());
    EXPECT_EQ(247, attEventsOf(ATT_MTU_UPDATE_IND)[1].evt.mtu);
    EXPECT_EQ(err(0x02, 0, 0x04), exchange({0x02, 0x40}));
    EXPECT_EQ(23, AttGetMtu(99)) << "an unknown link has the default";
}

// An offer of 5, below 23, leaves the link at 23. A later offer of 64 raises the MTU, so only
// shrinking is refused.
TEST_F(AttServerTest, APeerMtuBelowTheDefaultCountsAsTheDefault)
{
    EXPECT_EQ((Bytes{0x03, 0xF7, 0x00}), exchange({0x02, 0x05, 0x00}));
    EXPECT_EQ(23, AttGetMtu(kConnId));
    EXPECT_EQ((Bytes{0x03, 0xF7, 0x00}), exchange({0x02, 0x40, 0x00}));
    EXPECT_EQ(64, AttGetMtu(kConnId));
}

// After AttResetState, only the handler is initialised again, without AttsInit. The old link is
// unknown and gets no answer. A link opened afterwards gets Request Not Supported (0x06) with
// handle 0.
TEST_F(AttServerTest, WithoutTheServerEveryRequestIsNotSupported)
{
    AttResetState();
    AttHandlerInit(3);
    // The link's record came with the open event; a fresh ATT has none.
    EXPECT_EQ(Bytes{}, exchange({0x0A, 0x03, 0x00}));
    dmtest::connect(0x0041, DM_ROLE_SLAVE);
    const size_t from = drv.writes.size();
    peerSends({0x0A, 0x03, 0x00}, 0x0041);
    EXPECT_EQ((std::vector<Bytes>{err(0x0A, 0, 0x06)}), attWritten(from, 0x0041));
}

// Each group is probed by reading its end handle before and after it is added, and a refused group
// leaves that answer unchanged. The accepted group, in the gap at 0x000A..0x000B, reads back 7 and
// ignores a second add. It is removed before g, a local of the loop body, goes out of scope.
TEST_F(AttServerTest, OverlappingGroupsAreRefused)
{
    uint8_t v[1] = {7};
    uint16_t l = 1;
    const uint8_t u[] = {0x19, 0x2A};
    attsAttr_t attrs[] = {{u, v, &l, 1, 0, ATTS_PERMIT_READ}, {u, v, &l, 1, 0, ATTS_PERMIT_READ}};
    struct
    {
        const char *name;
        uint16_t start, end;
        bool taken;
    } cases[] = {
        {"over the end of the first group", 0x0008, 0x0009, false},
        {"over the end of the second", 0x0013, 0x0014, false},
        {"from handle 0", 0x0000, 0x0001, false},
        {"empty", 0x000B, 0x000A, false},
        {"in the gap", 0x000A, 0x000B, true},
    };
    for (auto &c : cases)
    {
        const uint16_t probe = c.end != 0 ? c.end : c.start;
        const Bytes read = {0x0A, static_cast<uint8_t>(probe), static_cast<uint8_t>(probe >> 8)};
        const Bytes before = exchange(read);
        attsGroup_t g = {nullptr, attrs, nullptr, nullptr, c.start, c.end};
        AttsAddGroup(&g);
        if (!c.taken)
        {
            EXPECT_EQ(before, exchange(read)) << c.name;
            continue;
        }
        EXPECT_EQ((Bytes{0x0B, 7}), exchange(read)) << c.name;
        AttsAddGroup(&g); // again: nothing changes
        EXPECT_EQ((Bytes{0x0B, 7}), exchange(read)) << c.name;
        AttsRemoveGroup(c.start);
        EXPECT_EQ(before, exchange(read)) << c.name;
    }
    // Handle 0x0005 in the database's first group still answers as it did before the probes.
    EXPECT_EQ((Bytes{0x0B, 0x40, 0x03}), exchange({0x0A, 0x05, 0x00})) << "the first group stays";
}

// AttsSetAttr changes what the peer reads. 21 bytes exceed what the name attribute accepts. Handle
// 0x000A lies in a gap, so both the setter and the getter refuse it.
TEST_F(AttServerTest, ApplicationValueAccess)
{
    uint8_t name[] = {'A', 'B'};
    EXPECT_EQ(ATT_SUCCESS, AttsSetAttr(kNameHdl, 2, name));
    EXPECT_EQ((Bytes{0x0B, 'A', 'B'}), exchange({0x0A, 0x03, 0x00}));
    uint8_t tooLong[21] = {};
    EXPECT_EQ(ATT_ERR_LENGTH, AttsSetAttr(kNameHdl, 21, tooLong));
    EXPECT_EQ(ATT_ERR_HANDLE, AttsSetAttr(0x000A, 1, name));
    uint16_t len = 0;
    uint8_t *pValue = nullptr;
    ASSERT_EQ(ATT_SUCCESS, AttsGetAttr(kNameHdl, &len, &pValue));
    EXPECT_EQ((Bytes{'A', 'B'}), Bytes(pValue, pValue + len));
    EXPECT_EQ(ATT_ERR_HANDLE, AttsGetAttr(0x000A, &len, &pValue));
}

// Values and lengths kept in flash, as the service tables keep what nothing
// changes: neither AttsSetAttr nor a peer's write (were a table to allow
// one) writes into them. On the board such a write faults; under ASan it
// crashes the test.
constexpr uint8_t kConstSvc[] = {0x0D, 0x18};
constexpr uint8_t kConstUuid[] = {0x37, 0x2A};
constexpr uint8_t kConstValue[] = {0x42, 0x43};
constexpr uint16_t kConstLen = 2;
// Writable storage for the third attribute, of which only the length is constant.
uint8_t ramValue[2] = {0x01, 0x02};
// The attributes take handles in table order from the group's start: 0x0040, 0x0041 and 0x0042.
constexpr attsAttr_t kConstAttrs[] = {
    {attPrimSvcUuid, const_cast<uint8_t *>(kConstSvc), nullptr, 2, 0, ATTS_PERMIT_READ},
    // A constant a table lets the peer write: its mistake, refused.
    {kConstUuid, const_cast<uint8_t *>(kConstValue), nullptr, 2, 0,
     ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
    // A value in RAM with its length in flash.
    {kConstUuid, ramValue, const_cast<uint16_t *>(&kConstLen), 2, ATTS_SET_VARIABLE_LEN,
     ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
};
// const_cast is used only to fit the group's field types; the contents must still never be
// written.
attsGroup_t constGroup = {nullptr, const_cast<attsAttr_t *>(kConstAttrs), nullptr, nullptr, 0x0040,
                          0x0042};

// Every write path is refused: AttsSetAttr returns ATT_ERR_WRITE, and the peer's Write Request
// gets code 0x03. Reads then show the values unchanged. The group is removed at the end so it does
// not stay registered for later tests.
TEST_F(AttServerTest, ConstantValuesAndLengthsAreNeverWritten)
{
    AttsAddGroup(&constGroup);
    uint8_t v[2] = {0xEE, 0xFF};
    EXPECT_EQ(ATT_ERR_WRITE, AttsSetAttr(0x0040, 2, v)) << "a service declaration";
    EXPECT_EQ(ATT_ERR_WRITE, AttsSetAttr(0x0041, 2, v)) << "a constant value";
    EXPECT_EQ(ATT_ERR_WRITE, AttsSetAttr(0x0042, 1, v)) << "a constant length";
    EXPECT_EQ((Bytes{0x01, 0x12, 0x41, 0x00, 0x03}), exchange({0x12, 0x41, 0x00, 0xEE, 0xFF}));
    EXPECT_EQ((Bytes{0x01, 0x12, 0x42, 0x00, 0x03}), exchange({0x12, 0x42, 0x00, 0xEE}));
    EXPECT_EQ((Bytes{0x0B, 0x42, 0x43}), exchange({0x0A, 0x41, 0x00}));
    EXPECT_EQ((Bytes{0x0B, 0x01, 0x02}), exchange({0x0A, 0x42, 0x00}));
    EXPECT_EQ((Bytes{0x0B, 0x0D, 0x18}), exchange({0x0A, 0x40, 0x00}));
    // The RAM value of the test database is set as before.
    uint8_t name[] = {'C'};
    EXPECT_EQ(ATT_SUCCESS, AttsSetAttr(kNameHdl, 1, name));
    AttsRemoveGroup(0x0040);
}

// While no buffer is free, a short answer waits; the peer's next request
// before it breaks the protocol and is dropped.
TEST_F(AttServerTest, AResponseWaitsForABufferAndARequestBeforeItIsDropped)
{
    // The pool is drained, and then one buffer is returned for each request that has to arrive.
    std::vector<void *> taken;
    while (void *p = WsfBufAlloc(1))
    {
        taken.push_back(p);
    }
    const size_t from = drv.writes.size();
    // The request itself needs a buffer to arrive: give one back for it.
    WsfBufFree(taken.back());
    taken.pop_back();
    // The write request uses the returned buffer, so the write is applied but its response has
    // none and waits.
    peerSends({0x12, 0x03, 0x00, 'x'});
    EXPECT_TRUE(attWritten(from).empty());
    EXPECT_EQ((Bytes{'x'}), nameValue()) << "the write itself is done";
    WsfBufFree(taken.back());
    taken.pop_back();
    // This read arrives while the write response is still held, so it is dropped unanswered.
    peerSends({0x0A, 0x03, 0x00});
    EXPECT_TRUE(attWritten(from).empty());
    for (void *p : taken)
    {
        WsfBufFree(p);
    }
    // With the pool refilled and time passed, only the held write response 0x13 goes out.
    advanceMs(20);
    EXPECT_EQ((std::vector<Bytes>{{0x13}}), attWritten(from)) << "only the held write response";
    completeAll();
    EXPECT_EQ(cat({{0x0B}, {'x'}}), exchange({0x0A, 0x03, 0x00}));
}

} // namespace
