// Link layer of the virtual controller: two controllers with scripted hosts on
// one medium advertise, scan, connect, exchange data, update, encrypt, time
// out and disconnect.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"
#include "test_util.hpp"

using namespace sim;
using namespace sim::controller;
using simtest::advData;
using simtest::advParams;
using simtest::cat;
using simtest::createConn;
using simtest::hex;
using simtest::u16;

namespace
{

// Public addresses of the two controllers: A sits at the origin and advertises (the peripheral
// after connect()), B is placed `distance` away and scans or initiates (the central).
constexpr BdAddr kAddrA = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
constexpr BdAddr kAddrB = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
// Copies an address into a byte vector so it can be joined into command parameters with cat() or
// compared with slices of event parameters.
std::vector<uint8_t> vec(const BdAddr &a)
{
    return std::vector<uint8_t>(a.begin(), a.end());
}

struct ConnInfo
{
    // 0xFF until a well-formed event is parsed, so a short or missing event never looks like
    // success.
    uint8_t status = 0xFF;
    uint16_t handle = 0;
    uint8_t role = 0;
    uint8_t peerType = 0;
    std::vector<uint8_t> peer, localRpa, peerRpa;
    uint16_t interval = 0, latency = 0, timeout = 0;
};

// Accepts only a 31-byte parameter block, laid out as subevent code, status, handle, role, peer
// address type, peer address, local RPA, peer RPA, interval, latency and time-out, with 16-bit
// fields little-endian; byte 30 is not read. Any other size returns the default, whose status 0xFF
// fails every `status == 0` check.
ConnInfo parseEnhancedConn(const HciHost::Event &e)
{
    const auto &p = e.params;
    ConnInfo c;
    if (p.size() != 31)
        return c;
    c.status = p[1];
    c.handle = le16(&p[2]);
    c.role = p[4];
    c.peerType = p[5];
    c.peer.assign(p.begin() + 6, p.begin() + 12);
    c.localRpa.assign(p.begin() + 12, p.begin() + 18);
    c.peerRpa.assign(p.begin() + 18, p.begin() + 24);
    c.interval = le16(&p[24]);
    c.latency = le16(&p[26]);
    c.timeout = le16(&p[28]);
    return c;
}

// LE Connection Update and the replies to a parameters request: handle,
// interval range, latency 0, time-out, no connection event lengths.
std::vector<uint8_t> connUpdateParams(uint16_t handle, uint16_t intervalMin, uint16_t intervalMax,
                                      uint16_t timeout)
{
    // Builds 14 bytes in order: handle, interval min, interval max, latency 0, time-out, then two
    // zero lengths. For handle 1, 16-32 and 200 that is 01 00 10 00 20 00 00 00 C8 00 00 00 00 00.
    return cat(
        cat(cat(cat(u16(handle), u16(intervalMin)), cat(u16(intervalMax), u16(0))), u16(timeout)),
        cat(u16(0), u16(0)));
}

// One virtual clock and one radio medium shared by two controllers and their scripted hosts; all
// waits on either host move the same clock, so both controllers run while one host waits.
class SimLinkLayer : public ::testing::Test
{
  protected:
    // Both controllers get fixed, distinct seeds; tests that rebuild with their own configs repeat
    // these values to match this setup.
    void SetUp() override
    {
        ControllerConfig ca, cb;
        ca.bdAddr = kAddrA;
        ca.seed = 11;
        cb.bdAddr = kAddrB;
        cb.seed = 22;
        build(ca, cb);
    }

    // Hosts are destroyed first because each was built on one of the controllers. A sits at the
    // origin and B `distance` metres along x; the default of 2 m is what gives the -46 dBm RSSI
    // other tests expect. Assertions inside init() end only init(), not the calling test.
    void build(const ControllerConfig &ca, const ControllerConfig &cb, double distance = 2.0)
    {
        ha.reset();
        hb.reset();
        a.reset();
        b.reset();
        a = std::make_unique<Controller>(medium, ca, radio::Position{0, 0, 0});
        b = std::make_unique<Controller>(medium, cb, radio::Position{distance, 0, 0});
        ha = std::make_unique<HciHost>(*a);
        hb = std::make_unique<HciHost>(*b);
        init(*ha);
        init(*hb);
    }

    // Every test starts from this sequence: reset, both event masks, then the buffer size read
    // that the host's ACL credits come from. A failed assertion here returns from init() only.
    static void init(HciHost &h)
    {
        ASSERT_EQ(h.cmd(op::kReset)->status, 0);
        ASSERT_EQ(h.cmd(op::kSetEventMask, hex("9088000200800020"))->status, 0);
        ASSERT_EQ(h.cmd(op::kLeSetEventMask, hex("FFFF0F0000000000"))->status, 0);
        ASSERT_TRUE(h.readBufferSize());
    }

    // Returns the command's status, or 0xFF when no reply came, so a missing reply also fails any
    // comparison with 0.
    static uint8_t st(HciHost &h, uint16_t opcode, const std::vector<uint8_t> &params = {})
    {
        auto r = h.cmd(opcode, params);
        return r ? r->status : 0xFF;
    }

    // A advertises connectable, B connects; both handles in hA / hB.
    void connect(uint16_t interval = 24, uint16_t timeout = 100)
    {
        // 0x20 in 0.625 ms units is 20 ms (the other tests mark 0xA0 as 100 ms); type 0 is the
        // connectable advertising that B's create-connection request can reach.
        ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, 0)), 0);
        ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
        // Interval is in 1.25 ms units and time-out in 10 ms units: the defaults 24 and 100 give a
        // 30 ms connection interval and a 1 s supervision time-out.
        ASSERT_EQ(st(*hb, op::kLeCreateConn, createConn(vec(kAddrA), 0, interval, timeout)), 0);
        auto eb = hb->waitLe(evt::kLeEnhancedConnComplete, 2 * kNsPerSec);
        auto ea = ha->waitLe(evt::kLeEnhancedConnComplete, 2 * kNsPerSec);
        // Assertions here end only connect(); a test that goes on after a failure does so with
        // handles 0.
        ASSERT_TRUE(ea && eb);
        ConnInfo ia = parseEnhancedConn(*ea), ib = parseEnhancedConn(*eb);
        ASSERT_EQ(ia.status, 0);
        ASSERT_EQ(ib.status, 0);
        // Each side's own handle is kept, since A and B number the same link on their own.
        hA = ia.handle;
        hB = ib.handle;
        infoA = ia;
        infoB = ib;
    }

    // The link-layer parameters request, whichever side asks: `asker`'s host
    // asks for 16-32 at 2 s; `answerer`'s host refuses (only the asker
    // hears, with the interval it had), then, asked again, answers 30-32 and
    // both sides update to 30.
    static void refusedThenNarrowed(HciHost &asker, uint16_t askerHandle, HciHost &answerer,
                                    uint16_t answererHandle, uint16_t intervalBefore)
    {
        // 16-32 is 20-40 ms and 200 is a 2 s supervision time-out.
        ASSERT_EQ(st(asker, op::kLeConnUpdate, connUpdateParams(askerHandle, 16, 32, 200)), 0);
        auto r = answerer.waitLe(evt::kLeRemConnParamRequest, kNsPerSec);
        ASSERT_TRUE(r.has_value());
        // The request event carries the handle at bytes 1-2, then interval min at 3, max at 5,
        // latency at 7 and time-out at 9.
        EXPECT_EQ(le16(&r->params[3]), 16);
        EXPECT_EQ(le16(&r->params[5]), 32);
        EXPECT_EQ(le16(&r->params[9]), 200);
        auto neg = answerer.cmd(op::kLeRemConnParamNegReply,
                                cat(u16(answererHandle), {status::kUnacceptableConnParams}));
        ASSERT_TRUE(neg && neg->status == 0);
        // Update Complete carries status at byte 1, handle at 2-3, interval at 4, latency at 6 and
        // time-out at 8; on refusal the interval is still `intervalBefore`.
        auto refused = asker.waitLe(evt::kLeConnUpdateComplete, kNsPerSec);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->params[1], status::kUnacceptableConnParams);
        EXPECT_EQ(le16(&refused->params[4]), intervalBefore);
        // Counts every Update Complete the answerer has had since connecting, so the refusal must
        // not have reached it at all.
        EXPECT_EQ(answerer.count(evt::kLeMeta, evt::kLeConnUpdateComplete), 0u);

        ASSERT_EQ(st(asker, op::kLeConnUpdate, connUpdateParams(askerHandle, 16, 32, 200)), 0);
        ASSERT_TRUE(answerer.waitLe(evt::kLeRemConnParamRequest, kNsPerSec).has_value());
        auto rep =
            answerer.cmd(op::kLeRemConnParamReply, connUpdateParams(answererHandle, 30, 32, 200));
        ASSERT_TRUE(rep && rep->status == 0);
        // The reply's range is 30-32 and both sides must land on exactly 30, its lower end.
        auto ua = asker.waitLe(evt::kLeConnUpdateComplete, 2 * kNsPerSec);
        auto ub = answerer.waitLe(evt::kLeConnUpdateComplete, 2 * kNsPerSec);
        ASSERT_TRUE(ua && ub);
        for (auto *u : {&*ua, &*ub})
        {
            EXPECT_EQ(u->params[1], 0);
            EXPECT_EQ(le16(&u->params[4]), 30);
            EXPECT_EQ(le16(&u->params[8]), 200);
        }
    }

    // Lets virtual time pass.
    void run(Time d)
    {
        // The predicate never holds, so waitFor returns only at the deadline; because the clock is
        // shared, B's controller runs through that time as well.
        ha->waitFor([] { return false; }, d);
    }

    // Waits for the Disconnection Complete on `h` and returns its reason.
    static int disconnected(HciHost &h, Time timeout)
    {
        // Disconnection Complete carries status, the 16-bit handle and then the reason at byte 3;
        // -1 on time-out fails any comparison with a status.
        auto e = h.waitEvent(evt::kDisconnectionComplete, -1, timeout);
        return e ? e->params[3] : -1;
    }

    // All ACL payload received on a handle, with the flags of each piece.
    static std::vector<uint8_t> received(const HciHost &h, uint16_t handle)
    {
        // Collects everything ever received on the handle, in arrival order, not only what came
        // since the last call.
        std::vector<uint8_t> all;
        for (const auto &p : h.acl)
            if (p.handle == handle)
                all.insert(all.end(), p.data.begin(), p.data.end());
        return all;
    }

    // Declared before `medium`, which is built on it; member order decides construction order.
    Clock clock;
    radio::Medium medium{clock};
    std::unique_ptr<Controller> a, b;
    std::unique_ptr<HciHost> ha, hb;
    // The same link as numbered by A's controller and by B's.
    uint16_t hA = 0, hB = 0;
    ConnInfo infoA, infoB;
};

