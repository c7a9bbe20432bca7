/*
 * Security service of the host stack: random numbers, AES-128 and AES-CMAC
 * computed by the controller (HCI LE Encrypt), and the P-256 key pair and
 * LE Secure Connections shared secret, which stay in the controller.
 *
 * Byte order. Keys in the ECC records (secEccKey_t, the shared secret) are
 * most significant byte first. SecAes and SecCmac take and give byte
 * strings as FIPS-197 and RFC 4493 write them: byte 0 is the first byte of
 * the block (the most significant one in the Core specification's
 * notation). HCI and SMP carry all of these least significant byte first;
 * the security service turns them round where it talks to the controller.
 *
 * Results of the asynchronous calls come to the requester's handler as a
 * message with the param and event it gave; header status 0 is success,
 * anything else a failure with no result. A request that waits for the
 * controller when the controller is reset (HciResetCmd) is dropped: no
 * message follows.
 */
#ifndef SEC_API_H
#define SEC_API_H

#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a P-256 coordinate, private key or shared secret. */
#define SEC_ECC_KEY_LEN 32

/* Bytes of an AES block, key and CMAC. */
#define SEC_BLOCK_LEN 16

/* A P-256 key pair (or only the public part). */
typedef struct
{
    uint8_t pubKey_x[SEC_ECC_KEY_LEN];
    uint8_t pubKey_y[SEC_ECC_KEY_LEN];
    uint8_t privKey[SEC_ECC_KEY_LEN];
} secEccKey_t;

typedef struct
{
    uint8_t secret[SEC_ECC_KEY_LEN];
} secEccSharedSec_t;

/* Result message of an ECC request: header param and event as the requester
 * gave them, status 0 on success. */
typedef struct
{
    wsfMsgHdr_t hdr;
    union
    {
        secEccKey_t key;
        secEccSharedSec_t sharedSecret;
    } data;
} secEccMsg_t;

/* Result message of SecAes and SecCmac: the ciphertext or the MAC. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t result[SEC_BLOCK_LEN];
} secCalcMsg_t;

typedef secCalcMsg_t secAes_t;
typedef secCalcMsg_t secCmacMsg_t;

/* ---- Set-up, once at stack bring-up, before the HCI handler's ---- */

/* Registers the security service with the HCI layer (secCback). */
void SecInit(void);
/* AES-128, AES-CMAC and P-256 services; each enables its part. */
void SecAesInit(void);
void SecCmacInit(void);
void SecEccInit(void);

/* ---- Random numbers ---- */

/*
 * Fills pRand with randLen random bytes, at once. The generator is a
 * CTR_DRBG (AES-256) seeded from the four LE Rand results every controller
 * reset brings and reseeded from each later batch. FALSE (and zeros) only
 * before the first reset has brought its random numbers.
 */
bool_t SecRand(uint8_t *pRand, uint8_t randLen);

/* ---- AES-128 and AES-CMAC over the controller ---- */

/*
 * Encrypts one block: pPlaintext (16 bytes) under pKey (16 bytes). A
 * secAes_t with the ciphertext follows to handlerId. FALSE when no buffer
 * was free (nothing follows).
 */
bool_t SecAes(const uint8_t *pKey, const uint8_t *pPlaintext, wsfHandlerId_t handlerId,
              uint16_t param, uint8_t event);

/*
 * AES-CMAC (RFC 4493) of textLen bytes of pText under pKey (16 bytes); the
 * text is copied, so the caller's buffer may go at once. A secCmacMsg_t
 * with the 16-byte MAC follows to handlerId (take the bytes you need: a
 * truncated MAC is its first bytes). FALSE when no buffer was free or the
 * text is longer than SEC_CMAC_MAX_LEN.
 */
#define SEC_CMAC_MAX_LEN 160
bool_t SecCmac(const uint8_t *pKey, const uint8_t *pText, uint16_t textLen,
               wsfHandlerId_t handlerId, uint16_t param, uint8_t event);

/* ---- P-256 in the controller ---- */

/*
 * Asks the controller for a new P-256 key pair (LE Read Local P-256 Public
 * Key). A secEccMsg_t follows with the public key, most significant byte
 * first; the private key stays in the controller (privKey is all zero).
 * FALSE when no buffer was free.
 */
