// Buffer pools.
//
// Layout of the image's memory: the buffers of each pool that fits, from the
// start, and the pool records (WSF_BUF_POOL_OVERHEAD bytes each) at the end.
// Records hold offsets, not pointers, so they are the same 12 bytes on the
// target and on the 64-bit host, and the figure WsfBufInit() reports is the
// space the table really takes on both. A free buffer holds the offset of the
// next free one in its first word.
//
// Under AddressSanitizer (the host build, SDK_ASAN) a buffer is addressable
// only up to the length its caller asked for: the rest of the pool buffer,
// and a free buffer past its link, are poisoned, so a read or write past
// what was allocated is reported as it would be for a heap block.

#include "wsf_buf.h"

#include <cstring>

#include "wsf_cs.h"
#include "wsf_os.h"

#if defined(SDK_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace
{

// The link word at the start of a free buffer.
constexpr uint32_t kLinkBytes = 4;

void poison(const uint8_t *p, uint32_t n)
{
#if defined(SDK_ASAN)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void unpoison(const uint8_t *p, uint32_t n)
{
#if defined(SDK_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

struct PoolRec
{
    uint16_t len; // buffer length, rounded
    uint8_t num;  // buffers created (0: the pool did not fit)
    uint8_t numFree;
    uint32_t start;   // offset of the first buffer
    uint32_t freeOff; // offset + 1 of the first free buffer, 0 when none
};
static_assert(sizeof(PoolRec) == WSF_BUF_POOL_OVERHEAD,
              "pool record is part of the reported figure");

// Buffers start on a pointer boundary, so records a caller lays over a buffer
// (messages with pointers in them) are aligned on the host as on the target.
constexpr uintptr_t kBufStartAlign = alignof(void *) > 4 ? alignof(void *) : 4;

uint8_t *bufMem;
uint32_t bufMemLen; // of the memory given to WsfBufInit
PoolRec *pools;
uint8_t numPools;
WsfBufDiagCback_t diagCback;

uint32_t loadLink(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void storeLink(uint8_t *p, uint32_t v)
{
    std::memcpy(p, &v, sizeof(v));
}

} // namespace

uint16_t WsfBufInit(uint16_t bufMemLen_, uint8_t *pBufMem, uint8_t numPools_,
                    wsfBufPoolDesc_t *pDesc)
{
    WsfCsEnter();
    unpoison(bufMem, bufMemLen);
    bufMem = nullptr;
    bufMemLen = 0;
    pools = nullptr;
    numPools = 0;
    WsfCsExit();

    if (pDesc == nullptr)
    {
        return 0;
    }

    const uint32_t need = WsfBufTableBytes(pDesc, numPools_);
    const uint16_t figure = need > 0xFFFFu ? uint16_t(0xFFFFu) : static_cast<uint16_t>(need);

    const uint32_t recBytes = WSF_BUF_POOL_OVERHEAD * numPools_;
    if (pBufMem == nullptr || numPools_ == 0 || recBytes > bufMemLen_)
    {
        return figure;
    }

    const uintptr_t base = reinterpret_cast<uintptr_t>(pBufMem);
    const uintptr_t recAt = (base + bufMemLen_ - recBytes) & ~uintptr_t(3);
    if (recAt < base)
    {
        return figure;
    }
    PoolRec *rec = reinterpret_cast<PoolRec *>(recAt);

    // A pool that does not fit is not created (its record says so); a later
    // pool may still fit in what is left.
    uintptr_t at = (base + kBufStartAlign - 1u) & ~(kBufStartAlign - 1u);
    for (unsigned i = 0; i < numPools_; i++)
    {
        const uint32_t len = WsfBufRoundedLen(pDesc[i].len);
        const uint32_t bytes = len * pDesc[i].num;
        PoolRec r{};
        r.len = len > 0xFFFFu ? uint16_t(0xFFFFu) : static_cast<uint16_t>(len);
        if (len <= 0xFFFFu && at <= recAt && bytes <= recAt - at)
        {
            r.num = pDesc[i].num;
            r.numFree = r.num;
            r.start = static_cast<uint32_t>(at - base);
            r.freeOff = r.num != 0 ? r.start + 1u : 0u;
            for (unsigned b = 0; b < r.num; b++)
            {
                uint32_t off = r.start + b * len;
                storeLink(pBufMem + off, b + 1u < r.num ? off + len + 1u : 0u);
                poison(pBufMem + off + kLinkBytes, len - kLinkBytes);
            }
            at += bytes;
        }
        rec[i] = r;
    }

    WsfCsEnter();
    bufMem = pBufMem;
    bufMemLen = bufMemLen_;
    pools = rec;
    numPools = numPools_;
    WsfCsExit();
    return figure;
}

void WsfBufResetState(void)
{
    unpoison(bufMem, bufMemLen);
    bufMemLen = 0;
    bufMem = nullptr;
    pools = nullptr;
    numPools = 0;
    diagCback = nullptr;
}

void *WsfBufAlloc(uint16_t len)
{
    void *p = nullptr;
    WsfCsEnter();
    for (unsigned i = 0; i < numPools; i++)
    {
        PoolRec &r = pools[i];
        if (r.len >= len && r.freeOff != 0)
        {
            uint8_t *buf = bufMem + (r.freeOff - 1u);
            r.freeOff = loadLink(buf);
            r.numFree--;
            unpoison(buf, len);
            poison(buf + len, r.len - len);
            p = buf;
            break;
        }
    }
    const WsfBufDiagCback_t cback = diagCback;
    WsfCsExit();
    if (p == nullptr && cback != nullptr)
    {
        WsfBufDiag_t info{};
        info.type = WSF_BUF_ALLOC_FAILED;
        info.param.alloc.taskId = WsfOsActiveHandlerId();
        info.param.alloc.len = len;
        cback(&info);
    }
    return p;
}

void WsfBufFree(void *pBuf)
{
    if (pBuf == nullptr)
    {
        return;
    }
    WsfCsEnter();
    const uintptr_t base = reinterpret_cast<uintptr_t>(bufMem);
    const uintptr_t addr = reinterpret_cast<uintptr_t>(pBuf);
    for (unsigned i = 0; bufMem != nullptr && addr >= base && i < numPools; i++)
    {
        PoolRec &r = pools[i];
        const uintptr_t off = addr - base;
        if (r.num == 0 || off < r.start || off >= r.start + uint32_t(r.len) * r.num)
        {
            continue;
        }
        // Only the start of one of this pool's buffers, and never more
        // buffers back than the pool has.
        if ((off - r.start) % r.len == 0 && r.numFree < r.num)
        {
            unpoison(bufMem + off, kLinkBytes);
            poison(bufMem + off + kLinkBytes, r.len - kLinkBytes);
            storeLink(bufMem + off, r.freeOff);
            r.freeOff = static_cast<uint32_t>(off) + 1u;
            r.numFree++;
        }
        break;
    }
    WsfCsExit();
}

void WsfBufDiagRegister(WsfBufDiagCback_t callback)
{
    diagCback = callback;
}