// Byte i is seed + 7·i modulo 256, so seed 3 gives 3, 10, 17, …; because 7 is odd, the sequence
// repeats only after 256 bytes, which makes any shifted, lost or repeated fragment show up as a
// mismatch.
std::vector<uint8_t> pattern(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// ---------------------------------------------------------------------------
// Advertising and scanning

TEST_F(SimLinkLayer, PassiveScannerReportsAdvertisingWithRssiByDistance)
{
    std::map<uint8_t, int> channels;
    std::vector<Time> starts;
    medium.setFrameObserver(
        [&](const radio::AirFrame &f)
        {
            // Only advertising-channel frames whose header type nibble is 0, the type the report
            // below names ADV_IND, are counted.
            if (f.accessAddress == radio::kAdvAccessAddress && (f.pdu[0] & 0x0F) == 0)
            {
                channels[f.rfChannel]++;
                // Channel 0 carries the first transmission of each advertising event, so its start
                // times mark the events.
                if (f.rfChannel == 0)
                    starts.push_back(f.start);
                // Airtime at 1 Mbit/s: preamble, access address, PDU, CRC.
                EXPECT_EQ(f.end - f.start, (1 + 4 + f.pdu.size() + 3) * 8 * kNsPerUs);
            }
        });
    auto data = hex("020106 05095445535431");
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0xA0, 0)), 0); // 100 ms
    ASSERT_EQ(st(*ha, op::kLeSetAdvData, advData(data)), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
    // Layout: scan type (0 passive), 16-bit interval, 16-bit window, own address type, filter
    // policy. A window equal to the interval keeps the scanner listening all the time.
    ASSERT_EQ(st(*hb, op::kLeSetScanParams, {0, 0x10, 0, 0x10, 0, 0, 0}), 0);
    // The second byte is duplicate filtering, left off here so reports keep coming after moving B.
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    auto r = hb->waitLe(evt::kLeAdvReport);
    ASSERT_TRUE(r.has_value());
    const auto &p = r->params;
    // Subevent, report count, event type, address type, six address bytes, data length, data, then
    // RSSI as the last byte.
    ASSERT_EQ(p.size(), 1 + 1 + 1 + 1 + 6 + 1 + data.size() + 1);
    EXPECT_EQ(p[1], 1); // one report
    EXPECT_EQ(p[2], 0); // ADV_IND
    EXPECT_EQ(p[3], 0); // public
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 4, p.begin() + 10), vec(kAddrA));
    EXPECT_EQ(p[10], data.size());
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 11, p.begin() + 11 + static_cast<long>(data.size())),
              data);
    int8_t rssiNear = static_cast<int8_t>(p.back());
    // -40 dB at 1 m plus 20·log10(2) ≈ 6 dB more gives -46; at 20 m one more decade gives -66, and
    // at 200 km the loss of about 146 dB falls below the receiver's sensitivity.
    EXPECT_EQ(rssiNear, -46); // 0 dBm, 40 dB at 1 m, 20 dB per decade, 2 m

    // Farther away: weaker; beyond the sensitivity: nothing.
    b->setPosition(radio::Position{20, 0, 0});
    auto far = hb->waitLe(evt::kLeAdvReport);
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(static_cast<int8_t>(far->params.back()), -66);
    b->setPosition(radio::Position{200000, 0, 0});
    // The first 300 ms let any report already under way arrive, so the baseline count is taken
    // once nothing more can come.
    run(300 * kNsPerMs);
    std::size_t before = hb->count(evt::kLeMeta, evt::kLeAdvReport);
    run(500 * kNsPerMs);
    EXPECT_EQ(hb->count(evt::kLeMeta, evt::kLeAdvReport), before);

    // Every event uses the three channels; events are 100 ms plus 0..10 ms apart.
    EXPECT_GT(channels[0], 5);
    EXPECT_EQ(channels[0], channels[12]);
    EXPECT_EQ(channels[12], channels[39]);
    bool sawDelay = false;
    // Gaps between consecutive channel-0 starts must lie in 100-110 ms, and at least one must
    // differ from exactly 100 ms, showing the random delay is applied.
    for (std::size_t i = 1; i < starts.size(); i++)
    {
        Time gap = starts[i] - starts[i - 1];
        EXPECT_GE(gap, 100 * kNsPerMs);
        EXPECT_LE(gap, 110 * kNsPerMs);
        sawDelay |= gap != 100 * kNsPerMs;
    }
    EXPECT_TRUE(sawDelay);
}

TEST_F(SimLinkLayer, ActiveScannerGetsTheScanResponse)
{
    auto rsp = hex("0809524553504F4E5345");
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, 0)), 0);
    ASSERT_EQ(st(*ha, op::kLeSetScanRspData, advData(rsp)), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
    // Scan type 1 makes the scanner active, so it sends scan requests and receives scan responses.
    ASSERT_EQ(st(*hb, op::kLeSetScanParams, {1, 0x10, 0, 0x10, 0, 0, 0}), 0);
    // Duplicate filtering on: each kind of report should reach the host once.
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 1}), 0);
    ASSERT_TRUE(hb->waitFor(
        [&]
        {
            for (auto &e : hb->events)
                if (e.code == evt::kLeMeta && e.params[0] == evt::kLeAdvReport && e.params[2] == 4)
                    return true;
            return false;
        },
        kNsPerSec));
    for (auto &e : hb->events)
        if (e.code == evt::kLeMeta && e.params[0] == evt::kLeAdvReport && e.params[2] == 4)
        {
            // Scan response data sits between byte 11 and the trailing RSSI byte.
            EXPECT_EQ(std::vector<uint8_t>(e.params.begin() + 11, e.params.end() - 1), rsp);
        }
    // Duplicate filtering: one report of each kind however long we scan.
    run(300 * kNsPerMs);
    // Exactly two: one ADV_IND report and one scan response, despite about fifteen more
    // advertising events in 300 ms.
    EXPECT_EQ(hb->count(evt::kLeMeta, evt::kLeAdvReport), 2u);
}