bool_t SecEccGenKey(wsfHandlerId_t handlerId, uint16_t param, uint8_t event);

/*
 * Asks for the shared secret of pKey's public key (pubKey_x, pubKey_y) and
 * the local private key. A key that is a valid P-256 point goes to the
 * controller (LE Generate DHKey); the result comes to handlerId as a
 * secEccMsg_t with the given param and event. A key that is not a valid
 * point is refused at once: handlerId gets the message with status
 * HCI_ERR_INVALID_PARAM and no secret (all zero), so pairing fails.
 * FALSE when no buffer was free for the request (nothing is sent).
 */
bool_t SecEccGenSharedSecret(secEccKey_t *pKey, wsfHandlerId_t handlerId, uint16_t param,
                             uint8_t event);

/* ---- Chained requests, for the stack's own modules (DM, SMP) ----
 *
 * A request is one message buffer starting with a secQueueBuf_t; the
 * requester's handler id travels in the message's queue header, so that the
 * answer can be sent to it. A multi-step calculation (CMAC, the SMP
 * functions, address resolution) is one buffer that goes back on the AES
 * queue for each step and becomes the result message at the end, so a
 * calculation holds exactly one buffer and a dropped request frees
 * everything it held. */

/* What a pending request waits for. */
#define SEC_TYPE_AES 1 /* LE Encrypt Command Complete */
#define SEC_TYPE_DH 2  /* LE Generate DHKey Complete */
#define SEC_TYPE_KEY 3 /* LE Read Local P-256 Public Key Complete */

typedef struct secQueueBuf_tag secQueueBuf_t;

/* The answer to one AES block of a request: status 0 and the 16-byte
 * result (FIPS-197 byte order), or a failure status and null; handlerId is
 * the requester's. The request buffer is the callee's again: it queues it
 * for the next step, sends it as the result or frees it. */
typedef void (*secAesCback_t)(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status,
                              const uint8_t *pOut);

struct secQueueBuf_tag
{
    wsfMsgHdr_t hdr;     /* param and event of the result message */
    uint8_t type;        /* SEC_TYPE_... */
    secAesCback_t cback; /* SEC_TYPE_AES: the step that takes the answer */
};

/*
 * Queues pBuf for one AES-128 of pText under pKey (16 bytes each, FIPS-197
 * order) and sends LE Encrypt; cback gets pBuf back with the answer. FALSE
 * when AES is not enabled or no command buffer was free: pBuf stays the
 * caller's.
 */
bool_t secAesReq(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, const uint8_t *pKey,
                 const uint8_t *pText, secAesCback_t cback);

/* Turns a request buffer into its result message (header param and event
 * kept, status, then len result bytes, zero on failure) and sends it to
 * handlerId. The buffer must hold sizeof(wsfMsgHdr_t) + len bytes. */
void secCalcSend(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pOut,
                 uint8_t len);

/* ---- AES-CMAC engine, for calculations that embed it ---- */

/* The end of a CMAC: status 0 and the MAC, or a failure and null. */
typedef void (*secCmacDone_t)(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status,
                              const uint8_t *pMac);

typedef struct
{
    uint8_t key[SEC_BLOCK_LEN];
    uint8_t x[SEC_BLOCK_LEN]; /* chaining value */
    const uint8_t *pMsg;      /* inside the same buffer */
    uint16_t len;
    uint16_t pos;      /* bytes already chained */
    bool_t haveSubkey; /* L = AES(key, 0) known */
    bool_t lastSent;   /* the final block is at the controller */
    uint8_t l[SEC_BLOCK_LEN];
    secCmacDone_t done;
} secCmac_t;

/* Every buffer that runs a CMAC starts with this. */
typedef struct
{
    secQueueBuf_t q;
    secCmac_t cmac;
} secCmacJob_t;

/* Starts a CMAC of len bytes at pMsg (which must live inside pJob's
 * buffer) under pKey; done gets the buffer back. FALSE: nothing started,
 * the buffer stays the caller's. */
bool_t secCmacStart(secCmacJob_t *pJob, wsfHandlerId_t handlerId, const uint8_t *pKey,
                    const uint8_t *pMsg, uint16_t len, secCmacDone_t done);

#ifdef __cplusplus
}
#endif

#endif /* SEC_API_H */
