// The notification-center client's answer parser, fed values as the link
// would and as it cannot (a first value over the 512-byte buffer), with the
// answers built here from the service's format: command id, UID, then
// attribute id, 16-bit length and value, eight times.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ancc_api.h"
#include "test_bytes.hpp"

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kNs = 0x0040, kCp = 0x0043, kDs = 0x0045;
uint16_t hdlList[ANCC_HDL_LIST_LEN] = {kNs, kNs + 1, kCp, kDs, kDs + 1};

struct Seen
{
    std::vector<std::pair<uint8_t, std::string>> attrs;
    std::vector<uint32_t> completed;
    std::vector<ancc_notif_t> removed;
    std::string appId;
};
Seen seen;

// The Control Point writes the client made: (connection, handle, bytes).
struct Write
{
    dmConnId_t connId;
    uint16_t handle;
    Bytes value;
};
std::vector<Write> writes;
unsigned discoveryStarts;

} // namespace

// Stand-ins for the stack's write, the framework's discovery and the timers.
extern "C" void AttcWriteReq(dmConnId_t connId, uint16_t handle, uint16_t valueLen, uint8_t *pValue)
{
    writes.push_back({connId, handle, Bytes(pValue, pValue + valueLen)});
}
extern "C" void AppDiscStart(dmConnId_t)
{
    discoveryStarts++;
}
extern "C" void AppDiscFindService(dmConnId_t, uint8_t, uint8_t *, uint8_t, attcDiscChar_t **,
                                   uint16_t *)
{
}
// The timers: the test fires them itself.
extern "C" void WsfTimerStartMs(wsfTimer_t *, wsfTimerTicks_t) {}
extern "C" void WsfTimerStop(wsfTimer_t *) {}