TEST_F(SimLinkLayer, ScannerHearsOnlyInsideItsWindows)
{
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, 3)), 0); // 20 ms
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
    // 0x40 and 0x08 in 0.625 ms units give the 40 ms interval and 5 ms window.
    ASSERT_EQ(st(*hb, op::kLeSetScanParams, {0, 0x40, 0, 0x08, 0, 0, 0}),
              0); // 40 ms interval, 5 ms window
    Time enabled = clock.now();
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    run(2 * kNsPerSec);
    // The first window opens kMinHostToAirNs after the enable command, and each later one 40 ms
    // after the previous.
    Time firstWindow = enabled + radio::kMinHostToAirNs;
    int reports = 0;
    for (auto &e : hb->events)
    {
        if (e.code != evt::kLeMeta || e.params[0] != evt::kLeAdvReport)
            continue;
        reports++;
        // Removing B's responseDelay between reception and event gives the time on air; its offset
        // into the 40 ms cycle must fall inside the window. For example, a frame heard 83 ms after
        // firstWindow has phase 3 ms and passes.
        Time phase = (e.t - b->config().responseDelay - firstWindow) % (40 * kNsPerMs);
        EXPECT_LE(phase, 5 * kNsPerMs) << "report outside a scan window";
    }
    // About one advertising event in eight falls into a window.
    EXPECT_GT(reports, 5);
    EXPECT_LT(reports, 60);
}

TEST_F(SimLinkLayer, AdvertisingTypesReportTheirEventTypes)
{
    struct Case
    {
        uint8_t advType;
        uint8_t reportType;
    };
    // Advertising type to report type: 0→0, 2→2, 3→3 and 4→1; type 4 is directed advertising aimed
    // at B.
    for (Case c : {Case{0, 0}, Case{2, 2}, Case{3, 3}, Case{4, 1}})
    {
        // Fresh controllers for each case, so advertising and scanning from the previous case
        // leave nothing behind; these configs keep default seeds.
        build(
            []
            {
                ControllerConfig x;
                x.bdAddr = kAddrA;
                return x;
            }(),
            []
            {
                ControllerConfig x;
                x.bdAddr = kAddrB;
                return x;
            }());
        // B's address is passed as the peer for every case; type 4 is the one that directs
        // advertising to it.
        ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, c.advType, 0, 0, vec(kAddrB))), 0);
        ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
        ASSERT_EQ(st(*hb, op::kLeSetScanParams, {0, 0x10, 0, 0x10, 0, 0, 0}), 0);
        ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
        auto r = hb->waitLe(evt::kLeAdvReport);
        ASSERT_TRUE(r.has_value()) << int(c.advType);
        EXPECT_EQ(r->params[2], c.reportType);
    }
}

TEST_F(SimLinkLayer, DirectedAdvertisingToAnotherDeviceIsNotReported)
{
    std::vector<uint8_t> other{1, 2, 3, 4, 5, 6};
    // Directed advertising to a device other than B; B scans with default parameters and must stay
    // silent for 300 ms.
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, 4, 0, 0, other)), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    EXPECT_FALSE(hb->waitLe(evt::kLeAdvReport, 300 * kNsPerMs).has_value());
}

TEST_F(SimLinkLayer, ScannerWhiteListFilter)
{
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, 3)), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
    // Entry layout: address type, then the six address bytes; this entry does not match A.
    ASSERT_EQ(st(*hb, op::kLeAddWhiteList, {0, 1, 2, 3, 4, 5, 6}), 0);
    // Final byte 1 is the filter policy that accepts only listed advertisers.
    ASSERT_EQ(st(*hb, op::kLeSetScanParams, {0, 0x10, 0, 0x10, 0, 0, 1}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    EXPECT_FALSE(hb->waitLe(evt::kLeAdvReport, 300 * kNsPerMs).has_value());
    // Scanning is stopped before the list is changed, then started again.
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {0, 0}), 0);
    ASSERT_EQ(st(*hb, op::kLeAddWhiteList, cat({0}, vec(kAddrA))), 0);
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    EXPECT_TRUE(hb->waitLe(evt::kLeAdvReport, 300 * kNsPerMs).has_value());
}

TEST_F(SimLinkLayer, AdvertiserScanFilterIgnoresUnlistedScanners)
{
    // Final argument 1 is the advertising filter policy; A's own list is empty, so B's scan
    // requests are not answered, while its ADV_IND reports still come through.
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, 0, 0, 0, std::vector<uint8_t>(6, 0), 1)),
              0);
    ASSERT_EQ(st(*ha, op::kLeSetScanRspData, advData({2, 1, 6})), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetScanParams, {1, 0x10, 0, 0x10, 0, 0, 0}), 0);
    // Duplicate filtering off so reports keep arriving for the whole 300 ms.
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    run(300 * kNsPerMs);
    for (auto &e : hb->events)
        if (e.code == evt::kLeMeta && e.params[0] == evt::kLeAdvReport)
        {
            EXPECT_NE(e.params[2], 4) << "scan response to a scanner not on the white list";
        }
    EXPECT_GT(hb->count(evt::kLeMeta, evt::kLeAdvReport), 0u);
}

TEST_F(SimLinkLayer, HighDutyDirectedAdvertisingTimesOut)
{
    // Type 1, directed at B; B is neither scanning nor initiating, so the advertising can only end
    // by time-out.
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0, 1, 0, 0, vec(kAddrB))), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
    Time start = clock.now();
    auto e = ha->waitLe(evt::kLeEnhancedConnComplete, 2 * kNsPerSec);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->params[1], status::kAdvertisingTimeout);
    // The time-out must come 1.28 s after enabling, within 5 ms.
    EXPECT_NEAR(static_cast<double>(e->t - start), 1.28e9, 5e6);
    EXPECT_FALSE(a->advertising());
}

// ---------------------------------------------------------------------------
// Connections

TEST_F(SimLinkLayer, ConnectReportsRolesAndParameters)
{
    connect(24, 100);
    // Role 0 is the central (B, which initiated) and 1 the peripheral (A).
    EXPECT_EQ(infoB.role, 0);
    EXPECT_EQ(infoA.role, 1);
    EXPECT_EQ(infoB.peer, vec(kAddrA));
    EXPECT_EQ(infoA.peer, vec(kAddrB));
    EXPECT_EQ(infoA.interval, 24);
    EXPECT_EQ(infoB.timeout, 100);
    EXPECT_FALSE(a->advertising());
    EXPECT_FALSE(b->initiating());
    // The link holds: still up two seconds later, and RSSI is known.
    run(2 * kNsPerSec);
    EXPECT_EQ(a->connectionHandles().size(), 1u);
    // The reply after the status carries the handle in ret[0..1] and the RSSI in ret[2], the same
    // -46 dBm as at 2 m while advertising.
    auto r = hb->cmd(op::kReadRssi, u16(hB));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ret[0], hB & 0xFF);
    EXPECT_EQ(static_cast<int8_t>(r->ret[2]), -46);
}

TEST_F(SimLinkLayer, ConnectionEventsFollowTheIntervalAndChannelHopping)
{
    std::vector<std::pair<Time, uint8_t>> central;
    connect(24, 100);
    // Installed after connect(), so only connection frames from B, the central that opens each
    // event, are recorded.
    medium.setFrameObserver(
        [&](const radio::AirFrame &f)
        {
            if (f.accessAddress != radio::kAdvAccessAddress && f.sender == b->nodeId())
                central.push_back({f.start, f.rfChannel});
        });
    run(300 * kNsPerMs);
    ASSERT_GE(central.size(), 9u);
    std::map<uint8_t, int> used;
    for (std::size_t i = 1; i < central.size(); i++)
    {
        // With no data queued, B sends one frame per event, so starts are exactly 24 × 1.25 ms =
        // 30 ms apart.
        EXPECT_EQ(central[i].first - central[i - 1].first, 30 * kNsPerMs);
        // Data channels never use the three advertising channels.
        EXPECT_NE(central[i].second, 0);
        EXPECT_NE(central[i].second, 12);
        EXPECT_NE(central[i].second, 39);
        used[central[i].second]++;
    }
    // More than five distinct channels over about ten events shows the link hops.
    EXPECT_GT(used.size(), 5u);
}

