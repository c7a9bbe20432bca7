// Buffer pools, messages and message queues. Builds for the host and for the
// emulated Cortex-M4F, where pointers are half as wide: the figures and the
// pool each request lands in must be the same on both.
#include <gtest/gtest.h>

#include <cstring>

#include "mv_util_stdio.h"
#include "wsf_test_support.hpp"

using namespace wsftest;

namespace
{

wsfBufPoolDesc_t voicePools[6] = {{16, 8}, {32, 4}, {64, 6}, {128, 2}, {256, 2}, {520, 4}};
wsfBufPoolDesc_t onceMore280[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 9}};

alignas(8) uint8_t arena[4096];

class WsfBuf : public ::testing::Test
{
  protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }
};

bool inside(const void *p, const uint8_t *mem, uint32_t len, uint32_t bytes)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto m = reinterpret_cast<uintptr_t>(mem);
    return a >= m && a + bytes <= m + len;
}

} // namespace

TEST_F(WsfBuf, InitReportsTheBytesTheTableNeeds)
{
    static wsfBufPoolDesc_t len10[] = {{10, 3}};
    static wsfBufPoolDesc_t len0[] = {{0, 2}};
    static wsfBufPoolDesc_t len1[] = {{1, 1}};
    static wsfBufPoolDesc_t len8[] = {{8, 1}};
    static wsfBufPoolDesc_t len9[] = {{9, 1}};
    static wsfBufPoolDesc_t huge[] = {{0xFFF8, 255}};
    struct Case
    {
        wsfBufPoolDesc_t *desc;
        uint8_t pools;
        uint16_t memLen;
        uint16_t figure;
    };
    static const Case cases[] = {
        {standardPools, 4, 2944, 2928}, // every image but the voice one
        {voicePools, 6, 3616, 3560},    // the voice image
        {onceMore280, 4, 2944, 3208},   // one more 280-byte buffer: 264 short
        {len10, 1, 100, 12 + 3 * 16},
        {len0, 1, 100, 12 + 2 * 8},
        {len1, 1, 100, 12 + 8},
        {len8, 1, 100, 12 + 8},
        {len9, 1, 100, 12 + 16},
        {huge, 1, 100, 0xFFFF}, // saturates instead of wrapping to a small figure
        {standardPools, 0, 100, 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.figure, WsfBufInit(c.memLen, arena, c.pools, c.desc))
            << "table of " << c.desc[0].len;
    }
}

TEST_F(WsfBuf, ShortfallFigureGivesTheBringUpMessage)
{
    const uint16_t need = WsfBufInit(kStandardMemLen, arena, 4, onceMore280);
    ASSERT_GT(need, kStandardMemLen);
    char text[64];
    mv_util_stdio_snprintf(text, sizeof(text), "Memory pool is too small by %d\r\n",
                           need - kStandardMemLen);
    EXPECT_STREQ("Memory pool is too small by 264\r\n", text);
}

TEST_F(WsfBuf, FirstPoolInTableOrderThatHoldsTheLengthAndHasOneFree)
{
    initStandardPools();
    struct Case
    {
        uint16_t len;
        unsigned count; // buffers available to requests of this length
    };
    static const Case cases[] = {
        {0, 26},  {1, 26}, {16, 26}, {17, 18}, {32, 18},    {33, 14},
        {64, 14}, {65, 8}, {280, 8}, {281, 0}, {0xFFFF, 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.count, countBufs(c.len)) << "len " << c.len;
    }

    // Requests spill into the next pool only once theirs is empty.
    void *small[8];
    for (void *&p : small)
    {
        p = WsfBufAlloc(16);
    }
    EXPECT_EQ(18u, countBufs(1));
    void *spill = WsfBufAlloc(1);
    ASSERT_NE(nullptr, spill);
    EXPECT_EQ(3u, countBufs(32) - countBufs(33)); // it came from the 32-byte pool
    WsfBufFree(spill);
    for (void *p : small)
    {
        WsfBufFree(p);
    }
    EXPECT_EQ(26u, countBufs(1));
}

