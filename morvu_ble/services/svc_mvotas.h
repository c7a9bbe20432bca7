/*
 * The MVOTA service: the update client writes commands and image data to
 * Rx; the update server notifies one reply per command on Tx.
 *
 * Rx writes and Tx notification set-up need an encrypted link: an update
 * is taken only from a peer the device trusts (the application also starts
 * the server only for a bonded peer).
 */
#ifndef SVC_MVOTAS_H
#define SVC_MVOTAS_H

#include "att_api.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* UUID suffixes (vendor base, svc_mv_uuid.h). */
#define MVOTA_SVC_UUID_SUFFIX 0x1001u
#define MVOTA_RX_UUID_SUFFIX 0x0001u
#define MVOTA_TX_UUID_SUFFIX 0x0002u

/* Handles. */
#define MVOTAS_START_HDL 0x0300u
#define MVOTA_SVC_HDL MVOTAS_START_HDL
#define MVOTAS_RX_CH_HDL 0x0301u
#define MVOTAS_RX_HDL 0x0302u
#define MVOTAS_TX_CH_HDL 0x0303u
#define MVOTAS_TX_HDL 0x0304u
#define MVOTAS_TX_CH_CCC_HDL 0x0305u
#define MVOTAS_END_HDL MVOTAS_TX_CH_CCC_HDL
/* The first handle after the group. */
#define MVOTAS_MAX_HDL 0x0306u

/* Longest Rx write. */
#define MVOTAS_RX_MAX_LEN 512u

    /* Adds the group to the attribute server. */
    void SvcMvotasAddGroup(void);

    /* Takes the group away. */
    void SvcMvotasRemoveGroup(void);

    /* Sets the group's callbacks (Rx writes go to writeCback). */
    void SvcMvotasCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback);

    /* Power-on state of the group record and its values. */
    void SvcMvotasResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_MVOTAS_H */
