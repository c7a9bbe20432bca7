// Advertising: data fragments joined into the controller's 31 bytes, AD
// element edits and search (malformed data too), start, stop and duration.
#include "dm_fixture.hpp"

#include <algorithm>
#include <cstring>

namespace
{

using namespace dmtest;
using namespace hcitest;

// The parameters of the LE Set Advertising Data (or Scan Response) commands
// written since `from`: length byte and the 31 data bytes.
std::vector<Bytes> dataCommands(uint16_t opcode, size_t from)
{
    // Dropping the three bytes that precede each command's parameters leaves the length byte and
    // the 31 data bytes, so entries compare directly with padded().
    std::vector<Bytes> out;
    for (size_t i = from; i < drv.writes.size(); i++)
    {
        if (drv.writes[i].type == HCI_CMD_TYPE && drv.writes[i].opcode() == opcode)
        {
            out.emplace_back(drv.writes[i].bytes.begin() + 3, drv.writes[i].bytes.end());
        }
    }
    return out;
}

// Builds the expected parameter block: the length byte, the data, then zeros up to 32 bytes; for
// example, the 8 bytes of a give {8, a..., 23 zeros}.
Bytes padded(const Bytes &data)
{
    Bytes out{static_cast<uint8_t>(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    out.resize(32, 0);
    return out;
}

// One DmAdvSetData call. The case names show which op values the tests use: 1 for first, 0 for
// middle, 2 for last and 3 for complete.
struct Frag
{
    uint8_t op;
    Bytes data;
};

TEST_F(DmTest, FragmentsAreJoinedAndGoOutWhole)
{
    const Bytes a = {0x02, 0x01, 0x06, 0x05, 0x09, 'O', 'r', 'v'};
    const Bytes b = {'a', 0x03, 0x03, 0x0F};
    const Bytes c = {0x18};
    struct Case
    {
        const char *name;
        uint8_t location;
        std::vector<Frag> frags;
        // Empty when the fragments must be refused and no data command may go out. For example, 20
        // + 12 = 32 bytes exceeds 31, and after a refused 30 + 2 the last fragment has no first to
        // join.
        std::vector<Bytes> expected; // parameters of the data commands
    } cases[] = {
        {"complete in one", DM_DATA_LOC_ADV, {{3, a}}, {padded(a)}},
        {"first, middle, last",
         DM_DATA_LOC_ADV,
         {{1, a}, {0, b}, {2, c}},
         {padded(cat({a, b, c}))}},
        {"scan response", DM_DATA_LOC_SCAN, {{1, b}, {2, c}}, {padded(cat({b, c}))}},
        {"empty", DM_DATA_LOC_ADV, {{3, {}}}, {padded({})}},
        {"exactly 31",
         DM_DATA_LOC_ADV,
         {{1, Bytes(20, 0x11)}, {2, Bytes(11, 0x22)}},
         {padded(cat({Bytes(20, 0x11), Bytes(11, 0x22)}))}},
        {"32 refused", DM_DATA_LOC_ADV, {{1, Bytes(20, 0x11)}, {2, Bytes(12, 0x22)}}, {}},
        {"a middle without a first", DM_DATA_LOC_ADV, {{0, b}, {2, c}}, {}},
        {"refusal forgets the fragments",
         DM_DATA_LOC_ADV,
         {{1, Bytes(30, 0x11)}, {0, Bytes(2, 0x22)}, {2, c}},
         {}},
        {"a new first starts afresh",
         DM_DATA_LOC_ADV,
         {{1, a}, {1, b}, {2, c}},
         {padded(cat({b, c}))}},
    };
    // The driver answers commands itself, so dispatch() can run every case through to its data
    // command without fed completions.
    drv.autoAnswer = true;
    for (const Case &t : cases)
    {
        const size_t from = drv.writes.size();
        for (Frag f : t.frags)
        {
            // All of a case's fragments are passed before dispatch(), so the commands collected
            // below reflect the whole sequence, including any refusal part-way.
            DmAdvSetData(0, f.op, t.location, static_cast<uint8_t>(f.data.size()), f.data.data());
        }
        dispatch();
        // Only the command for the case's location is collected: 0x2009 for scan response data,
        // 0x2008 for advertising data.
        const uint16_t opcode = t.location == DM_DATA_LOC_SCAN ? 0x2009 : 0x2008;
        EXPECT_EQ(t.expected, dataCommands(opcode, from)) << t.name;
        // Nothing left half-joined for the next case.
        DmAdvSetData(0, 2, t.location, 0, nullptr);
        dispatch();
        // Removes every write recorded since from, cleanup included, so the log is back to its
        // size before the case.
        drv.writes.resize(from);
    }
}

TEST(DmAdvData, SetAdValueReplacesOrAppendsWithinTheBuffer)
{
    // bufLen is the capacity passed to DmAdvSetAdValue. In the cases an element of n value bytes
    // takes n + 2 bytes: 3 existing + 4 new = 7 fits a bufLen of 7 but not one of 6.
    struct Case
    {
        const char *name;
        Bytes before;
        uint16_t bufLen;
        uint8_t type;
        Bytes value;
        bool ok;
        Bytes after;
    } cases[] = {
        {"append to empty", {}, 31, 0xFF, {0x5F, 0x00}, true, {0x03, 0xFF, 0x5F, 0x00}},
        {"append behind",
         {0x02, 0x01, 0x06},
         31,
         0x09,
         {'A', 'B'},
         true,
         {0x02, 0x01, 0x06, 0x03, 0x09, 'A', 'B'}},
        {"replace in place, longer",
         {0x02, 0x09, 'X', 0x02, 0x01, 0x06},
         31,
         0x09,
         {'A', 'B'},
         true,
         {0x03, 0x09, 'A', 'B', 0x02, 0x01, 0x06}},
        {"replace in place, shorter",
         {0x04, 0x09, 'X', 'Y', 'Z', 0x02, 0x01, 0x06},
         31,
         0x09,
         {'A'},
         true,
         {0x02, 0x09, 'A', 0x02, 0x01, 0x06}},
        {"fills the buffer exactly",
         {0x02, 0x01, 0x06},
         7,
         0x09,
         {'A', 'B'},
         true,
         {0x02, 0x01, 0x06, 0x03, 0x09, 'A', 'B'}},
        {"one byte too many", {0x02, 0x01, 0x06}, 6, 0x09, {'A', 'B'}, false, {0x02, 0x01, 0x06}},
        {"replacement too long", {0x02, 0x09, 'X'}, 3, 0x09, {'A', 'B'}, false, {0x02, 0x09, 'X'}},
        {"an element past the end is not data",
         {0x02, 0x01, 0x06, 0x09, 0x09, 'X'},
         31,
         0xFF,
         {0x01},
         true,
         {0x02, 0x01, 0x06, 0x02, 0xFF, 0x01}},
        {"a zero length ends the data",
         {0x02, 0x01, 0x06, 0x00, 0x02, 0x09, 'X'},
         31,
         0x09,
         {'A'},
         true,
         {0x02, 0x01, 0x06, 0x02, 0x09, 'A'}},
    };
    for (const Case &t : cases)
    {
        uint8_t buf[64];
        // The 0xEE filler beyond the existing data exposes any byte written at buf[bufLen] or
        // later.
        std::memset(buf, 0xEE, sizeof(buf));
        std::copy(t.before.begin(), t.before.end(), buf);
        uint16_t len = static_cast<uint16_t>(t.before.size());
        // A mutable copy, because DmAdvSetAdValue takes a non-const value pointer.
        Bytes value = t.value;
        const bool_t ok = DmAdvSetAdValue(t.type, static_cast<uint8_t>(value.size()), value.data(),
                                          &len, buf, t.bufLen);
        // On refusal, len and the buffer must be left unchanged, and the after column checks this
        // by repeating before.
        EXPECT_EQ(t.ok, ok == TRUE) << t.name;
        EXPECT_EQ(t.after, Bytes(buf, buf + len)) << t.name;
        EXPECT_EQ(0xEE, buf[t.bufLen]) << t.name << ": nothing written past the buffer";
    }
}

TEST(DmAdvData, SetNameEditsTheCompleteLocalName)
{
    uint8_t buf[31] = {0x02, 0x01, 0x06};
    uint16_t len = 3;
    uint8_t name[] = {'T', 'a', 'g'};
    ASSERT_EQ(TRUE, DmAdvSetName(3, name, &len, buf, sizeof(buf)));
    EXPECT_EQ((Bytes{0x02, 0x01, 0x06, 0x04, 0x09, 'T', 'a', 'g'}), Bytes(buf, buf + len));
    uint8_t longName[30] = {};
    // A 30-byte name needs a 32-byte element; with the 3-byte flags element that makes 35, more
    // than the 31-byte buffer. The call is refused and len stays 8.
    EXPECT_EQ(FALSE, DmAdvSetName(sizeof(longName), longName, &len, buf, sizeof(buf)));
    EXPECT_EQ(8, len);
}

TEST(DmAdvData, FindAdTypeReturnsOnlyWholeElements)
{
    // In "truncated element" the length 0x05 at index 3 claims indices 4 to 8, but the data ends
    // at index 6, so the element is not found.
    struct Case
    {
        const char *name;
        Bytes data;
        uint8_t type;
        // The offset of the matching element's length byte, which is where the returned pointer
        // must point.
        int offset; // -1: none
    } cases[] = {
        {"first", {0x02, 0x01, 0x06, 0x03, 0xFF, 0x5F, 0x00}, 0x01, 0},
        {"second", {0x02, 0x01, 0x06, 0x03, 0xFF, 0x5F, 0x00}, 0xFF, 3},
        {"missing", {0x02, 0x01, 0x06}, 0xFF, -1},
        {"truncated element", {0x02, 0x01, 0x06, 0x05, 0xFF, 0x5F, 0x00}, 0xFF, -1},
        {"length byte alone at the end", {0x02, 0x01, 0x06, 0x03}, 0xFF, -1},
        {"zero length ends", {0x02, 0x01, 0x06, 0x00, 0x03, 0xFF, 0x5F, 0x00}, 0xFF, -1},
        {"type-only element", {0x01, 0xFF}, 0xFF, 0},
        {"empty", {}, 0x01, -1},
        {"length 255 past the end", {0xFF, 0xFF, 0x01}, 0xFF, -1},
    };
    for (const Case &t : cases)
    {
        // A mutable copy, because DmFindAdType takes and returns a non-const pointer; the expected
        // pointer is computed into this same copy.
        Bytes d = t.data;
        uint8_t *p = DmFindAdType(t.type, static_cast<uint16_t>(d.size()), d.data());
        if (t.offset < 0)
        {
            EXPECT_EQ(nullptr, p) << t.name;
        }
        else
        {
            EXPECT_EQ(d.data() + t.offset, p) << t.name;
        }
    }
}

TEST_F(DmTest, AdvertisingStartsStopsAndEndsAfterItsDuration)
{
    drv.autoAnswer = true;
    events.clear();
    uint8_t handle = 0;
    // The advanceMs steps treat the duration as milliseconds: nothing has happened by 990, and the
    // stop comes at 1000.
    uint16_t duration = 1000;
    DmAdvSetInterval(0, 0x30, 0x30);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    DmAdvStart(1, &handle, &duration, nullptr);
    dispatch();
    EXPECT_EQ((std::vector<uint8_t>{DM_ADV_START_IND}), eventNumbers());
    advanceMs(990);
    EXPECT_EQ(1u, events.size());
    advanceMs(10);
    EXPECT_EQ((std::vector<uint8_t>{DM_ADV_START_IND, DM_ADV_STOP_IND}), eventNumbers());
    // If the last command written is Set Advertising Enable, its first parameter must be 0. Any
    // other last command yields 0xFF, so the check fails.
    EXPECT_EQ(0x00, writtenOpcodes().back() == 0x200A ? drv.writes.back().bytes[3] : 0xFF)
        << "the stop disables advertising";

    // DmAdvStop, and a stop asked for while the start is still out.
    duration = 0;
    // With duration 0, the second stop event can only come from DmAdvStop. That stop is issued
    // before dispatch(), while the start is still pending.
    DmAdvStart(1, &handle, &duration, nullptr);
    DmAdvStop(1, &handle);
    dispatch();
    EXPECT_EQ((std::vector<uint8_t>{DM_ADV_START_IND, DM_ADV_STOP_IND, DM_ADV_START_IND,
                                    DM_ADV_STOP_IND}),
              eventNumbers());
}

TEST_F(DmTest, AConnectionEndsAdvertisingWithoutAStopEvent)
{
    drv.autoAnswer = true;
    uint8_t handle = 0;
    uint16_t duration = 5000;
    DmAdvStart(1, &handle, &duration, nullptr);
    dispatch();
    events.clear();
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    // Running well past the 5000 ms duration shows that no DM_ADV_STOP_IND follows once the link
    // has ended advertising.
    advanceMs(6000);
    EXPECT_EQ((std::vector<uint8_t>{DM_CONN_OPEN_IND}), eventNumbers());
    // The open event comes through the connection path, for connection id 1, with the slave role
    // given to connect().
    EXPECT_TRUE(events[0].viaConn);
    EXPECT_EQ(1, events[0].evt.hdr.param);
    EXPECT_EQ(DM_ROLE_SLAVE, events[0].evt.connOpen.role);
    // Advertising may start again.
    DmAdvStart(1, &handle, &duration, nullptr);
    dispatch();
    EXPECT_EQ(DM_ADV_START_IND, events.back().evt.hdr.event);
}

TEST_F(DmTest, ScanReportsFollowTheDiscoveryMode)
{
    drv.autoAnswer = true;
    uint16_t interval = 0x40, window = 0x20;
    uint8_t type = DM_SCAN_TYPE_ACTIVE;
    DmScanSetInterval(HCI_SCAN_PHY_LE_1M_BIT, &interval, &window);
    events.clear();
    DmScanStart(HCI_SCAN_PHY_LE_1M_BIT, DM_DISC_MODE_GENERAL, &type, TRUE, 0, 0);
    dispatch();
    ASSERT_EQ((std::vector<uint8_t>{DM_SCAN_START_IND}), eventNumbers());
    // Builds an LE Advertising Report meta event (subevent 0x02) holding one report with the given
    // data. The trailing 0xC4 is the RSSI, which reads back as -60.
    auto report = [](const Bytes &data)
    {
        return leMeta(0x02,
                      cat({{1, 0x00, 0x00, 1, 2, 3, 4, 5, 6, static_cast<uint8_t>(data.size())},
                           data,
                           {0xC4}}));
    };
    feed(report({0x02, 0x01, 0x06, 0x03, 0xFF, 0x5F, 0x00})); // general
    feed(report({0x02, 0x01, 0x04}));                         // not discoverable
    feed(report({0x03, 0xFF, 0x5F, 0x00}));                   // no flags
    feed(report({0x02, 0x01, 0x05}));                         // limited
    // Under general discovery, only reports whose flags mark general (0x06) or limited (0x05)
    // discoverability pass. Flags of 0x04, or no flags element at all, are dropped.
    const std::vector<Event> reports = eventsOf(DM_SCAN_REPORT_IND);
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ((Bytes{0x02, 0x01, 0x06, 0x03, 0xFF, 0x5F, 0x00}), reports[0].data);
    EXPECT_EQ(-60, reports[0].evt.scanReport.rssi);
    EXPECT_EQ((Bytes{0x02, 0x01, 0x05}), reports[1].data);
    DmScanStop();
    dispatch();
    EXPECT_EQ(DM_SCAN_STOP_IND, events.back().evt.hdr.event);
}

} // namespace

// ---- The radio paused around a change of the controller's lists ----

namespace
{

// The Set Advertising (0x200A) or Scan (0x200C) Enable commands written since
// `from`, as their first parameter (1 on, 0 off), with the other commands
// between them by opcode.
std::vector<std::pair<uint16_t, int>> commandsFrom(size_t from)
{
    std::vector<std::pair<uint16_t, int>> out;
    for (size_t i = from; i < drv.writes.size(); i++)
    {
        const auto &w = drv.writes[i];
        if (w.type != HCI_CMD_TYPE)
        {
            continue;
        }
        const uint16_t op = w.opcode();
        // -1 marks commands whose parameter is not recorded, so only the two enable commands carry
        // their on/off value.
        out.emplace_back(op, op == 0x200A || op == 0x200C ? w.bytes[3] : -1);
    }
    return out;
}

// opcode is the one command the change alone must write. change takes no arguments, so the table
// can hold capture-less lambdas.
struct ListChange
{
    const char *name;
    uint16_t opcode;
    void (*change)();
};

// Globals, so the capture-less lambdas in kListChanges can reach them.
uint8_t gPeer[6] = {0x0A, 0, 0, 0, 0, 0};
uint8_t gIrk[16] = {1};

const ListChange kListChanges[] = {
    {"white list add", 0x2011, [] { DmDevWhiteListAdd(DM_ADDR_PUBLIC, gPeer); }},
    {"white list clear", 0x2010, [] { DmDevWhiteListClear(); }},
    {"resolving list add", 0x2027,
     [] { DmPrivAddDevToResList(DM_ADDR_PUBLIC, gPeer, gIrk, gIrk, FALSE, 0); }},
    {"resolving list clear", 0x2029, [] { DmPrivClearResList(); }},
    {"address resolution on", 0x202D, [] { DmPrivSetAddrResEnable(TRUE); }},
};

} // namespace

// Whatever the application, a list change while advertising finds the
// radio off: advertising is switched off before it and on again after it,
// and nothing of the pause is reported; advertising goes on as before (its
// stop is still reported once).
TEST_F(DmTest, AListChangeWhileAdvertisingPausesTheAdvertisingUnreported)
{
    DmPrivInit();
    drv.autoAnswer = true;
    uint8_t handle = 0;
    for (const ListChange &c : kListChanges)
    {
        SCOPED_TRACE(c.name);
        uint16_t duration = 0;
        DmAdvStart(1, &handle, &duration, nullptr);
        dispatch();
        // Events from the start are cleared, so that only events arising from the change are
        // checked below.
        events.clear();
        const size_t from = drv.writes.size();
        c.change();
        dispatch();
        // Exactly three commands, with nothing else in between: the disable, the list command,
        // then the re-enable.
        EXPECT_EQ((std::vector<std::pair<uint16_t, int>>{{0x200A, 0}, {c.opcode, -1}, {0x200A, 1}}),
                  commandsFrom(from));
        for (uint8_t e : eventNumbers())
        {
            EXPECT_NE(DM_ADV_START_IND, e);
            EXPECT_NE(DM_ADV_STOP_IND, e);
        }
        events.clear();
        DmAdvStop(1, &handle);
        dispatch();
        // The stop after the pause is reported exactly once, so the pause neither reported nor
        // used up advertising's own stop.
        EXPECT_EQ((std::vector<uint8_t>{DM_ADV_STOP_IND}), eventNumbers());
        // With the radio idle the change goes out alone.
        const size_t idleFrom = drv.writes.size();
        c.change();
        dispatch();
        EXPECT_EQ((std::vector<std::pair<uint16_t, int>>{{c.opcode, -1}}), commandsFrom(idleFrom));
        // Address resolution is switched off again so that each case starts alike; these commands
        // are not checked.
        DmPrivSetAddrResEnable(FALSE);
        dispatch();
    }
}

// Scanning likewise: off before the change, on again after it, unreported,
// and the scan still ends at its duration.
TEST_F(DmTest, AListChangeWhileScanningPausesTheScanUnreported)
{
    DmPrivInit();
    drv.autoAnswer = true;
    uint8_t type = DM_SCAN_TYPE_PASSIVE;
    uint16_t interval = 0x60, window = 0x30;
    DmScanSetInterval(HCI_SCAN_PHY_LE_1M_BIT, &interval, &window);
    for (const ListChange &c : kListChanges)
    {
        SCOPED_TRACE(c.name);
        DmScanStart(HCI_SCAN_PHY_LE_1M_BIT, DM_DISC_MODE_NONE, &type, TRUE, 200, 0);
        dispatch();
        events.clear();
        const size_t from = drv.writes.size();
        c.change();
        dispatch();
        EXPECT_EQ((std::vector<std::pair<uint16_t, int>>{{0x200C, 0}, {c.opcode, -1}, {0x200C, 1}}),
                  commandsFrom(from));
        // The scan goes on with its duplicate filter.
        const auto &last = drv.writes.back();
        ASSERT_EQ(0x200C, last.opcode());
        ASSERT_GE(last.bytes.size(), 5u);
        // The re-enable's second parameter, the duplicate filter, is 1 again, matching the TRUE
        // passed to DmScanStart.
        EXPECT_EQ(0x01, last.bytes[4]);
        // Advancing by the 200 ms duration must bring the scan's stop. It must also be the only
        // scan start or stop event since the change.
        advanceMs(200);
        std::vector<uint8_t> scanEvents;
        for (uint8_t e : eventNumbers())
        {
            if (e == DM_SCAN_START_IND || e == DM_SCAN_STOP_IND)
            {
                scanEvents.push_back(e);
            }
        }
        EXPECT_EQ((std::vector<uint8_t>{DM_SCAN_STOP_IND}), scanEvents);
        DmPrivSetAddrResEnable(FALSE);
        dispatch();
    }
}

// A link made just before the pause's disable took effect has ended the
// advertising: the pause's enable would start it again behind the device
// manager's back, so one more disable undoes it, and nothing is reported.
TEST_F(DmTest, AdvertisingEndedByALinkDuringAPauseIsNotStartedAgain)
{
    drv.autoAnswer = true;
    uint8_t handle = 0;
    uint16_t duration = 0;
    DmAdvStart(1, &handle, &duration, nullptr);
    dispatch();
    // From here, commands are answered only by the completions fed below, so the link can arrive
    // between the disable and its answer.
    drv.autoAnswer = false;
    events.clear();
    const size_t from = drv.writes.size();
    DmDevWhiteListClear(); // the disable goes out; the rest waits for its answer
    dispatch();
    // The link completes before the disable's answer arrives, which ends advertising on the
    // controller's side.
    feed(connCmpl(0x0040, DM_ROLE_SLAVE));
    feed(cmdCmpl(0x200A, {0x00}));
    feed(cmdCmpl(0x2010, {0x00}));
    feed(cmdCmpl(0x200A, {0x00})); // the pause's enable
    feed(cmdCmpl(0x200A, {0x00})); // and its undoing
    EXPECT_EQ((std::vector<std::pair<uint16_t, int>>{
                  {0x200A, 0}, {0x2010, -1}, {0x200A, 1}, {0x200A, 0}}),
              commandsFrom(from));
    // Only the link is reported: neither the pause nor its undoing produces a start or stop event.
    EXPECT_EQ((std::vector<uint8_t>{DM_CONN_OPEN_IND}), eventNumbers());
    // Advertising starts again normally.
    drv.autoAnswer = true;
    // A fresh start after the undoing works and is reported as usual.
    DmAdvStart(1, &handle, &duration, nullptr);
    dispatch();
    EXPECT_EQ(DM_ADV_START_IND, events.back().evt.hdr.event);
}