TEST_F(SimLinkLayer, AclBothWaysWithCreditsAndFragments)
{
    connect(8, 100);
    // Both hosts' credits as given after init; they must all be back once every packet has been
    // completed.
    int creditsA = ha->credits, creditsB = hb->credits;
    EXPECT_EQ(creditsA, 8);
    // Larger than 27 bytes: carried in several link-layer fragments.
    std::vector<std::vector<uint8_t>> toA, toB;
    for (int i = 0; i < 12; i++)
    {
        // toA holds what B sends to A: 20, 39, …, 229 bytes, 1494 in all; toB holds what A sends
        // to B: 200, 189, …, 79 bytes, 1674 in all.
        toA.push_back(pattern(static_cast<std::size_t>(20 + i * 19), static_cast<uint8_t>(i)));
        toB.push_back(
            pattern(static_cast<std::size_t>(200 - i * 11), static_cast<uint8_t>(100 + i)));
    }
    std::size_t sentA = 0, sentB = 0;
    std::size_t bytesToA = 0, bytesToB = 0;
    for (auto &v : toA)
        bytesToA += v.size();
    for (auto &v : toB)
        bytesToB += v.size();
    ASSERT_TRUE(hb->waitFor(
        [&]
        {
            // Each call pushes packets until sendAcl refuses, so sending resumes as
            // completed-packet events return credits.
            while (sentA < toA.size() && hb->sendAcl(hB, toA[sentA], 0))
                sentA++;
            while (sentB < toB.size() && ha->sendAcl(hA, toB[sentB], 0))
                sentB++;
            // Done only when every byte has arrived on both sides and both hosts hold all their
            // credits again.
            return received(*ha, hA).size() == bytesToA && received(*hb, hB).size() == bytesToB &&
                   ha->credits == creditsA && hb->credits == creditsB;
        },
        5 * kNsPerSec));
    std::vector<uint8_t> allA, allB;
    for (auto &v : toA)
        allA.insert(allA.end(), v.begin(), v.end());
    for (auto &v : toB)
        allB.insert(allB.end(), v.begin(), v.end());
    EXPECT_EQ(received(*ha, hA), allA);
    EXPECT_EQ(received(*hb, hB), allB);
    // Each packet starts with a start fragment; its other pieces continue it.
    int starts = 0;
    for (auto &p : ha->acl)
        starts += p.pb == 2;
    EXPECT_EQ(starts, 12);
    EXPECT_EQ(hb->completedPackets, 12u);
    EXPECT_EQ(a->aclOutstanding(), 0u);
}

TEST_F(SimLinkLayer, SeveralPacketsPerConnectionEvent)
{
    connect(40, 100); // 50 ms
    int perEventMax = 0;
    std::map<Time, int> perEvent;
    Time anchorWindow = 0;
    medium.setFrameObserver(
        [&](const radio::AirFrame &f)
        {
            if (f.accessAddress != radio::kAdvAccessAddress && f.sender == b->nodeId())
            {
                // A frame more than 10 ms after the current group's start begins a new group; with
                // 50 ms events, every frame of one event shares a key. Frames at t and t+0.4 ms
                // share t, one at t+50 ms opens a new group.
                if (f.start - anchorWindow > 10 * kNsPerMs)
                    anchorWindow = f.start;
                perEventMax = std::max(perEventMax, ++perEvent[anchorWindow]);
            }
        });
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(hb->sendAcl(hB, pattern(27, static_cast<uint8_t>(i))));
    ASSERT_TRUE(hb->waitFor([&] { return hb->credits == 8; }, kNsPerSec));
    // At least eight frames from B in one event, so the controller did not hold back to one packet
    // per event.
    EXPECT_GE(perEventMax, 8);
}

TEST_F(SimLinkLayer, RetransmissionUnderPacketLossDeliversEverythingOnce)
{
    // A 2 s supervision time-out lets the link survive a run of lost frames at 30% loss.
    connect(8, 200);
    medium.setLossRate(0.3);
    std::vector<uint8_t> all;
    std::size_t sent = 0;
    ASSERT_TRUE(hb->waitFor(
        [&]
        {
            // The expected stream grows only when sendAcl accepts the packet, so a refused packet
            // is tried again with the same seed next call.
            while (sent < 40 && hb->sendAcl(hB, pattern(27, static_cast<uint8_t>(sent))))
            {
                auto p = pattern(27, static_cast<uint8_t>(sent));
                all.insert(all.end(), p.begin(), p.end());
                sent++;
            }
            return sent == 40 && received(*ha, hA).size() == all.size() && hb->credits == 8;
        },
        10 * kNsPerSec));
    // Exact equality shows nothing was lost, doubled or reordered despite retransmissions.
    EXPECT_EQ(received(*ha, hA), all);
    // Both counters above zero prove the loss path was actually exercised.
    EXPECT_GT(b->stats().retransmissions, 0u);
    EXPECT_GT(medium.stats().lost, 0u);
    EXPECT_EQ(a->connectionHandles().size(), 1u);
}

// The ACL fault hooks lose single data packets and let everything else
// through: one packet to the host never arrives; one from the host is
// taken (its buffer reported completed) and never goes on the air.
TEST_F(SimLinkLayer, AclDropHooksLoseSingleDataPackets)
{
    connect(8, 100);
    a->dropAclToHost(1);   // b's first packet, on its way to a's host
    a->dropAclFromHost(1); // a's first packet, from a's host
    std::vector<uint8_t> expectedA, expectedB;
    for (uint8_t i = 0; i < 3; i++)
    {
        // 20 bytes fit one link-layer PDU, which keeps each dropped packet a single PDU.
        const auto p = pattern(20, i); // one link-layer PDU each
        ASSERT_TRUE(hb->sendAcl(hB, p, 0));
        ASSERT_TRUE(ha->sendAcl(hA, p, 0));
        // Round 0's packets are the ones the hooks take, on both directions.
        if (i != 0)
        {
            expectedA.insert(expectedA.end(), p.begin(), p.end());
            expectedB.insert(expectedB.end(), p.begin(), p.end());
        }
    }
    ASSERT_TRUE(hb->waitFor(
        [&]
        {
            // Waiting for all eight credits on both sides includes the packet taken from A's host,
            // whose buffer is reported completed.
            return received(*ha, hA).size() == expectedA.size() &&
                   received(*hb, hB).size() == expectedB.size() && ha->credits == 8 &&
                   hb->credits == 8;
        },
        2 * kNsPerSec));
    EXPECT_EQ(received(*ha, hA), expectedA);
    EXPECT_EQ(received(*hb, hB), expectedB);
    EXPECT_EQ(a->stats().droppedToHost, 1u);
    EXPECT_EQ(a->stats().droppedFromHost, 1u);
    // Events went through all along: the link is up and answers commands.
    EXPECT_EQ(a->connectionHandles().size(), 1u);
}

TEST_F(SimLinkLayer, CentralUpdatesTheConnectionAtTheInstant)
{
    connect(24, 100);
    // Same layout as connUpdateParams but with latency 2: 40 is 50 ms and 300 is 3 s.
    ASSERT_EQ(st(*hb, op::kLeConnUpdate,
                 cat(cat(cat(cat(u16(hB), u16(40)), cat(u16(40), u16(2))), u16(300)),
                     cat(u16(0), u16(0)))),
              0);
    auto ub = hb->waitLe(evt::kLeConnUpdateComplete, 2 * kNsPerSec);
    auto ua = ha->waitLe(evt::kLeConnUpdateComplete, 2 * kNsPerSec);
    ASSERT_TRUE(ua && ub);
    for (auto *u : {&*ua, &*ub})
    {
        EXPECT_EQ(u->params[1], 0);
        EXPECT_EQ(le16(&u->params[4]), 40);
        EXPECT_EQ(le16(&u->params[6]), 2);
        EXPECT_EQ(le16(&u->params[8]), 300);
    }
    // The instant is the same event on both sides (the peripheral opens its
    // receive window a little before the anchor).
    EXPECT_LE(ua->t > ub->t ? ua->t - ub->t : ub->t - ua->t, 100 * kNsPerUs);
    std::vector<Time> starts;
    // Latency lets the peripheral skip events, not the central, so B's frames still come every 50
    // ms after the update.
    medium.setFrameObserver(
        [&](const radio::AirFrame &f)
        {
            if (f.accessAddress != radio::kAdvAccessAddress && f.sender == b->nodeId())
                starts.push_back(f.start);
        });
    run(500 * kNsPerMs);
    ASSERT_GE(starts.size(), 5u);
    for (std::size_t i = 1; i < starts.size(); i++)
        EXPECT_EQ(starts[i] - starts[i - 1], 50 * kNsPerMs);
}

