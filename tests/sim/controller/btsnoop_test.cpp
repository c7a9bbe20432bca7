// btsnoop log writer and H4 stream reassembly.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "sim/controller/btsnoop.hpp"
#include "sim/controller/h4_stream.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"
#include "test_bytes.hpp"

using namespace sim;
using namespace sim::controller;

namespace
{

using testsupport::getBe32;
// Joins two big-endian 32-bit reads into one 64-bit value, high half first. For example, bytes 00
// 00 00 01 00 00 00 02 give 0x0000000100000002. It is used for the 8-byte record timestamps.
uint64_t be64(const std::vector<uint8_t> &b, std::size_t o)
{
    return (uint64_t{getBe32(b, o)} << 32) | getBe32(b, o + 4);
}

// Reads the whole file as raw bytes. An empty or unopenable file gives an empty vector, which the
// size assertions that follow then catch.
std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string tempPath(const char *name)
{
    // The process id in the name keeps test binaries that run at the same time from writing to the
    // same file.
    return std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(::getpid()) +
           ".btsnoop";
}

TEST(SimBtsnoop, HeaderAndRecordLayout)
{
    std::string path = tempPath("layout");
    {
        BtsnoopWriter w;
        ASSERT_TRUE(w.open(path));
        uint8_t cmd[] = {0x03, 0x0C, 0x00};
        uint8_t evt[] = {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
        uint8_t acl[] = {0x01, 0x20, 0x01, 0x00, 0xAA};
        // Arguments are time in ns, H4 packet type, received flag, then the packet without its
        // indicator byte.
        w.record(0, 1, false, cmd, sizeof cmd);
        w.record(1500 * kNsPerUs, 4, true, evt, sizeof evt);
        w.record(2 * kNsPerSec, 2, true, acl, sizeof acl);
        EXPECT_EQ(w.records(), 3u);
    }
    auto b = readFile(path);
    // The 16-byte file header is an 8-byte magic string, then version 1, then datalink type 1002
    // (H4), both as big-endian 32-bit values.
    ASSERT_GE(b.size(), 16u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), std::string("btsnoop\0", 8));
    EXPECT_EQ(getBe32(b, 8), 1u);
    EXPECT_EQ(getBe32(b, 12), 1002u);
    struct Rec
    {
        uint32_t len, flags;
        uint64_t ts;
        uint8_t type;
    };
    std::vector<Rec> recs;
    std::size_t o = 16;
    // Each record has a 24-byte header: original length, included length, flags, drops, then a
    // 64-bit timestamp. The first data byte (offset 24) is the H4 indicator. The loop stops once a
    // full header no longer fits.
    while (o + 24 <= b.size())
    {
        Rec r{getBe32(b, o), getBe32(b, o + 8), be64(b, o + 16), b[o + 24]};
        EXPECT_EQ(getBe32(b, o + 4), r.len);
        recs.push_back(r);
        o += 24 + r.len;
    }
    // Landing exactly on the end proves no trailing partial record and that every length field
    // matched its data.
    EXPECT_EQ(o, b.size());
    ASSERT_EQ(recs.size(), 3u);
    // 4 = the 3 command bytes plus the indicator byte the writer prepends.
    EXPECT_EQ(recs[0].len, 4u);
    EXPECT_EQ(recs[0].flags, 2u); // sent command
    EXPECT_EQ(recs[1].flags, 3u); // received event
    EXPECT_EQ(recs[2].flags, 1u); // received data
    EXPECT_EQ(recs[0].type, 1);
    EXPECT_EQ(recs[2].type, 2);
    // Timestamps are written in microseconds: 1500 µs given as ns reads back as 1500, and 2 s as
    // 2,000,000.
    EXPECT_EQ(recs[1].ts - recs[0].ts, 1500u);
    EXPECT_EQ(recs[2].ts - recs[0].ts, 2000000u);
    std::remove(path.c_str());
}

TEST(SimBtsnoop, ControllerLogsBothDirections)
{
    std::string path = tempPath("ctrl");
    Clock clock;
    radio::Medium medium(clock);
    Controller ctrl(medium, {});
    HciHost host(ctrl);
    BtsnoopWriter w;
    ASSERT_TRUE(w.open(path));
    ctrl.setSnoop(&w);
    ASSERT_TRUE(host.cmd(op::kReset).has_value());
    ASSERT_TRUE(host.cmd(op::kLeRand).has_value());
    // Two commands, each logged once as sent and once as its received Command Complete.
    EXPECT_EQ(w.records(), 4u);
    w.close();
    auto b = readFile(path);
    // First record: the Reset command as sent, with its indicator.
    ASSERT_GE(b.size(), 16u + 24 + 4);
    // Offset 40 = 16-byte file header + 24-byte record header. The bytes are indicator 1, opcode
    // 0x0C03 little-endian, and parameter length 0.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 40, b.begin() + 44),
              (std::vector<uint8_t>{1, 0x03, 0x0C, 0}));
    std::remove(path.c_str());
}

TEST(SimH4Stream, PacketsSplitAnywhereComeOutWhole)
{
    std::vector<uint8_t> stream = {0x01, 0x03, 0x0C, 0x00,                      // Reset
                                   0x02, 0x01, 0x20, 0x03, 0x00, 0xA, 0xB, 0xC, // ACL, 3 bytes
                                   0x01, 0x18, 0x20, 0x00};                     // LE Rand
    // Splits at every boundary, including 0 and the full size, so one feed is empty each time. A
    // fresh stream and list per cut keep the runs independent.
    for (std::size_t cut = 0; cut <= stream.size(); cut++)
    {
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> got;
        H4Stream s([&](uint8_t t, const std::vector<uint8_t> &p) { got.emplace_back(t, p); });
        s.feed(stream.data(), cut);
        s.feed(stream.data() + cut, stream.size() - cut);
        ASSERT_EQ(got.size(), 3u) << cut;
        EXPECT_EQ(got[0].first, 1);
        EXPECT_EQ(got[0].second, (std::vector<uint8_t>{0x03, 0x0C, 0x00}));
        EXPECT_EQ(got[1].first, 2);
        EXPECT_EQ(got[1].second, (std::vector<uint8_t>{0x01, 0x20, 0x03, 0x00, 0xA, 0xB, 0xC}));
        EXPECT_EQ(got[2].second, (std::vector<uint8_t>{0x18, 0x20, 0x00}));
        // No partial packet may be left buffered after the last byte.
        EXPECT_TRUE(s.idle());
    }
}

TEST(SimH4Stream, UnknownIndicatorsAreSkipped)
{
    std::vector<std::vector<uint8_t>> got;
    H4Stream s([&](uint8_t, const std::vector<uint8_t> &p) { got.push_back(p); });
    // 0x00 and 0x77 are not packet indicators, so both are dropped one byte at a time before the
    // Reset is assembled.
    std::vector<uint8_t> bytes = {0x00, 0x77, 0x01, 0x03, 0x0C, 0x00};
    s.feed(bytes.data(), bytes.size());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(s.droppedBytes(), 2u);
}

} // namespace
