/*
 * The host stack's security test image (a test image, not a product image)
 * for the virtual orvane2_blue_evb: the stack bring-up of the
 * central-and-peripheral images with SMP and the security service, and an
 * application that pairs, bonds, encrypts with its stored keys and uses
 * privacy as its configuration says, answering every security question the
 * stack asks, and prints every event it receives (one trace line each).
 *
 *   reset -> a P-256 key (DmSecGenerateEccKeyReq, DmSecSetEccKey); with
 *            out-of-band pairing, the local out-of-band values (published)
 *   peripheral: connectable advertising, again after every close (from a
 *            resolvable private address once bonded, with device privacy)
 *   central: scanning until the peer (its address, or a private address
 *            its stored IRK resolves) advertises, then connecting; at open
 *            encryption with a stored key, else pairing
 *   done once `links` links have closed
 */
#ifndef STACK_SEC_IMAGE_H
#define STACK_SEC_IMAGE_H

#include <stdbool.h>
#include <stdint.h>

#include "smp_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    bool central;
    uint8_t peerAddrType; /* central: the peer to connect to */
    uint8_t peerAddr[6];
    smpCfg_t smp;
    uint8_t auth; /* SMP_AUTH_... of requests and responses */
    uint8_t iKeyDist;
    uint8_t rKeyDist;
    /* At open without a stored key: central DmSecPairReq, peripheral
     * DmSecSlaveReq. */
    bool pairOnConnect;
    /* Central, at open with the peer's stored LTK: DmSecEncryptReq. */
    bool encryptWithKey;
    /* Central: closes the link once it is paired or encrypted. */
    bool closeWhenSecure;
    uint32_t passkey; /* shown or entered when asked */
    int8_t compare;   /* numeric comparison: 1 confirm, 0 reject, -1 no answer */
    bool answerLtk;   /* LTK requests answered from the bond (else refused) */
    /* Secure Connections out of band: this device's values go out through
     * oobPublish when made; the peer's come from oobFetch (false: none). */
    bool oob;
    void (*oobPublish)(const uint8_t *pConfirm, const uint8_t *pRandom);
    bool (*oobFetch)(uint8_t *pConfirm, uint8_t *pRandom);
    /* Peripheral: device privacy (s) on advertising after a bonding link. */
    uint16_t privacyInterval;
    /* Central: a bonded peer goes into the resolving list (address
     * resolution on), its private address is resolved with its IRK, and it
     * is switched to device privacy when its link closes. */
    bool usePrivacy;
    uint8_t localIrk[16];
    uint8_t links; /* done after this many link closes */
} stack_sec_config_t;

/* The default: peripheral, no input no output, bonding with every key,
 * LTK requests answered, one link. */
void stack_sec_default_config(stack_sec_config_t *pCfg);

/* Runs the image with pCfg (copied) until done; returns then. */
void stack_sec_main(const stack_sec_config_t *pCfg);
bool stack_sec_done(void);

#ifdef __cplusplus
}
#endif

#endif /* STACK_SEC_IMAGE_H */