TEST_F(SimLinkLayer, PeripheralAsksForParametersAndTheCentralHostDecides)
{
    connect(24, 100);
    // A, the peripheral, asks and B's host decides; the interval before is the 24 set by
    // connect().
    refusedThenNarrowed(*ha, hA, *hb, hB, 24);
}

// LL control opcodes, as on the air.
constexpr uint8_t kConnUpdateInd = 0x00;
constexpr uint8_t kUnknownRsp = 0x07;
constexpr uint8_t kConnParamReq = 0x0F;
constexpr uint8_t kConnParamRsp = 0x10;
constexpr uint8_t kRejectExtInd = 0x11;

// LL control opcodes each controller sends on the link, in order, each
// once (not again when it is retransmitted).
struct ControlOnAir
{
    // Opcodes in the order each controller sent them.
    std::vector<uint8_t> fromA, fromB;
    // -1 so the first frame from either side is never taken for a repeat.
    int lastSnA = -1, lastSnB = -1;
};

void watchControl(radio::Medium &medium, const Controller &a, const Controller &b,
                  ControlOnAir &seen)
{
    medium.setFrameObserver(
        [&seen, &a, &b](const radio::AirFrame &f)
        {
            if (f.accessAddress == radio::kAdvAccessAddress || f.pdu.size() < 2)
                return;
            const bool fromA = f.sender == a.nodeId();
            if (!fromA && f.sender != b.nodeId())
                return;
            // Header: LLID in bits 0-1 (3: control), SN in bit 3; the
            // length, then the opcode.
            int &lastSn = fromA ? seen.lastSnA : seen.lastSnB;
            // SN is bit 3 of the first header byte: header 0x0B has LLID 3 (control) and SN 1. A
            // frame whose SN equals the sender's previous one is a retransmission.
            const int sn = (f.pdu[0] >> 3) & 1;
            const bool again = sn == lastSn;
            // Updated for every frame, empty and data PDUs included, so a control PDU after data
            // is still judged against the right previous SN.
            lastSn = sn;
            if (again || f.pdu.size() < 3 || (f.pdu[0] & 0x03) != 0x03)
                return;
            (fromA ? seen.fromA : seen.fromB).push_back(f.pdu[2]);
        });
}

TEST_F(SimLinkLayer, CentralAsksThePeripheralsHostBeforeItUpdates)
{
    ControllerConfig ca, cb;
    ca.bdAddr = kAddrA;
    ca.seed = 11;
    cb.bdAddr = kAddrB;
    cb.seed = 22;
    // This makes the central use the parameters request procedure rather than sending an update
    // indication straight away.
    cb.centralParamRequest = true;
    build(ca, cb);
    connect(24, 100);
    ControlOnAir seen;
    watchControl(medium, *a, *b, seen);

    // The peripheral's host refuses: no update goes out. Asked again, it
    // narrows the range and the central updates to its answer.
    refusedThenNarrowed(*hb, hB, *ha, hA, 24);
    // B asks twice and then sends one update indication; A's first answer is a reject (the host's
    // refusal), its second the response carrying the narrowed range.
    EXPECT_EQ(seen.fromB, (std::vector<uint8_t>{kConnParamReq, kConnParamReq, kConnUpdateInd}));
    EXPECT_EQ(seen.fromA, (std::vector<uint8_t>{kRejectExtInd, kConnParamRsp}));
}

// The central asks, and the peripheral's side answers without its host.
struct AnsweredWithoutTheHostCase
{
    const char *name;
    bool peripheralHasProcedure; // else it answers LL_UNKNOWN_RSP
    std::vector<uint8_t> fromA;  // control PDUs of the peripheral
    std::vector<uint8_t> fromB;  // and of the central
};

class CentralParamRequestWithoutTheHost
    : public SimLinkLayer,
      public ::testing::WithParamInterface<AnsweredWithoutTheHostCase>
{
};

TEST_P(CentralParamRequestWithoutTheHost, TheLinkUpdatesAllTheSame)
{
    const AnsweredWithoutTheHostCase &tc = GetParam();
    ControllerConfig ca, cb;
    ca.bdAddr = kAddrA;
    ca.seed = 11;
    // Decides whether the peripheral's link layer knows the parameters request procedure.
    ca.connParamRequest = tc.peripheralHasProcedure;
    cb.bdAddr = kAddrB;
    cb.seed = 22;
    cb.centralParamRequest = true;
    build(ca, cb);
    // The peripheral's host masks the LE Remote Connection Parameter
    // Request event.
    ASSERT_EQ(st(*ha, op::kLeSetEventMask, hex("DFFF0F0000000000")), 0);
    connect(24, 100);
    ControlOnAir seen;
    watchControl(medium, *a, *b, seen);
    ASSERT_EQ(st(*hb, op::kLeConnUpdate, connUpdateParams(hB, 40, 40, 300)), 0);
    auto ub = hb->waitLe(evt::kLeConnUpdateComplete, 2 * kNsPerSec);
    auto ua = ha->waitLe(evt::kLeConnUpdateComplete, 2 * kNsPerSec);
    ASSERT_TRUE(ua && ub);
    EXPECT_EQ(ub->params[1], 0);
    EXPECT_EQ(le16(&ua->params[4]), 40);
    EXPECT_EQ(le16(&ub->params[4]), 40);
    // With the event masked, A's host never sees the request; its link layer answers on its own.
    EXPECT_EQ(ha->count(evt::kLeMeta, evt::kLeRemConnParamRequest), 0u);
    EXPECT_EQ(seen.fromA, tc.fromA);
    EXPECT_EQ(seen.fromB, tc.fromB);
}

// Both cases update to 40; they differ only in what A's controller sends back: a response to the
// request, or an unknown-response that makes B fall back to the update indication.
INSTANTIATE_TEST_SUITE_P(
    Peripherals, CentralParamRequestWithoutTheHost,
    ::testing::Values(AnsweredWithoutTheHostCase{"MaskedEventAnsweredByItsLinkLayer",
                                                 true,
                                                 {kConnParamRsp},
                                                 {kConnParamReq, kConnUpdateInd}},
                      AnsweredWithoutTheHostCase{"NoProcedureFallsBackToTheUpdateIndication",
                                                 false,
                                                 {kUnknownRsp},
                                                 {kConnParamReq, kConnUpdateInd}}),
    [](const ::testing::TestParamInfo<AnsweredWithoutTheHostCase> &i) { return i.param.name; });

