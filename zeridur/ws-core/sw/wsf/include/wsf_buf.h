/*
 * Buffer pools: fixed-size buffers carved at bring-up out of one memory area
 * the image provides. Callable from interrupt handlers.
 */
#ifndef WSF_BUF_H
#define WSF_BUF_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of pool bookkeeping per pool, counted in WsfBufInit()'s figure. */
#define WSF_BUF_POOL_OVERHEAD 12u
/* Buffer lengths are rounded up to this and are at least this long. */
#define WSF_BUF_ALIGN 8u

/* One pool: buffer length and count. Tables are in ascending length. */
typedef struct
{
    uint16_t len;
    uint8_t num;
} wsfBufPoolDesc_t;

/* Allocation-failure report of the diagnostics callback. */
#define WSF_BUF_ALLOC_FAILED 0x01

typedef struct
{
    uint8_t taskId;
    uint16_t len;
} WsfBufDiagAllocFail_t;

typedef struct
{
    union
    {
        WsfBufDiagAllocFail_t alloc;
    } param;
    uint8_t type;
} WsfBufDiag_t;

typedef void (*WsfBufDiagCback_t)(WsfBufDiag_t *pInfo);

/*
 * Creates the pools in pBufMem and returns the bytes the whole table needs:
 * WSF_BUF_POOL_OVERHEAD per pool plus every buffer, each length rounded up to
 * a multiple of WSF_BUF_ALIGN (at least WSF_BUF_ALIGN). A figure above
 * bufMemLen is a shortfall; the pools that do not fit are then not created,
 * and nothing is ever placed beyond bufMemLen. The figure saturates at
 * 0xFFFF. Calling it again discards every pool.
 */
uint16_t WsfBufInit(uint16_t bufMemLen, uint8_t *pBufMem, uint8_t numPools, wsfBufPoolDesc_t *pDesc);

/* No pools and no diagnostics callback, as at reset (for host programs that
 * run the firmware many times in one process). */
void WsfBufResetState(void);

/* A buffer from the first pool, in table order, whose buffers hold len bytes
 * and that has one free; NULL otherwise. */
void *WsfBufAlloc(uint16_t len);

/* Returns a buffer to its pool; pointers that are not a pool buffer are
 * ignored. */
void WsfBufFree(void *pBuf);

/* The diagnostics callback (NULL: none): every WsfBufAlloc() that finds no
 * free buffer reports WSF_BUF_ALLOC_FAILED with the length asked for and, as
 * its task, the id of the handler running (WsfOsActiveHandlerId()), before it
 * returns NULL. The callback runs where the allocation did, outside the
 * critical section. */
void WsfBufDiagRegister(WsfBufDiagCback_t callback);

#ifdef __cplusplus
}

/* A buffer length as the pools lay it out: at least WSF_BUF_ALIGN, rounded up
 * to a multiple of it. */
constexpr uint32_t WsfBufRoundedLen(uint16_t len)
{
    const uint32_t l = len < WSF_BUF_ALIGN ? WSF_BUF_ALIGN : len;
    return (l + WSF_BUF_ALIGN - 1u) & ~(WSF_BUF_ALIGN - 1u);
}

/* The bytes a pool table needs, as WsfBufInit() counts them (before it
 * saturates the figure); usable at build time, so that images can assert
 * that their pools fit. */
constexpr uint32_t WsfBufTableBytes(const wsfBufPoolDesc_t *pDesc, unsigned numPools)
{
    uint32_t need = WSF_BUF_POOL_OVERHEAD * numPools;
    for (unsigned i = 0; i < numPools; i++)
    {
        need += WsfBufRoundedLen(pDesc[i].len) * pDesc[i].num;
    }
    return need;
}
#endif

#endif /* WSF_BUF_H */
