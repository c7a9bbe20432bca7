/*
 * Stack bring-up of the images: one routine, driven by the image's row.
 *
 * Every image brings the stack up the same way and in the same order, once,
 * after the radio controller has booted and before the application starts:
 * the scheduler's timer service (the shell's scheduler_timer_init() first),
 * the buffer pools, the security services, then the scheduler handlers of
 * HCI, the device manager, L2CAP (images with a peripheral role), ATT, SMP
 * and the application framework, each initialised with the id it was given
 * right after it is registered, and the maximum received ACL length 251.
 * What differs per image is a row: its role group, its pools, whether a
 * pool shortfall is reported, and the handlers that follow the framework's
 * AppHandler (the application's, then the image's own). Registration order
 * fixes every handler id: 0 HCI, 1 device manager, then L2CAP when
 * registered, ATT, SMP, the framework and the row's handlers.
 */
#ifndef ZERIDUR_STACK_H
#define ZERIDUR_STACK_H

#include <stdint.h>

#include "wsf_buf.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Role groups: which device-manager, L2CAP and SMP parts are initialised. */
#define ZERIDUR_GROUP_PERIPHERAL 0u
#define ZERIDUR_GROUP_PERIPHERAL_SCANNING 1u
#define ZERIDUR_GROUP_CENTRAL 2u
#define ZERIDUR_GROUP_CENTRAL_PERIPHERAL 3u

/* The pool table most images use: 16 x 8, 32 x 4, 64 x 6, 280 x 8, which
 * needs 2928 of its 2944 bytes. */
/* clang-format off */
#define ZERIDUR_DEFAULT_POOLS {{16, 8}, {32, 4}, {64, 6}, {280, 8}}
/* clang-format on */
#define ZERIDUR_DEFAULT_POOL_COUNT 4u
#define ZERIDUR_DEFAULT_POOL_MEMORY 2944u
/* A row's pool fields for the default table, as designated initializers
 * (between .group and .poolCheck). */
#define ZERIDUR_DEFAULT_POOL_ROW                                                                   \
    .pMem = g_pui32BufMem, .memLen = ZERIDUR_DEFAULT_POOL_MEMORY, .pPools = g_psPoolDescriptors,   \
    .numPools = ZERIDUR_DEFAULT_POOL_COUNT

    /* One handler after AppHandler: registered, then its initialiser called
     * with the id (when there is one), then the id stored (when pId is set). */
    typedef struct
    {
        wsfEventHandler_t handler;
        void (*init)(wsfHandlerId_t handlerId);
        wsfHandlerId_t *pId;
    } zeridur_handler_t;

    /* An image's row. */
    typedef struct
    {
        uint8_t group; /* ZERIDUR_GROUP_... */
        /* The pool memory (memLen bytes) and the pool table. */
        uint32_t *pMem;
        uint16_t memLen;
        wsfBufPoolDesc_t *pPools;
        uint8_t numPools;
        /* TRUE: a table needing more than memLen is reported with "Memory pool
         * is too small by %d\r\n" and bring-up goes on. Images without the
         * check static_assert at build time that their pools fit
         * (zeridur_pool_bytes()). */
        bool_t poolCheck;
        /* In id order, right after AppHandler. */
        const zeridur_handler_t *pHandlers;
        uint8_t numHandlers;
    } zeridur_stack_row_t;

    /* The default pool table and its memory. */
    extern wsfBufPoolDesc_t g_psPoolDescriptors[ZERIDUR_DEFAULT_POOL_COUNT];
    extern uint32_t g_pui32BufMem[ZERIDUR_DEFAULT_POOL_MEMORY / 4u];

    /* The whole bring-up for the image's row. The shell's
     * scheduler_timer_init() is its first step. Registering more handlers than
     * the scheduler's nine slots is a programming error of the row: the
     * handlers beyond them are not registered and their ids stay unset. */
    void zeridur_stack_init(const zeridur_stack_row_t *pRow);

#ifdef __cplusplus
}

/* The bytes WsfBufInit() reports for a pool table, at build time: images
 * without the pool check assert with it that their pools fit. */
template <unsigned N> constexpr uint32_t zeridur_pool_bytes(const wsfBufPoolDesc_t (&pools)[N])
{
    return WsfBufTableBytes(pools, N);
}
#endif

#endif /* ZERIDUR_STACK_H */