TEST_F(WsfBuf, BuffersAreDisjointAlignedAndInsideTheMemory)
{
    std::memset(arena, 0xA5, sizeof(arena));
    ASSERT_EQ(2928, WsfBufInit(kStandardMemLen, arena, 4, standardPools));
    struct Taken
    {
        uint8_t *p;
        uint16_t len;
    };
    static Taken taken[26];
    unsigned n = 0;
    for (const wsfBufPoolDesc_t &pool : standardPools)
    {
        for (unsigned i = 0; i < pool.num; i++)
        {
            auto *p = static_cast<uint8_t *>(WsfBufAlloc(pool.len));
            ASSERT_NE(nullptr, p) << pool.len;
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % alignof(void *)) << pool.len;
            taken[n++] = Taken{p, pool.len};
            std::memset(p, static_cast<int>(n), pool.len);
        }
    }
    EXPECT_EQ(nullptr, WsfBufAlloc(1));
    for (unsigned i = 0; i < n; i++)
    {
        const Taken &t = taken[i];
        EXPECT_TRUE(inside(t.p, arena, kStandardMemLen, t.len)) << i;
        for (unsigned b = 0; b < t.len; b++)
        {
            ASSERT_EQ(static_cast<uint8_t>(i + 1), t.p[b]) << "buffer " << i << " byte " << b;
        }
    }
    for (unsigned i = 0; i < n; i++)
    {
        WsfBufFree(taken[i].p);
    }
    EXPECT_EQ(26u, countBufs(1));
}

TEST_F(WsfBuf, PoolsThatDoNotFitAreNotCreatedAndNothingLandsBeyondTheMemory)
{
    struct Case
    {
        wsfBufPoolDesc_t *desc;
        uint8_t pools;
        uint16_t memLen;
        unsigned count1;  // buffers for 1-byte requests
        unsigned count65; // buffers for 65-byte requests
    };
    static wsfBufPoolDesc_t gap[] = {{16, 2}, {1000, 4}, {32, 2}};
    static const Case cases[] = {
        {onceMore280, 4, 2944, 18, 0}, // the 280-byte pool needs 2520 of the 2256 left
        {standardPools, 4, 2927, 18, 0},
        {standardPools, 4, 2928, 26, 8},
        {gap, 3, 200, 4, 0},          // a later pool still fits after one that did not
        {standardPools, 4, 40, 0, 0}, // not even the pool records fit
    };
    for (const Case &c : cases)
    {
        WsfBufResetState(); // the arena is the test's again, not the pools'
        std::memset(arena, 0xA5, sizeof(arena));
        WsfBufInit(c.memLen, arena, c.pools, c.desc);
        EXPECT_EQ(c.count1, countBufs(1)) << "memory " << c.memLen;
        EXPECT_EQ(c.count65, countBufs(65)) << "memory " << c.memLen;

        // Fill every buffer completely, then check the bytes past the memory.
        void *taken[32];
        unsigned n = 0;
        for (uint8_t i = 0; i < c.pools; i++)
        {
            while (n < 32 && (taken[n] = WsfBufAlloc(c.desc[i].len)) != nullptr)
            {
                EXPECT_TRUE(inside(taken[n], arena, c.memLen, c.desc[i].len))
                    << "memory " << c.memLen;
                std::memset(taken[n], 0, c.desc[i].len);
                n++;
            }
        }
        for (uint32_t b = c.memLen; b < sizeof(arena); b++)
        {
            ASSERT_EQ(0xA5, arena[b]) << "memory " << c.memLen << " byte " << b;
        }
        for (unsigned i = 0; i < n; i++)
        {
            WsfBufFree(taken[i]);
        }
        EXPECT_EQ(c.count1, countBufs(1)) << "memory " << c.memLen;
    }
}

