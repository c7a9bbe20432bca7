// Byte ring queue: all-or-nothing adds and gets, wrap-around, commit and
// discard.
#include <array>
#include <vector>

#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

// Every test shares a 10-byte store. expectState checks the write index, read index and byte count
// together, so a partial update shows.
class QueueTest : public Orvane3Test
{
  protected:
    void expectState(uint32_t write, uint32_t read, uint32_t length)
    {
        EXPECT_EQ(q.ui32WriteIndex, write);
        EXPECT_EQ(q.ui32ReadIndex, read);
        EXPECT_EQ(q.ui32Length, length);
    }

    std::array<uint8_t, 10> storage{};
    mv_hal_queue_t q{};
};

TEST_F(QueueTest, InitRecordsTheStorage)
{
    // Nonzero indices are set first, so the test proves that init zeroes them. The capacity is 10
    // bytes and the item size is 4 bytes.
    q = {7, 8, 9, 0, 0, nullptr};
    mv_hal_queue_init(&q, storage.data(), 4, 10);
    expectState(0, 0, 0);
    EXPECT_EQ(q.ui32Capacity, 10u);
    EXPECT_EQ(q.ui32ItemSize, 4u);
    EXPECT_EQ(q.pui8Data, storage.data());
}

TEST_F(QueueTest, AddsAndGetsAreAllOrNothingAndWrap)
{
    mv_hal_queue_init(&q, storage.data(), 4, 10);
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t b[4] = {9, 10, 11, 12};
    uint8_t out[12] = {};

    // Counts are in items: 2 items of 4 bytes are 8 bytes, which moves the write index to 8.
    ASSERT_TRUE(mv_hal_queue_item_add(&q, a, 2));
    expectState(8, 0, 8);
    EXPECT_FALSE(mv_hal_queue_item_add(&q, b, 1)); // 2 bytes free, 4 needed
    expectState(8, 0, 8);
    EXPECT_FALSE(mv_hal_queue_item_get(&q, out, 3)); // 8 held, 12 asked
    expectState(8, 0, 8);
    EXPECT_EQ(out[0], 0u);

    // The get returns the 8 bytes in order. The indices are not rewound when the queue empties:
    // both stay at 8.
    ASSERT_TRUE(mv_hal_queue_item_get(&q, out, 2));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(a, a + 8));
    expectState(8, 8, 0);

    // Two more items run over the end of the storage and back to its start.
    const uint8_t c[8] = {21, 22, 23, 24, 25, 26, 27, 28};
    // 8 bytes written from index 8 of a 10-byte store fill 8..9 and then 0..5, so the write index
    // becomes (8 + 8) mod 10 = 6.
    ASSERT_TRUE(mv_hal_queue_item_add(&q, c, 2));
    expectState(6, 8, 8);
    EXPECT_EQ(storage[8], 21u);
    EXPECT_EQ(storage[9], 22u);
    EXPECT_EQ(storage[0], 23u);
    EXPECT_EQ(storage[5], 28u);
    ASSERT_TRUE(mv_hal_queue_item_get(&q, out, 2));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(c, c + 8));
    expectState(6, 6, 0);
}

TEST_F(QueueTest, NullSourceCommitsAndNullDestinationDiscards)
{
    // Item size 3, so each add or get of one item moves 3 bytes.
    mv_hal_queue_init(&q, storage.data(), 3, 10);
    ASSERT_TRUE(mv_hal_queue_item_add(&q, "abc", 1));
    // The producer wrote the next item in place; the add only commits it.
    storage[3] = 'x';
    storage[4] = 'y';
    storage[5] = 'z';
    ASSERT_TRUE(mv_hal_queue_item_add(&q, nullptr, 1));
    // The commit moved the write index from 3 to 6 without copying anything.
    expectState(6, 0, 6);
    EXPECT_EQ(storage[3], 'x'); // not overwritten

    // A null destination moves the read index past one item without copying it.
    ASSERT_TRUE(mv_hal_queue_item_get(&q, nullptr, 1)); // "abc" dropped
    expectState(6, 3, 3);
    char out[3] = {};
    ASSERT_TRUE(mv_hal_queue_item_get(&q, out, 1));
    EXPECT_EQ(std::string(out, 3), "xyz");

    // The queue is empty with 10 bytes free, so 4 items of 3 bytes (12) are refused and a get
    // finds nothing. Both indices stay at 6.
    EXPECT_FALSE(mv_hal_queue_item_add(&q, nullptr, 4)); // 12 > 10 free
    EXPECT_FALSE(mv_hal_queue_item_get(&q, nullptr, 1));
    expectState(6, 6, 0);
}

TEST_F(QueueTest, CountsThatWouldWrapTheByteLengthAreRefused)
{
    mv_hal_queue_init(&q, storage.data(), 4, 10);
    const uint8_t src[4] = {1, 2, 3, 4};
    // 0x40000001 items of 4 bytes is 4 bytes in 32-bit arithmetic.
    EXPECT_FALSE(mv_hal_queue_item_add(&q, src, 0x40000001u));
    expectState(0, 0, 0);
    ASSERT_TRUE(mv_hal_queue_item_add(&q, src, 1));
    uint8_t out[4] = {};
    // The same count on a get would wrap to the 4 bytes held, and it is still refused.
    EXPECT_FALSE(mv_hal_queue_item_get(&q, out, 0x40000001u));
    expectState(4, 0, 4);
}

TEST_F(QueueTest, HoldsEightBleWriteEntries)
{
    // The buffer is static to keep 2080 bytes off the stack. 8 × 260 = 2080 fills the capacity
    // exactly, so a ninth add fails, and the first get returns item 0.
    static std::array<uint8_t, 2080> buffers{};
    mv_hal_queue_init(&q, buffers.data(), 260, buffers.size());
    std::array<uint8_t, 260> entry{};
    for (unsigned i = 0; i < 8; i++)
    {
        entry[0] = static_cast<uint8_t>(i);
        ASSERT_TRUE(mv_hal_queue_item_add(&q, entry.data(), 1)) << i;
    }
    EXPECT_FALSE(mv_hal_queue_item_add(&q, entry.data(), 1));
    ASSERT_TRUE(mv_hal_queue_item_get(&q, entry.data(), 1));
    EXPECT_EQ(entry[0], 0u);
}

TEST_F(QueueTest, EachCallKeepsTheCallersInterruptMask)
{
    mv_hal_queue_init(&q, storage.data(), 1, 10);
    // Each call runs with PRIMASK 0 and again with 1, and must leave the mask as it found it.
    for (uint32_t mask : {0u, 1u})
    {
        board.cpu().setPrimask(mask);
        mv_hal_queue_item_add(&q, "a", 1);
        EXPECT_EQ(board.cpu().primask(), mask);
        mv_hal_queue_item_get(&q, nullptr, 1);
        EXPECT_EQ(board.cpu().primask(), mask);
    }
    board.cpu().setPrimask(0);
}

} // namespace