TEST_F(SimLinkLayer, BothAskAtOnceAndTheCentralsRequestWins)
{
    ControllerConfig ca, cb;
    ca.bdAddr = kAddrA;
    ca.seed = 11;
    cb.bdAddr = kAddrB;
    cb.seed = 22;
    // Only the central uses the parameters request, so both controllers start the same procedure
    // at once.
    cb.centralParamRequest = true;
    build(ca, cb);
    connect(24, 100);
    ASSERT_EQ(st(*ha, op::kLeConnUpdate, connUpdateParams(hA, 16, 16, 200)), 0);
    ASSERT_EQ(st(*hb, op::kLeConnUpdate, connUpdateParams(hB, 32, 32, 200)), 0);
    // The peripheral's request is refused as a collision; the central's
    // reaches the peripheral's host, which accepts.
    auto lost = ha->waitLe(evt::kLeConnUpdateComplete, 2 * kNsPerSec);
    ASSERT_TRUE(lost.has_value());
    // A, the peripheral, loses the collision and its host hears the collision status.
    EXPECT_EQ(lost->params[1], status::kLlProcedureCollision);
    // B's host never sees A's request, which its controller refused.
    EXPECT_EQ(hb->count(evt::kLeMeta, evt::kLeRemConnParamRequest), 0u);
    auto r = ha->waitLe(evt::kLeRemConnParamRequest, kNsPerSec);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(le16(&r->params[3]), 32);
    auto rep = ha->cmd(op::kLeRemConnParamReply, connUpdateParams(hA, 32, 32, 200));
    ASSERT_TRUE(rep && rep->status == 0);
    auto ua = ha->waitLe(evt::kLeConnUpdateComplete, 2 * kNsPerSec);
    auto ub = hb->waitLe(evt::kLeConnUpdateComplete, 2 * kNsPerSec);
    ASSERT_TRUE(ua && ub);
    EXPECT_EQ(ua->params[1], 0);
    EXPECT_EQ(le16(&ua->params[4]), 32);
    EXPECT_EQ(le16(&ub->params[4]), 32);
}

TEST_F(SimLinkLayer, EncryptionWithMatchingKeysCarriesDataEncrypted)
{
    connect(8, 100);
    auto ltk = hex("00112233445566778899AABBCCDDEEFF");
    auto rand = hex("0102030405060708");
    // Layout: handle, 8-byte random number, 16-bit diversifier, 16-byte key.
    ASSERT_EQ(st(*hb, op::kLeStartEncryption, cat(cat(cat(u16(hB), rand), u16(0x1234)), ltk)), 0);
    auto req = ha->waitLe(evt::kLeLtkRequest, kNsPerSec);
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(le16(&req->params[1]), hA);
    // The LTK request carries the handle at bytes 1-2, the random number at 3-10 and the
    // diversifier at 11-12, as B sent them.
    EXPECT_EQ(std::vector<uint8_t>(req->params.begin() + 3, req->params.begin() + 11), rand);
    EXPECT_EQ(le16(&req->params[11]), 0x1234);
    auto rep = ha->cmd(op::kLeLtkReply, cat(u16(hA), ltk));
    ASSERT_TRUE(rep && rep->status == 0);
    auto ea = ha->waitEvent(evt::kEncryptionChange, -1, kNsPerSec);
    auto eb = hb->waitEvent(evt::kEncryptionChange, -1, kNsPerSec);
    ASSERT_TRUE(ea && eb);
    // Status, handle low and high byte, then 1 for encryption on.
    EXPECT_EQ(ea->params, (std::vector<uint8_t>{0, static_cast<uint8_t>(hA),
                                                static_cast<uint8_t>(hA >> 8), 1}));
    EXPECT_EQ(eb->params[0], 0);
    EXPECT_EQ(eb->params[3], 1);
    EXPECT_TRUE(a->encrypted(hA));
    EXPECT_TRUE(b->encrypted(hB));

    // Data now goes with a MIC, and the payload is not on the air in clear.
    auto secret = hex("DEADBEEFCAFEF00D5555");
    bool sawMic = false, sawClear = false;
    medium.setFrameObserver(
        [&](const radio::AirFrame &f)
        {
            if (f.accessAddress == radio::kAdvAccessAddress || f.pdu.size() <= 2)
                return;
            // The length byte counts the payload plus the 4-byte MIC, so 10 secret bytes give 14.
            if (f.pdu[1] == secret.size() + 4)
                sawMic = true;
            // The plaintext must appear nowhere in any PDU, header included.
            if (std::search(f.pdu.begin(), f.pdu.end(), secret.begin(), secret.end()) !=
                f.pdu.end())
                sawClear = true;
        });
    ASSERT_TRUE(hb->sendAcl(hB, secret));
    ASSERT_TRUE(ha->waitFor([&] { return received(*ha, hA) == secret; }, kNsPerSec));
    EXPECT_TRUE(sawMic);
    EXPECT_FALSE(sawClear);

    // Starting again refreshes the key.
    ASSERT_EQ(st(*hb, op::kLeStartEncryption, cat(cat(cat(u16(hB), rand), u16(0x1234)), ltk)), 0);
    ASSERT_TRUE(ha->waitLe(evt::kLeLtkRequest, kNsPerSec).has_value());
    ASSERT_EQ(ha->cmd(op::kLeLtkReply, cat(u16(hA), ltk))->status, 0);
    EXPECT_TRUE(ha->waitEvent(evt::kEncryptionKeyRefresh, -1, kNsPerSec).has_value());
    EXPECT_TRUE(hb->waitEvent(evt::kEncryptionKeyRefresh, -1, kNsPerSec).has_value());
    auto more = hex("0123456789");
    ASSERT_TRUE(ha->sendAcl(hA, more));
    EXPECT_TRUE(hb->waitFor([&] { return received(*hb, hB) == more; }, kNsPerSec));
}

TEST_F(SimLinkLayer, EncryptionStartedAtOnceHoldsBackTheOpeningExchanges)
{
    // The central encrypts right as the link opens, while the controllers'
    // own data length exchange (their hosts' suggested lengths) is still
    // under way: those PDUs wait until encryption has started instead of
    // crossing the key switch.
    for (HciHost *h : {ha.get(), hb.get()})
    {
        // 251 octets and 2120 µs, set on both hosts before connecting so each controller starts a
        // data length exchange as soon as the link opens.
        ASSERT_EQ(st(*h, op::kLeWriteDefaultDataLength, cat(u16(251), u16(2120))), 0);
    }
    connect(8, 100);
    auto ltk = hex("00112233445566778899AABBCCDDEEFF");
    ASSERT_EQ(st(*hb, op::kLeStartEncryption,
                 cat(cat(cat(u16(hB), hex("0102030405060708")), u16(0x1234)), ltk)),
              0);
    ASSERT_TRUE(ha->waitLe(evt::kLeLtkRequest, kNsPerSec).has_value());
    ASSERT_EQ(ha->cmd(op::kLeLtkReply, cat(u16(hA), ltk))->status, 0);
    auto ea = ha->waitEvent(evt::kEncryptionChange, -1, kNsPerSec);
    auto eb = hb->waitEvent(evt::kEncryptionChange, -1, kNsPerSec);
    ASSERT_TRUE(ea && eb);
    EXPECT_EQ(0, ea->params[0]);
    EXPECT_EQ(0, eb->params[0]);
    // The data length exchange still finishes, after encryption, and the link is not dropped.
    EXPECT_TRUE(ha->waitLe(evt::kLeDataLengthChange, kNsPerSec).has_value());
    EXPECT_TRUE(hb->waitLe(evt::kLeDataLengthChange, kNsPerSec).has_value());
    EXPECT_EQ(0u, ha->count(evt::kDisconnectionComplete));
    auto data = hex("AABBCC");
    ASSERT_TRUE(hb->sendAcl(hB, data));
    EXPECT_TRUE(ha->waitFor([&] { return received(*ha, hA) == data; }, kNsPerSec));
}

TEST_F(SimLinkLayer, EncryptionWithMismatchedKeysEndsTheLink)
{
    connect(8, 100);
    ASSERT_EQ(st(*hb, op::kLeStartEncryption,
                 cat(cat(cat(u16(hB), std::vector<uint8_t>(8, 1)), u16(7)),
                     std::vector<uint8_t>(16, 0x11))),
              0);
    ASSERT_TRUE(ha->waitLe(evt::kLeLtkRequest, kNsPerSec).has_value());
    // A's key differs from B's, so the first encrypted frames fail their MIC check.
    ASSERT_EQ(ha->cmd(op::kLeLtkReply, cat(u16(hA), std::vector<uint8_t>(16, 0x22)))->status, 0);
    // A, which detects the bad MIC, ends the link with that reason; B only stops hearing A and
    // times out after its 1 s supervision.
    EXPECT_EQ(disconnected(*ha, kNsPerSec), status::kMicFailure);
    EXPECT_EQ(disconnected(*hb, 2 * kNsPerSec), status::kConnectionTimeout);
    EXPECT_EQ(ha->count(evt::kEncryptionChange), 0u);
}

