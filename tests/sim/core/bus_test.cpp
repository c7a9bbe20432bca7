/*
 * Checks that sim::Bus hands each access in a mapped range to its model as an offset from the
 * range base, treats unmapped addresses as zero-initialised little-endian storage with an optional
 * access log, returns an unmapped range to that storage, and aborts on overlapping maps. The last
 * two tests go through the hw_ seam calls, which reach the bus of the board just constructed and
 * advance its clock by accessCostNs per access.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/board.hpp"
#include "sim/bus.hpp"

namespace
{

// Records accesses as the model sees them.
class RecordingModel final : public sim::Model
{
  public:
    struct Access
    {
        bool write;
        uint32_t offset;
        uint32_t value;
        unsigned size;
    };
    const char *name() const override { return "recorder"; }
    // Returns a value carrying the offset, so a test can tell which offset a read reached.
    uint32_t read(uint32_t offset, unsigned size) override
    {
        log.push_back({false, offset, 0, size});
        return 0xA5000000u | offset;
    }
    void write(uint32_t offset, uint32_t value, unsigned size) override { log.push_back({true, offset, value, size}); }
    std::vector<Access> log;
};

} // namespace

TEST(Bus, RoutesMappedRangesWithOffsetsAndSizes)
{
    sim::Bus bus;
    RecordingModel a, b;
    bus.map(0x40000000, 0x100, a);
    bus.map(0x40000100, 0x100, b);

    EXPECT_EQ(bus.read(0x40000010, 4), 0xA5000010u);
    bus.write(0x400001FF, 0x7F, 1);
    // Each range runs from base up to base plus size, exclusive: 0x400000FF is a's last byte and
    // 0x40000200 lies past b.
    EXPECT_EQ(bus.modelAt(0x400000FF), &a);
    EXPECT_EQ(bus.modelAt(0x40000100), &b);
    EXPECT_EQ(bus.modelAt(0x40000200), nullptr);
    EXPECT_EQ(bus.modelAt(0x3FFFFFFF), nullptr);

    ASSERT_EQ(a.log.size(), 1u);
    EXPECT_FALSE(a.log[0].write);
    EXPECT_EQ(a.log[0].offset, 0x10u);
    ASSERT_EQ(b.log.size(), 1u);
    EXPECT_TRUE(b.log[0].write);
    EXPECT_EQ(b.log[0].offset, 0xFFu);
    EXPECT_EQ(b.log[0].value, 0x7Fu);
    EXPECT_EQ(b.log[0].size, 1u);
}

TEST(Bus, UnmappedAddressesAreLittleEndianStorageStartingAtZero)
{
    sim::Bus bus;
    bus.setLogUnmapped(true);
    EXPECT_EQ(bus.read(0x10001000, 4), 0u);
    bus.write(0x10001000, 0x11223344, 4);
    EXPECT_EQ(bus.read(0x10001000, 1), 0x44u);
    EXPECT_EQ(bus.read(0x10001002, 2), 0x1122u);
    bus.write(0x10001001, 0xAB, 1);
    // The byte write at +1 replaces only 0x33 in 0x11223344.
    EXPECT_EQ(bus.read(0x10001000, 4), 0x1122AB44u);
    // All six accesses above are logged; entry 1 is the four-byte write.
    EXPECT_EQ(bus.unmappedLog().size(), 6u);
    EXPECT_TRUE(bus.unmappedLog()[1].write);
}

TEST(Bus, UnmappingReturnsTheRangeToStorage)
{
    sim::Bus bus;
    RecordingModel a;
    bus.map(0x50000000, 0x10, a);
    bus.unmap(a);
    bus.write(0x50000000, 5, 4);
    EXPECT_EQ(bus.read(0x50000000, 4), 5u);
    EXPECT_TRUE(a.log.empty());
}

TEST(BusDeathTest, OverlappingMapsAbort)
{
    sim::Bus bus;
    RecordingModel a, b;
    bus.map(0x40000000, 0x100, a);
    // 0x400000F0 falls inside a's range, which ends at 0x400000FF.
    EXPECT_DEATH(bus.map(0x400000F0, 0x100, b), "overlaps");
}

TEST(Bus, SeamAccessesReachTheBoardBusAndCostVirtualTime)
{
    sim::BoardConfig cfg;
    cfg.accessCostNs = 25;
    sim::Board board(cfg);
    RecordingModel m;
    board.bus().map(0x40010000, 0x100, m);
    hw_write16(0x40010004, 0xBEEF);
    EXPECT_EQ(hw_read8(0x40010001), 0x01u); // 0xA5000001 as a byte
    hw_modify32(0x40010008, 0xF0, 0x0F);    // read then write
    // write16, read8, then modify32's read and write make four accesses at 25 ns each, 100 ns in
    // total.
    ASSERT_EQ(m.log.size(), 4u);
    EXPECT_EQ(m.log[0].size, 2u);
    // The written value is the read value with 0xF0 cleared and 0x0F set, 0xA500000F.
    EXPECT_EQ(m.log[3].value, (0xA5000008u & ~0xF0u) | 0x0Fu);
    EXPECT_EQ(board.clock().now(), 4u * 25u);
}

TEST(Bus, StoreFromRamWritesThenReadsBackThroughTheBus)
{
    sim::Board board;
    RecordingModel m;
    board.bus().map(0x40004000, 0x100, m);
    // Returns what the read-back gave, the model's 0xA5000034, not the stored 0x1234.
    EXPECT_EQ(hw_store32_from_ram(0x40004034, 0x1234), 0xA5000034u);
    ASSERT_EQ(m.log.size(), 2u);
    EXPECT_TRUE(m.log[0].write);
    EXPECT_EQ(m.log[0].value, 0x1234u);
    EXPECT_FALSE(m.log[1].write);
}
