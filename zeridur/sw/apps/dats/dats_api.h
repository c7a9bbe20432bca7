/*
 * The data server: a peripheral that serves the proprietary data service
 * (svc_wp.h, the data characteristic at 0x202 with its CCC at 0x203) and
 * answers every write of the data characteristic with five notifications of
 * its 50-byte test text, once the peer has enabled them. It pairs with LE
 * Secure Connections (out-of-band when its security configuration asks for
 * it) and traces the pool's allocation failures.
 *
 * Entry points, in the order an image calls them: DatsHandlerInit from the
 * stack bring-up with the id of DatsHandler's slot, DatsStart once the
 * stack is up (it resets the device; everything else follows from there).
 *
 * Build setting: the local identity resolving key of the applications
 * (APP_LOCAL_IRK, shared with the tag).
 */
#ifndef DATS_API_H
#define DATS_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_buf.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The test text notified: 49 characters and the terminating zero byte. */
#define DATS_TEST_DATA_LEN 50

    /* Stores the handler id, installs the configuration records and
     * initialises the peripheral role and the local IRK. */
    void DatsHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void DatsHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Registers the callbacks and the services, then resets the device. */
    void DatsStart(void);

    /* The data service's write callback: the value is traced as text, and
     * five notifications of the test text follow on the same link when the
     * peer has enabled them. Always accepted. */
    uint8_t datsWpWriteCback(dmConnId_t connId, uint16_t handle, uint8_t operation,
                             uint16_t offset, uint16_t len, uint8_t *pValue, attsAttr_t *pAttr);

    /* The pool's diagnostics: an allocation failure is traced with its task
     * and length. */
    void datsWsfBufDiagnostics(WsfBufDiag_t *pInfo);

    /* The out-of-band block (NULL before the first calculation result). */
    const dmSecLescOobCfg_t *DatsOobCfg(void);

    /* The data server as at power-on (test fixture); the out-of-band block
     * is forgotten, not freed (the pools are reset with it). */
    void DatsResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* DATS_API_H */