#if defined(SDK_ASAN)
// Under AddressSanitizer a buffer reaches as far as its caller asked, not as
// far as its pool's length: a read past the request, or into a freed
// buffer, is reported like a heap block's.
TEST_F(WsfBuf, ReadsPastTheRequestOrAfterTheFreeAreReported)
{
    WsfBufInit(sizeof(arena), arena, 4, standardPools);
    auto *p = static_cast<volatile uint8_t *>(WsfBufAlloc(10)); // from the 16-byte pool
    ASSERT_NE(nullptr, p);
    p[0] = 1;
    p[9] = 2;
    EXPECT_EQ(3, p[0] + p[9]);
    EXPECT_DEATH((void)p[10], "AddressSanitizer");
    EXPECT_DEATH((void)p[15], "AddressSanitizer");
    WsfBufFree(const_cast<uint8_t *>(p));
    EXPECT_DEATH((void)p[8], "AddressSanitizer");
    // Taken again for the whole pool length, all of it is the caller's.
    auto *q = static_cast<volatile uint8_t *>(WsfBufAlloc(16));
    ASSERT_EQ(p, q);
    q[15] = 3;
    EXPECT_EQ(3, q[15]);
}
#endif

TEST_F(WsfBuf, FreeIgnoresWhatIsNotAPoolBuffer)
{
    initStandardPools();
    uint8_t *p = static_cast<uint8_t *>(WsfBufAlloc(16));
    ASSERT_NE(nullptr, p);
    uint8_t local[16];

    WsfBufFree(nullptr);
    WsfBufFree(local);
    WsfBufFree(p + 1);
    EXPECT_EQ(7u, countBufs(16) - countBufs(17));

    WsfBufFree(p);
    WsfBufFree(p); // a second free of the same buffer never adds a ninth
    EXPECT_EQ(8u, countBufs(16) - countBufs(17));
}

// Every allocation that finds no buffer is reported, with the length asked
// for and the handler that asked (none outside the dispatcher); one that
// finds a buffer is not.
TEST_F(WsfBuf, DiagnosticsReportEachFailedAllocationWithItsHandlerAndLength)
{
    // The reports, in a fixed table (the test runs on the target too).
    static WsfBufDiag_t seen[4];
    static size_t reports;
    reports = 0;
    WsfBufDiagRegister(
        [](WsfBufDiag_t *pInfo)
        {
            if (reports < 4)
            {
                seen[reports] = *pInfo;
            }
            reports++;
        });
    initStandardPools();
    void *fits = WsfBufAlloc(280);
    ASSERT_NE(nullptr, fits);
    EXPECT_EQ(0u, reports);
    EXPECT_EQ(nullptr, WsfBufAlloc(1000));
    ASSERT_EQ(1u, reports);
    EXPECT_EQ(WSF_BUF_ALLOC_FAILED, seen[0].type);
    EXPECT_EQ(1000u, seen[0].param.alloc.len);
    EXPECT_EQ(WSF_INVALID_TASK_ID, seen[0].param.alloc.taskId);

    WsfOsSetNextHandler([](wsfEventMask_t, wsfMsgHdr_t *) {});
    const wsfHandlerId_t asker =
        WsfOsSetNextHandler([](wsfEventMask_t, wsfMsgHdr_t *) { WsfBufAlloc(281); });
    WsfSetEvent(asker, 1);
    wsfOsDispatcher();
    ASSERT_EQ(2u, reports);
    EXPECT_EQ(281u, seen[1].param.alloc.len);
    EXPECT_EQ(asker, seen[1].param.alloc.taskId);
    EXPECT_EQ(WSF_INVALID_TASK_ID, WsfOsActiveHandlerId()) << "only while the handler runs";

    WsfBufDiagRegister(nullptr);
    EXPECT_EQ(nullptr, WsfBufAlloc(1000));
    EXPECT_EQ(2u, reports);
    WsfBufFree(fits);
}

TEST_F(WsfBuf, NothingIsAllocatedBeforeInit)
{
    EXPECT_EQ(nullptr, WsfBufAlloc(1));
    EXPECT_EQ(nullptr, WsfMsgAlloc(1));
}

