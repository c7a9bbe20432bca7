/*
 * The voice service of the voice remote, handles 0x0800 to 0x0805: the
 * 16-bit service UUID 0xFE03 (in its 128-bit base-UUID form), an RX
 * characteristic the phone writes its accessory-protocol frames to, and a
 * TX characteristic whose notifications carry everything the accessory
 * sends.
 *
 * Voice and the assistant's control messages cross the air only on an
 * encrypted link: a write to RX or to TX's client characteristic
 * configuration on an unencrypted link is answered with the stack's
 * insufficient-encryption error, on which a phone pairs and tries again.
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_MVVOLE_H
#define SVC_MVVOLE_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MVVOLE_START_HDL 0x0800
#define MVVOLE_RX_CH_HDL 0x0801
#define MVVOLE_RX_HDL 0x0802 /* RX value: the phone's frames */
#define MVVOLE_TX_CH_HDL 0x0803
#define MVVOLE_TX_HDL 0x0804 /* TX value: notified frames */
#define MVVOLE_TX_CH_CCC_HDL 0x0805
#define MVVOLE_END_HDL 0x0805

/* Longest write the RX value takes. */
#define MVVOLE_RX_MAX_LEN 512

/* The 16-bit service UUID, also the accessory protocol's identifier. */
#define MVVOLE_SVC_UUID16 0xFE03

    /* The service UUID in its 128-bit base-UUID form, and the RX and TX
     * characteristics' UUIDs, little-endian. */
    extern const uint8_t svcVolesUuid[ATT_128_UUID_LEN];
    extern const uint8_t svcRxUuid[ATT_128_UUID_LEN];
    extern const uint8_t svcTxUuid[ATT_128_UUID_LEN];

    /* Adds the group to the attribute server, or takes it away. */
    void SvcVolesAddGroup(void);
    void SvcVolesRemoveGroup(void);

    /* The group's read and write callbacks (null: none); call before
     * SvcVolesAddGroup. Writes to the RX value go to writeCback. */
    void SvcVolesCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback);

    /* The service as at power-on (test fixture). */
    void SvcVolesResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_MVVOLE_H */