TEST_F(SimLinkLayer, MissingKeyRefusesEncryption)
{
    connect(8, 100);
    ASSERT_EQ(st(*hb, op::kLeStartEncryption,
                 cat(cat(cat(u16(hB), std::vector<uint8_t>(8, 1)), u16(7)),
                     std::vector<uint8_t>(16, 0x11))),
              0);
    ASSERT_TRUE(ha->waitLe(evt::kLeLtkRequest, kNsPerSec).has_value());
    // Negative reply: A's host has no key for this random number and diversifier.
    ASSERT_EQ(ha->cmd(op::kLeLtkNegReply, u16(hA))->status, 0);
    auto e = hb->waitEvent(evt::kEncryptionChange, -1, kNsPerSec);
    ASSERT_TRUE(e.has_value());
    // B's host hears the missing-key status with encryption off (byte 3 is 0).
    EXPECT_EQ(e->params[0], status::kPinOrKeyMissing);
    EXPECT_EQ(e->params[3], 0);
    // The link stays, unencrypted, and data flows again.
    auto data = hex("AABBCC");
    ASSERT_TRUE(hb->sendAcl(hB, data));
    EXPECT_TRUE(ha->waitFor([&] { return received(*ha, hA) == data; }, kNsPerSec));
}

TEST_F(SimLinkLayer, SilentPeerTimesOut)
{
    connect(24, 100); // 1 s supervision
    // Lets the link settle into regular events before A goes quiet.
    run(200 * kNsPerMs);
    Time quiet = clock.now();
    a->setRadioSilent(true);
    auto e = hb->waitEvent(evt::kDisconnectionComplete, -1, 3 * kNsPerSec);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->params[3], status::kConnectionTimeout);
    // 100 × 10 ms gives 1 s; the 100 ms of slack allows for the check falling at a connection
    // event.
    EXPECT_GE(e->t - quiet, 1000 * kNsPerMs);
    EXPECT_LE(e->t - quiet, 1100 * kNsPerMs);
    // A times out too, since B stops sending once the link is gone.
    EXPECT_EQ(disconnected(*ha, 2 * kNsPerSec), status::kConnectionTimeout);
    EXPECT_TRUE(b->connectionHandles().empty());
}

TEST_F(SimLinkLayer, DisconnectFromEitherSide)
{
    for (bool fromCentral : {true, false})
    {
        // Rebuilds both controllers and hosts so each direction starts from a fresh link.
        SetUp();
        connect(24, 100);
        HciHost &local = fromCentral ? *hb : *ha;
        HciHost &remote = fromCentral ? *ha : *hb;
        uint16_t h = fromCentral ? hB : hA;
        // The reason sent is Remote User Terminated; the local side reports Local Host Terminated,
        // while the remote side sees the reason that was sent.
        ASSERT_EQ(st(local, op::kDisconnect, cat(u16(h), {status::kRemoteUserTerminated})), 0);
        EXPECT_EQ(disconnected(local, kNsPerSec), status::kLocalHostTerminated);
        EXPECT_EQ(disconnected(remote, kNsPerSec), status::kRemoteUserTerminated);
        EXPECT_TRUE(a->connectionHandles().empty());
        EXPECT_TRUE(b->connectionHandles().empty());
        // An unknown handle and an invalid reason are refused.
        EXPECT_EQ(st(local, op::kDisconnect, cat(u16(h), {status::kRemoteUserTerminated})),
                  status::kUnknownConnection);
        // Reason 0x01 yields Invalid Parameters even though the handle is unknown too, so the
        // reason is checked before the handle.
        EXPECT_EQ(st(local, op::kDisconnect, cat(u16(h), {0x01})), status::kInvalidParams);
    }
}

TEST_F(SimLinkLayer, VersionFeaturesAndDataLengthExchange)
{
    ControllerConfig ca, cb;
    ca.bdAddr = kAddrA;
    ca.manufacturer = 0x0ABC;
    ca.lmpSubversion = 0x4321;
    // A accepts at most 100 payload octets, which later caps what B may send.
    ca.maxRxOctets = 100;
    cb.bdAddr = kAddrB;
    cb.privacy = false;
    build(ca, cb);
    connect(8, 100);
    ASSERT_EQ(st(*hb, op::kReadRemoteVersion, u16(hB)), 0);
    auto v = hb->waitEvent(evt::kReadRemoteVersionComplete, -1, kNsPerSec);
    ASSERT_TRUE(v.has_value());
    // Status, handle, version 9, then A's manufacturer and subversion, each little-endian.
    EXPECT_EQ(v->params,
              (std::vector<uint8_t>{0, static_cast<uint8_t>(hB), static_cast<uint8_t>(hB >> 8), 9,
                                    0xBC, 0x0A, 0x21, 0x43}));
    ASSERT_EQ(st(*ha, op::kLeReadRemoteFeatures, u16(hA)), 0);
    auto f = ha->waitLe(evt::kLeReadRemoteFeaturesComplete, kNsPerSec);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->params[1], 0);
    // Byte 4 is the first feature byte, after subevent, status and the two handle bytes.
    EXPECT_EQ(f->params[4] & 0x40, 0); // B has no privacy
    EXPECT_EQ(f->params[4] & 0x21, 0x21);

    ASSERT_EQ(hb->cmd(op::kLeSetDataLength, cat(cat(u16(hB), u16(251)), u16(2120)))->status, 0);
    auto db = hb->waitLe(evt::kLeDataLengthChange, kNsPerSec);
    auto da = ha->waitLe(evt::kLeDataLengthChange, kNsPerSec);
    ASSERT_TRUE(da && db);
    // Data Length Change carries max TX octets at byte 3 and max RX octets at byte 7; B asked for
    // 251 but may send only A's 100.
    EXPECT_EQ(le16(&db->params[3]), 100); // B sends at most what A takes
    EXPECT_EQ(le16(&da->params[7]), 100);
    // Longer fragments go out now.
    auto big = pattern(240, 3);
    std::size_t maxPdu = 0;
    medium.setFrameObserver(
        [&](const radio::AirFrame &fr)
        {
            if (fr.sender == b->nodeId() && fr.accessAddress != radio::kAdvAccessAddress)
                maxPdu = std::max(maxPdu, fr.pdu.size());
        });
    ASSERT_TRUE(hb->sendAcl(hB, big));
    ASSERT_TRUE(ha->waitFor([&] { return received(*ha, hA) == big; }, kNsPerSec));
    // Two header bytes plus 100 payload bytes; the 240-byte packet goes as 100, 100 and 40.
    EXPECT_EQ(maxPdu, 102u);
}

TEST_F(SimLinkLayer, InitiatorWhiteListAndCancel)
{
    // This entry does not match A.
    ASSERT_EQ(st(*hb, op::kLeAddWhiteList, {0, 1, 2, 3, 4, 5, 6}), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, 0)), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
    // Final argument 1 makes the initiator connect only to listed devices; the zero peer address
    // is then not used.
    ASSERT_EQ(st(*hb, op::kLeCreateConn, createConn(std::vector<uint8_t>(6, 0), 0, 24, 100, 1)), 0);
    EXPECT_FALSE(hb->waitLe(evt::kLeEnhancedConnComplete, 300 * kNsPerMs).has_value());
    // A second create-connection while one is pending is disallowed.
    EXPECT_EQ(st(*hb, op::kLeCreateConn, createConn(vec(kAddrA))), status::kCommandDisallowed);
    EXPECT_EQ(st(*hb, op::kLeCreateConnCancel), 0);
    // Cancelling ends the pending attempt with an Enhanced Connection Complete carrying the
    // unknown-connection status.
    auto c = hb->waitLe(evt::kLeEnhancedConnComplete, kNsPerSec);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->params[1], status::kUnknownConnection);
    // A second cancel with nothing pending is disallowed.
    EXPECT_EQ(st(*hb, op::kLeCreateConnCancel), status::kCommandDisallowed);
    // With A on the list the same filter connects.
    ASSERT_EQ(st(*hb, op::kLeAddWhiteList, cat({0}, vec(kAddrA))), 0);
    ASSERT_EQ(st(*hb, op::kLeCreateConn, createConn(std::vector<uint8_t>(6, 0), 0, 24, 100, 1)), 0);
    auto ok = hb->waitLe(evt::kLeEnhancedConnComplete, kNsPerSec);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->params[1], 0);
}