TEST_F(WsfBuf, MessagesTakeEightHiddenBytesOnEveryBuild)
{
    initStandardPools();
    struct Case
    {
        uint16_t len;
        unsigned count;
    };
    static const Case cases[] = {
        {0, 26}, {8, 26}, {9, 18}, {24, 18}, {25, 14}, {56, 14}, {57, 8}, {272, 8}, {273, 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.count, countMsgs(c.len)) << "len " << c.len;
    }

    struct DataCase
    {
        uint16_t len;
        uint8_t tailroom;
        bool fits;
    };
    static const DataCase dataCases[] = {
        {260, 12, true}, {260, 13, false}, {8, 0, true},
        {0, 255, true},  {17, 255, true},  {18, 255, false},
    };
    for (const DataCase &c : dataCases)
    {
        void *p = WsfMsgDataAlloc(c.len, c.tailroom);
        EXPECT_EQ(c.fits, p != nullptr) << c.len << "+" << c.tailroom;
        WsfMsgFree(p);
    }
}

TEST_F(WsfBuf, MessageLengthsNearTheLimitFailInsteadOfWrapping)
{
    initStandardPools();
    // len + 8 hidden bytes would wrap to a few bytes in 16 bits.
    EXPECT_EQ(nullptr, WsfMsgAlloc(0xFFFF));
    EXPECT_EQ(nullptr, WsfMsgAlloc(0xFFF8));
    EXPECT_EQ(nullptr, WsfMsgDataAlloc(0xFFF0, 0x10));
    EXPECT_EQ(nullptr, WsfMsgDataAlloc(0xFFFF, 0xFF));
    EXPECT_EQ(26u, countBufs(1));
}

TEST_F(WsfBuf, MessageQueuesAreFirstInFirstOut)
{
    initStandardPools();
    wsfQueue_t q = {nullptr, nullptr};
    EXPECT_TRUE(WsfQueueEmpty(&q));

    // Messages from different pools, so the queue links run both ways
    // through the memory; each body is filled completely.
    static const uint16_t lens[] = {200, 8, 40, 8, 20};
    void *msgs[5];
    for (unsigned i = 0; i < 5; i++)
    {
        msgs[i] = WsfMsgAlloc(lens[i]);
        ASSERT_NE(nullptr, msgs[i]);
        std::memset(msgs[i], 0xEE, lens[i]);
        WsfMsgEnq(&q, static_cast<wsfHandlerId_t>(i + 3), msgs[i]);
        EXPECT_FALSE(WsfQueueEmpty(&q));
    }

    wsfHandlerId_t id = 0xAA;
    EXPECT_EQ(msgs[0], WsfMsgDeq(&q, &id));
    EXPECT_EQ(3, id);
    EXPECT_EQ(msgs[1], WsfMsgDeq(&q, &id));
    EXPECT_EQ(4, id);

    // Interleaved: a message queued now comes after those already waiting.
    WsfMsgEnq(&q, 9, msgs[0]);
    static const unsigned order[] = {2, 3, 4, 0};
    static const wsfHandlerId_t ids[] = {5, 6, 7, 9};
    for (unsigned i = 0; i < 4; i++)
    {
        EXPECT_EQ(msgs[order[i]], WsfMsgDeq(&q, &id)) << i;
        EXPECT_EQ(ids[i], id) << i;
    }
    EXPECT_TRUE(WsfQueueEmpty(&q));
    EXPECT_EQ(nullptr, WsfMsgDeq(&q, &id));
    EXPECT_EQ(nullptr, q.pTail);

    // The id is optional; a single message empties the queue again.
    WsfMsgEnq(&q, 1, msgs[1]);
    EXPECT_EQ(msgs[1], WsfMsgDeq(&q, nullptr));
    EXPECT_TRUE(WsfQueueEmpty(&q));

    for (void *m : msgs)
    {
        WsfMsgFree(m);
    }
    WsfMsgFree(nullptr);
    EXPECT_EQ(26u, countBufs(1));
}
