/*
 * Security service calls of the host stack that the HCI layer provides:
 * the LE Secure Connections shared secret, computed by the controller from
 * the peer's P-256 public key after the key has been checked.
 *
 * Keys in the security service's records are most significant byte first;
 * HCI and SMP carry them least significant byte first.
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

#ifdef __cplusplus
}
#endif

#endif /* SEC_API_H */