namespace
{

void onAttr(active_notif_t *a)
{
    // The value lies inside what the buffer holds.
    ASSERT_LE(a->parseIndex + a->attrLength, a->bufIndex);
    ASSERT_LE(a->bufIndex, ANCC_ATTR_DATA_BUF_LEN);
    seen.attrs.emplace_back(a->attrId,
                            std::string(reinterpret_cast<const char *>(&a->attrDataBuf[a->parseIndex]),
                                        a->attrLength));
    if (a->attrId == BLE_ANCS_NOTIF_ATTR_ID_APP_IDENTIFIER)
    {
        seen.appId = reinterpret_cast<const char *>(a->appId);
    }
}
void onDone(active_notif_t *, uint32_t uid)
{
    seen.completed.push_back(uid);
}
void onRemoved(ancc_notif_t *n)
{
    seen.removed.push_back(*n);
}

// The eight attributes of an answer, in the order the client asks for them.
using Attrs = std::vector<std::string>;

Bytes answer(uint32_t uid, const Attrs &values)
{
    Bytes b = {0, uint8_t(uid), uint8_t(uid >> 8), uint8_t(uid >> 16), uint8_t(uid >> 24)};
    for (size_t id = 0; id < values.size(); id++)
    {
        const std::string &v = values[id];
        b.push_back(uint8_t(id));
        b.push_back(uint8_t(v.size()));
        b.push_back(uint8_t(v.size() >> 8));
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

const Attrs kChat = {"com.example.chat", "Alice", "Lunch", "See you", "7", "20261215T113000",
                     "Reply", "Dismiss"};

std::vector<std::pair<uint8_t, std::string>> delivered(const Attrs &values)
{
    std::vector<std::pair<uint8_t, std::string>> v;
    for (size_t id = 0; id < values.size(); id++)
    {
        v.emplace_back(uint8_t(id), values[id]);
    }
    return v;
}

class Ancc : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AnccResetState();
        seen = Seen{};
        writes.clear();
        discoveryStarts = 0;
        anccCfg_t cfg = {200};
        AnccInit(1, &cfg, 0xA1);
        AnccCbackRegister(onAttr, onDone, onRemoved);
    }
    void TearDown() override { AnccResetState(); }

    // One value on a handle, in a heap block of exactly its length.
    static void value(uint16_t handle, const Bytes &v)
    {
        std::vector<uint8_t> copy(v);
        attEvt_t e = {};
        e.hdr.event = ATTC_HANDLE_VALUE_NTF;
        e.handle = handle;
        e.valueLen = uint16_t(copy.size());
        e.pValue = copy.empty() ? nullptr : copy.data();
        AnccNtfValueUpdate(hdlList, &e, 0xA0);
    }
    // The bytes in values of the given sizes (cycled; the last one takes the
    // rest when sizes run short of it).
    static void fragments(const Bytes &b, const std::vector<size_t> &sizes)
    {
        size_t at = 0;
        for (size_t k = 0; at < b.size(); k++)
        {
            const size_t n = std::min(sizes[k % sizes.size()], b.size() - at);
            value(kDs, Bytes(b.begin() + long(at), b.begin() + long(at + n)));
            at += n;
        }
    }
};

// However the answer is cut after its 5-byte head, each attribute arrives
// whole and at its own length, and the answer completes once. (A first
// value shorter than the head is dropped: see below.)
TEST_F(Ancc, AnAnswerIsDeliveredWholeHoweverItIsCut)
{
    const Bytes a = answer(0x01020304, kChat);
    const std::vector<std::vector<size_t>> cuts = {
        {a.size()}, {5, 1}, {5, 2}, {6, 3}, {5}, {8, 1, 2}, {20}, {7, 3, 11}, {a.size() - 1}};
    for (const auto &cut : cuts)
    {
        SCOPED_TRACE(::testing::PrintToString(cut));
        seen = Seen{};
        fragments(a, cut);
        EXPECT_EQ(delivered(kChat), seen.attrs);
        EXPECT_EQ(std::vector<uint32_t>{0x01020304}, seen.completed);
        EXPECT_EQ("com.example.chat", seen.appId);
    }
}

// First values that cannot start an answer are dropped, and the answer after
// each parses cleanly.
TEST_F(Ancc, FirstValuesThatCannotStartAnAnswerAreDropped)
{
    const struct
    {
        const char *what;
        Bytes value;
    } cases[] = {
        {"command 0 shorter than its head", {0x00, 0x01, 0x02, 0x03}},
        {"command 0 of its id alone", {0x00}},
        {"an empty value", {}},
        {"command 1 without the app identifier's end", {0x01, 'a', 'b', 'c'}},
        {"an unknown command", {0x07, 1, 2, 3, 4, 0, 3, 0, 'a', 'b', 'c'}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        seen = Seen{};
        value(kDs, c.value);
        EXPECT_TRUE(seen.attrs.empty());
        EXPECT_TRUE(seen.completed.empty());
        fragments(answer(9, kChat), {20});
        EXPECT_EQ(delivered(kChat), seen.attrs);
        EXPECT_EQ(std::vector<uint32_t>{9}, seen.completed);
    }
}

// Command 1 keeps at most 63 characters of the app identifier and parses
// the attributes behind its terminator.
TEST_F(Ancc, AnAppAnswerKeepsSixtyThreeCharactersOfItsIdentifier)
{
    const std::string id(80, 'x');
    Bytes b = {0x01};
    b.insert(b.end(), id.begin(), id.end());
    b.push_back(0);
    const Attrs names = {"Chat", "", "", "", "", "", "", ""};
    const Bytes rest = answer(0, names);
    b.insert(b.end(), rest.begin() + 5, rest.end());
    value(kDs, b);
    EXPECT_EQ(delivered(names), seen.attrs);
    EXPECT_EQ(1u, seen.completed.size());
    // The identifier attribute (id 0, "Chat") replaced the command's.
    EXPECT_EQ("Chat", seen.appId);
}

// An answer over the buffer delivers what fits and never completes; the
// rest of it is passed over, and the next answer parses whole.
TEST_F(Ancc, AnAnswerOverTheBufferDeliversWhatFitsAndIsThenPassedOver)
{
    const std::string big(256, 'T');
    const Attrs huge = {"com.example.mail", big, big, big, "768", "20261215T113000", "", ""};
    const Bytes a = answer(5, huge);
    ASSERT_GT(a.size(), size_t(ANCC_ATTR_DATA_BUF_LEN));
    for (size_t cut : {size_t(20), size_t(100), size_t(244)})
    {
        SCOPED_TRACE(cut);
        seen = Seen{};
        fragments(a, {cut});
        EXPECT_TRUE(seen.completed.empty());
        // The app identifier and the title fit; the subtitle at most.
        ASSERT_GE(seen.attrs.size(), 2u);
        EXPECT_LE(seen.attrs.size(), 3u);
        EXPECT_EQ(big, seen.attrs[1].second);
        seen = Seen{};
        fragments(answer(6, kChat), {cut});
        EXPECT_EQ(delivered(kChat), seen.attrs);
        EXPECT_EQ(std::vector<uint32_t>{6}, seen.completed);
    }
}

// Every attribute that ends within the buffer is delivered, however the
// answer is cut: in values of an MTU of 23, 64, 185 or 247, or whole in one
// value (an MTU over 515). The answer never completes, and the next one,
// cut the same way, parses whole.
TEST_F(Ancc, EveryAttributeEndingWithinTheBufferIsDeliveredHoweverTheAnswerIsCut)
{
    const struct
    {
        const char *what;
        Attrs values;
        size_t fit; // the attributes that end within the 512 bytes
    } answers[] = {
        // The message ends at byte 493, the message size at 499, the date
        // at 517.
        {"title 200, subtitle 62, message 199",
         {"com.example.app", std::string(200, 'T'), std::string(62, 'S'), std::string(199, 'M'),
          "199", "20260101T120000", "", ""},
         5},
        {"a subtitle that ends at byte 512",
         {"app", std::string(250, 'T'), std::string(245, 'S'), "x", "1", "20260101T120000", "", ""},
         3},
        {"title, subtitle and message of 256",
         {"com.example.mail", std::string(256, 'T'), std::string(256, 'S'), std::string(256, 'M'),
          "768", "20261215T113000", "", ""},
         2},
    };
    for (const auto &answerCase : answers)
    {
        const Bytes a = answer(0x80000005, answerCase.values);
        ASSERT_GT(a.size(), size_t(ANCC_ATTR_DATA_BUF_LEN)) << answerCase.what;
        const Attrs fit(answerCase.values.begin(),
                        answerCase.values.begin() + long(answerCase.fit));
        for (size_t cut : {size_t(20), size_t(61), size_t(182), size_t(244), a.size()})
        {
            SCOPED_TRACE(std::string(answerCase.what) + ", cut " + std::to_string(cut));
            seen = Seen{};
            fragments(a, {cut});
            EXPECT_EQ(delivered(fit), seen.attrs);
            EXPECT_TRUE(seen.completed.empty());
            seen = Seen{};
            fragments(answer(6, kChat), {cut});
            EXPECT_EQ(delivered(kChat), seen.attrs);
            EXPECT_EQ(std::vector<uint32_t>{6}, seen.completed);
        }
    }
}

// A first value over the buffer (more than the link can carry) delivers
// what ends within the buffer like any other cut, and the answer after it
// parses whole, also when the big one goes on in a second value.
TEST_F(Ancc, AFirstValueOverTheBufferDeliversWhatFits)
{
    const std::string big(300, 'M');
    const Bytes a = answer(11, {"app", big, big, "", "", "", "", ""});
    ASSERT_GT(a.size(), size_t(ANCC_ATTR_DATA_BUF_LEN));
    const std::vector<std::pair<uint8_t, std::string>> fit = {{0, "app"}, {1, big}};
    // Whole, then cut after 520 bytes with the rest following.
    value(kDs, a);
    EXPECT_EQ(fit, seen.attrs);
    EXPECT_TRUE(seen.completed.empty());
    seen = Seen{};
    fragments(answer(12, kChat), {30});
    EXPECT_EQ(delivered(kChat), seen.attrs);

    seen = Seen{};
    value(kDs, Bytes(a.begin(), a.begin() + 520));
    value(kDs, Bytes(a.begin() + 520, a.end()));
    EXPECT_EQ(fit, seen.attrs);
    seen = Seen{};
    fragments(answer(13, kChat), {30});
    EXPECT_EQ(delivered(kChat), seen.attrs);
    EXPECT_EQ(std::vector<uint32_t>{13}, seen.completed);
}

// The values that follow an abandoned answer belong to it, also those that
// start with a byte a new answer could start with (0 or 1, the command
// ids): none is taken for a new answer, so nothing more is delivered and
// the next answer parses whole. Cut at each such byte in turn.
TEST_F(Ancc, TheValuesAfterAnAbandonedAnswerAreNotTakenForANewOne)
{
    // The subtitle ends at byte 517: the value [260, 520) abandons the
    // answer.
    const Attrs values = {"app",
                          std::string(250, 'T'),
                          std::string(250, 'S'),
                          "See you at noon",
                          "15",
                          "20261215T113000",
                          "Reply",
                          "Dismiss"};
    const Bytes a = answer(0x41, values);
    const size_t abandonedAt = 520;
    ASSERT_GT(a.size(), abandonedAt + 8);
    size_t cuts = 0;
    for (size_t at = abandonedAt + 1; at + 5 < a.size(); at++)
    {
        if (a[at] != BLE_ANCS_COMMAND_ID_GET_NOTIF_ATTRIBUTES &&
            a[at] != BLE_ANCS_COMMAND_ID_GET_APP_ATTRIBUTES)
        {
            continue;
        }
        SCOPED_TRACE("the last value starts at byte " + std::to_string(at));
        cuts++;
        seen = Seen{};
        value(kDs, Bytes(a.begin(), a.begin() + 260));
        value(kDs, Bytes(a.begin() + 260, a.begin() + long(abandonedAt)));
        value(kDs, Bytes(a.begin() + long(abandonedAt), a.begin() + long(at)));
        value(kDs, Bytes(a.begin() + long(at), a.end()));
        EXPECT_EQ(delivered({values[0], values[1]}), seen.attrs);
        EXPECT_TRUE(seen.completed.empty());
        seen = Seen{};
        fragments(answer(0x42, kChat), {20});
        EXPECT_EQ(delivered(kChat), seen.attrs);
        EXPECT_EQ(std::vector<uint32_t>{0x42}, seen.completed);
    }
    EXPECT_GE(cuts, 4u);
}

// Notification Source: a value shorter than 8 bytes is ignored; a removal
// reaches only the removal callback, with the record as announced.
TEST_F(Ancc, RemovalsReachTheCallbackAndShortSourceValuesAreIgnored)
{
    value(kNs, {BLE_ANCS_EVENT_ID_NOTIFICATION_REMOVED, 0x01, 6, 2, 0x44, 0x33, 0x22});
    EXPECT_TRUE(seen.removed.empty());
    value(kNs, {BLE_ANCS_EVENT_ID_NOTIFICATION_REMOVED, 0x01, 6, 2, 0x44, 0x33, 0x22, 0x11});
    ASSERT_EQ(1u, seen.removed.size());
    EXPECT_EQ(6, seen.removed[0].category_id);
    EXPECT_EQ(2, seen.removed[0].category_count);
    EXPECT_EQ(0x11223344u, seen.removed[0].notification_uid);
    EXPECT_TRUE(seen.attrs.empty());
}

// Values of other handles (the Control Point's, handle 0) are not taken.
TEST_F(Ancc, OnlyTheSourcesAreRead)
{
    const Bytes a = answer(3, kChat);
    value(kCp, a);
    value(0, a);
    EXPECT_TRUE(seen.attrs.empty());
    value(kDs, a);
    EXPECT_EQ(delivered(kChat), seen.attrs);
}

// The UID a Get Notification Attributes command asks for.
uint32_t uidOf(const Write &w)
{
    return w.value.size() < 5 ? 0 : testsupport::get32(w.value, 1);
}

Bytes source(uint8_t event, uint8_t flags, uint8_t category, uint32_t uid)
{
    return {event, flags, category, 1, uint8_t(uid), uint8_t(uid >> 8), uint8_t(uid >> 16),
            uint8_t(uid >> 24)};
}

// The action list: one entry per UID following its latest announcement,
// requests highest index first with the 19-byte command, removals only to
// the callback, a full list dropping new UIDs, nothing taken without a
// connection; a connection starts with an empty list.
TEST_F(Ancc, TheActionListIsRequestedHighestIndexFirst)
{
    AnccConnOpen(1, hdlList);
    value(kNs, source(BLE_ANCS_EVENT_ID_NOTIFICATION_ADDED, 0, 4, 100)); // index 0
    value(kNs, source(BLE_ANCS_EVENT_ID_NOTIFICATION_ADDED, 0, 6, 200)); // index 1
    value(kNs, source(BLE_ANCS_EVENT_ID_NOTIFICATION_MODIFIED, 2, 7, 100)); // index 0 again
    value(kNs, source(BLE_ANCS_EVENT_ID_NOTIFICATION_REMOVED, 0, 6, 200));
    value(kNs, source(BLE_ANCS_EVENT_ID_NOTIFICATION_ADDED, 0, 5, 300)); // index 2
    ASSERT_EQ(1u, seen.removed.size());
    for (int i = 0; i < 4; i++)
    {
        AnccActionHandler(0xA0);
    }
    ASSERT_EQ(3u, writes.size());
    EXPECT_EQ(300u, uidOf(writes[0]));
    EXPECT_EQ(200u, uidOf(writes[1])) << "a removal leaves the entry to be requested";
    EXPECT_EQ(100u, uidOf(writes[2]));
    EXPECT_EQ((Bytes{0x00, 100, 0, 0, 0, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00, 0x01, 0x03, 0x00, 0x01,
                     0x04, 0x05, 0x06, 0x07}),
              writes[2].value);
    EXPECT_EQ(kCp, writes[2].handle);
    EXPECT_EQ(1, writes[2].connId);

    // The answer's header is the request's copy: the modified one.
    seen = Seen{};
    value(kNs, source(BLE_ANCS_EVENT_ID_NOTIFICATION_ADDED, 0, 9, 999)); // takes index 0
    anccAttrRecvCback_t keep = [](active_notif_t *a)
    {
        if (a->attrId == BLE_ANCS_NOTIF_ATTR_ID_APP_IDENTIFIER)
        {
            seen.attrs.emplace_back(a->notif.category_id, std::to_string(a->notif.event_id));
        }
    };
    AnccCbackRegister(keep, onDone, onRemoved);
    value(kDs, answer(100, kChat));
    ASSERT_EQ(1u, seen.attrs.size());
    EXPECT_EQ(7, seen.attrs[0].first);
    EXPECT_EQ("1", seen.attrs[0].second);

    // A full list drops new UIDs; a close empties it, and without a
    // connection nothing is taken.
    writes.clear();
    AnccConnClose();
    AnccConnOpen(1, hdlList);
    for (uint32_t uid = 1; uid <= ANCC_LIST_ELEMENTS + 1; uid++)
    {
        value(kNs, source(BLE_ANCS_EVENT_ID_NOTIFICATION_ADDED, 0, 0, uid));
    }
    AnccConnClose();
    AnccActionHandler(0xA0);
    EXPECT_TRUE(writes.empty());
    AnccConnOpen(1, hdlList);
    AnccActionHandler(0xA0);
    EXPECT_TRUE(writes.empty()) << "the previous link's list is gone";
    for (uint32_t uid = 1; uid <= ANCC_LIST_ELEMENTS + 1; uid++)
    {
        value(kNs, source(BLE_ANCS_EVENT_ID_NOTIFICATION_ADDED, 0, 0, uid));
    }
    for (int i = 0; i < ANCC_LIST_ELEMENTS + 1; i++)
    {
        AnccActionHandler(0xA0);
    }
    ASSERT_EQ(size_t(ANCC_LIST_ELEMENTS), writes.size());
    EXPECT_EQ(uint32_t(ANCC_LIST_ELEMENTS), uidOf(writes.front()));
    EXPECT_EQ(1u, uidOf(writes.back()));
}

// Half an answer does not survive the link: the next link's first answer
// parses whole. Discovery starts only with a connection.
TEST_F(Ancc, HalfAnAnswerDoesNotSurviveTheLink)
{
    EXPECT_FALSE(AnccStartServiceDiscovery());
    AnccConnOpen(1, hdlList);
    EXPECT_TRUE(AnccStartServiceDiscovery());
    EXPECT_EQ(1u, discoveryStarts);
    const Bytes a = answer(21, kChat);
    value(kDs, Bytes(a.begin(), a.begin() + 12));
    AnccConnClose();
    AnccConnOpen(2, hdlList);
    seen = Seen{};
    value(kDs, answer(22, kChat));
    EXPECT_EQ(delivered(kChat), seen.attrs);
    EXPECT_EQ(std::vector<uint32_t>{22}, seen.completed);
}

} // namespace