TEST_F(SimLinkLayer, ResolvablePrivateAddressesResolveThroughTheResolvingList)
{
    auto irkA = hex("ec0234a357c8ad05341010a60a397d9b");
    // A: its own IRK for B; B: A's IRK. Both with resolution on.
    ASSERT_EQ(st(*ha, op::kLeAddResolvingList,
                 cat(cat(cat({0}, vec(kAddrB)), std::vector<uint8_t>(16, 0)), irkA)),
              0);
    ASSERT_EQ(st(*hb, op::kLeAddResolvingList,
                 cat(cat(cat({0}, vec(kAddrA)), irkA), std::vector<uint8_t>(16, 0))),
              0);
    ASSERT_EQ(st(*ha, op::kLeSetAddrResEnable, {1}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetAddrResEnable, {1}), 0);
    // Own address type 2 with B as the peer, so A advertises from a resolvable private address
    // generated from its own IRK.
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, 0, 2, 0, vec(kAddrB))), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    auto r = hb->waitLe(evt::kLeAdvReport);
    ASSERT_TRUE(r.has_value());
    // B resolves the RPA and reports A's identity, with address type 2.
    EXPECT_EQ(r->params[3], 2); // public identity address
    EXPECT_EQ(std::vector<uint8_t>(r->params.begin() + 4, r->params.begin() + 10), vec(kAddrA));
    auto rpa = ha->cmd(op::kLeReadLocalRpa, cat({0}, vec(kAddrB)));
    ASSERT_TRUE(rpa && rpa->status == 0);
    // The address is little-endian, so ret[5] is its top byte; top bits 01 mark a resolvable
    // private address.
    EXPECT_EQ(rpa->ret[5] & 0xC0, 0x40);
    auto peerRpa = hb->cmd(op::kLeReadPeerRpa, cat({0}, vec(kAddrA)));
    ASSERT_TRUE(peerRpa && peerRpa->status == 0);
    // B's controller keeps the RPA it resolved for A, the same one A's controller reports as its
    // own.
    EXPECT_EQ(peerRpa->ret, rpa->ret);

    // Without the IRK the same advertiser is only an unknown random address.
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {0, 0}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetAddrResEnable, {0}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    auto r2 = hb->waitLe(evt::kLeAdvReport);
    ASSERT_TRUE(r2.has_value());
    // With resolution off the report carries address type 1 and the RPA itself.
    EXPECT_EQ(r2->params[3], 1);
    EXPECT_EQ(std::vector<uint8_t>(r2->params.begin() + 4, r2->params.begin() + 10), rpa->ret);

    // Connecting by identity: the enhanced event names identity and RPA.
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {0, 0}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetAddrResEnable, {1}), 0);
    // Address type 2 asks to connect by identity, which the controller matches through the
    // resolving list.
    ASSERT_EQ(st(*hb, op::kLeCreateConn, createConn(vec(kAddrA), 2)), 0);
    auto c = hb->waitLe(evt::kLeEnhancedConnComplete, kNsPerSec);
    ASSERT_TRUE(c.has_value());
    ConnInfo ci = parseEnhancedConn(*c);
    EXPECT_EQ(ci.status, 0);
    EXPECT_EQ(ci.peerType, 2);
    EXPECT_EQ(ci.peer, vec(kAddrA));
    // The central's event names A's identity and, separately, the RPA it actually connected to;
    // A's event shows the same RPA as its local one.
    EXPECT_EQ(ci.peerRpa, rpa->ret);
    auto ca = ha->waitLe(evt::kLeEnhancedConnComplete, kNsPerSec);
    ASSERT_TRUE(ca.has_value());
    EXPECT_EQ(parseEnhancedConn(*ca).localRpa, rpa->ret);
}

TEST_F(SimLinkLayer, DirectTestModeCountsPackets)
{
    ASSERT_EQ(st(*hb, op::kLeReceiverTest, {19}), 0);
    // Channel 19, 37-byte payload, payload type 0.
    ASSERT_EQ(st(*ha, op::kLeTransmitterTest, {19, 37, 0}), 0);
    std::vector<Time> starts;
    medium.setFrameObserver(
        [&](const radio::AirFrame &f)
        {
            if (f.accessAddress == radio::kTestAccessAddress)
                starts.push_back(f.start);
        });
    run(100 * kNsPerMs);
    // Another command during the test is refused.
    EXPECT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), status::kCommandDisallowed);
    auto endA = ha->cmd(op::kLeTestEnd);
    ASSERT_TRUE(endA.has_value());
    // Test End on the transmitter returns a packet count of 0.
    EXPECT_EQ(endA->ret, (std::vector<uint8_t>{0, 0}));
    // Lets the last frame already on the air reach B before B's test ends.
    run(10 * kNsPerMs);
    auto endB = hb->cmd(op::kLeTestEnd);
    ASSERT_TRUE(endB.has_value());
    uint16_t count = le16(endB->ret.data());
    EXPECT_EQ(count, a->stats().dtmPacketsSent);
    // 100 ms at one packet every 625 µs is 160 packets; 155 leaves room for the start and end.
    EXPECT_GE(count, 155);
    for (std::size_t i = 1; i < starts.size(); i++)
        EXPECT_EQ(starts[i] - starts[i - 1], 625 * kNsPerUs);

    // On another channel the receiver hears nothing.
    ASSERT_EQ(st(*hb, op::kLeReceiverTest, {20}), 0);
    // Channel 19, 255-byte payload, payload type 7, while B listens on 20.
    ASSERT_EQ(st(*ha, op::kLeTransmitterTest, {19, 255, 7}), 0);
    run(50 * kNsPerMs);
    ASSERT_EQ(ha->cmd(op::kLeTestEnd)->status, 0);
    EXPECT_EQ(hb->cmd(op::kLeTestEnd)->ret, (std::vector<uint8_t>{0, 0}));
    // Test end without a test is refused.
    EXPECT_EQ(hb->cmd(op::kLeTestEnd)->status, status::kCommandDisallowed);
}

// An HCI Reset that comes while an active scanner waits for a scan response
// leaves nothing of that wait behind.
TEST_F(SimLinkLayer, ResetWhileAwaitingAScanResponseLeavesScanningWorking)
{
    ASSERT_EQ(st(*ha, op::kLeSetAdvParams, advParams(0x20, 0)), 0);
    ASSERT_EQ(st(*ha, op::kLeSetScanRspData, advData({2, 1, 6})), 0);
    ASSERT_EQ(st(*ha, op::kLeSetAdvEnable, {1}), 0);

    // The report of an ADV_IND reaches the host while the scanner's request
    // for the scan response is about to go out: reset right then.
    bool reset = false;
    // Runs as each event arrives, so the reset goes out inside the same step that delivered the
    // first ADV_IND report.
    hb->onEvent = [&](const HciHost::Event &e)
    {
        if (!reset && e.code == evt::kLeMeta && e.params[0] == evt::kLeAdvReport &&
            e.params[2] == 0)
        {
            reset = true;
            // send() only queues the command; waiting for its reply from inside the event callback
            // is left to the test.
            hb->send(op::kReset, {});
        }
    };
    ASSERT_EQ(st(*hb, op::kLeSetScanParams, {1, 0x10, 0, 0x10, 0, 0, 0}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    ASSERT_TRUE(hb->waitFor([&] { return reset; }, kNsPerSec));
    hb->onEvent = nullptr;
    // The Command Complete of that reset.
    ASSERT_TRUE(hb->waitEvent(evt::kCommandComplete).has_value());
    EXPECT_FALSE(b->scanning());

    // The reset cleared the host setup, so the masks and buffer size are set again before
    // scanning.
    init(*hb);
    ASSERT_EQ(st(*hb, op::kLeSetScanParams, {1, 0x10, 0, 0x10, 0, 0, 0}), 0);
    ASSERT_EQ(st(*hb, op::kLeSetScanEnable, {1, 0}), 0);
    std::size_t before = hb->count(evt::kLeMeta, evt::kLeAdvReport);
    // Duplicate filtering is off, so more than one new report shows scanning keeps going after the
    // reset.
    EXPECT_TRUE(hb->waitFor([&] { return hb->count(evt::kLeMeta, evt::kLeAdvReport) > before + 1; },
                            kNsPerSec));
}

} // namespace
