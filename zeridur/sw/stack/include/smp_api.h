/*
 * Security Manager Protocol (SMP) on L2CAP channel 6: LE legacy pairing
 * and LE Secure Connections, as initiator (central) and responder
 * (peripheral), key distribution, the pairing time-out and the
 * repeated-attempts guard.
 *
 * Applications drive pairing through the device manager's security calls
 * (DmSecPairReq, DmSecPairRsp, DmSecAuthRsp, ..., dm_api.h) and hear of it
 * through its DM_SEC_... events; this header holds SMP's wire values, its
 * configuration record and its bring-up calls.
 */
#ifndef SMP_API_H
#define SMP_API_H

#include "dm_api.h"
#include "sec_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- I/O capabilities ---- */
#define SMP_IO_DISP_ONLY 0
#define SMP_IO_DISP_YES_NO 1
#define SMP_IO_KEY_ONLY 2
#define SMP_IO_NO_IN_NO_OUT 3
#define SMP_IO_KEY_DISP 4

/* ---- Out-of-band data flag ---- */
#define SMP_OOB_DATA_NONE 0
#define SMP_OOB_DATA_PRESENT 1

/* ---- Authentication requirements (auth) ---- */
#define SMP_AUTH_BOND_MASK 0x03
#define SMP_AUTH_BOND_FLAG 0x01 /* bonding */
#define SMP_AUTH_MITM_FLAG 0x04 /* an authenticated pairing method is wanted */
#define SMP_AUTH_SC_FLAG 0x08   /* LE Secure Connections */
#define SMP_AUTH_KP_FLAG 0x10   /* keypress notifications */

/* ---- Key distribution ---- */
#define SMP_KEY_DIST_ENC 0x01  /* LTK, EDIV and random number (legacy) */
#define SMP_KEY_DIST_ID 0x02   /* IRK and identity address */
#define SMP_KEY_DIST_SIGN 0x04 /* CSRK */
#define SMP_KEY_DIST_MASK (SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID | SMP_KEY_DIST_SIGN)

/* ---- Pairing failure reasons: the wire codes, then the stack's own ---- */
#define SMP_ERR_PASSKEY_ENTRY 0x01
#define SMP_ERR_OOB 0x02
#define SMP_ERR_AUTH_REQ 0x03
#define SMP_ERR_CONFIRM_VALUE 0x04
#define SMP_ERR_PAIRING_NOT_SUP 0x05
#define SMP_ERR_ENC_KEY_SIZE 0x06
#define SMP_ERR_COMMAND_NOT_SUP 0x07
#define SMP_ERR_UNSPECIFIED 0x08
#define SMP_ERR_ATTEMPTS 0x09
#define SMP_ERR_INVALID_PARAM 0x0A
#define SMP_ERR_DH_KEY_CHECK 0x0B
#define SMP_ERR_NUMERIC_COMPARISON 0x0C
/* Never on the air: */
#define SMP_ERR_MEMORY 0xE0  /* no buffer for a step of the pairing */
#define SMP_ERR_TIMEOUT 0xE1 /* 30 s without progress; SMP is silent on the link after it */

/* Bytes of a passkey answer (DmSecAuthRsp), of legacy out-of-band data and
 * of a key. */
#define SMP_PIN_LEN 3
#define SMP_OOB_LEN 16
#define SMP_KEY_LEN 16

/* Seconds a pairing may go without a PDU sent before it fails. */
#define SMP_TIMEOUT_SEC 30

/* Largest passkey (six decimal digits). */
#define SMP_PASSKEY_MAX 999999u

/*
 * SMP configuration, installed by pointer (pSmpCfg). The stack's default is
 * {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0}.
 */
typedef struct
{
    uint16_t attemptTimeout; /* ms a link is refused pairing (SMP_ERR_ATTEMPTS) after
                                maxAttempts failed pairings */
    uint8_t ioCap;           /* SMP_IO_... */
    uint8_t minKeyLen;       /* shortest encryption key accepted, 7..16 */
    uint8_t maxKeyLen;       /* longest encryption key offered, 7..16 */
    uint8_t maxAttempts;     /* failed pairings on a link before the guard */
    uint8_t auth;            /* required: SMP_AUTH_MITM_FLAG an authenticated method,
                                SMP_AUTH_SC_FLAG Secure Connections (else the pairing
                                fails with SMP_ERR_AUTH_REQ) */
} smpCfg_t;

/* The configuration in use; an application may point it at its own. */
extern smpCfg_t *pSmpCfg;

/* ---- Bring-up ---- */

/* SMP's scheduler handler and its initialisation (registers SMP with L2CAP
 * and the device manager), then the roles: the initiator (central) and the
 * responder (peripheral), each with legacy pairing and, with the ...ScInit
 * call, LE Secure Connections. */
void SmpHandlerInit(wsfHandlerId_t handlerId);
void SmpHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);
void SmpiInit(void);
void SmpiScInit(void);
void SmprInit(void);
void SmprScInit(void);

/* SMP as at power-on: no pairing state, the default configuration (test
 * fixture). */
void SmpResetState(void);

/* ---- For the device manager ----
 *
 * The device manager's security calls (DmSec...) go on to these; the
 * application does not call them. */
void smpDmPairReq(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist, uint8_t rKeyDist);
void smpDmPairRsp(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist, uint8_t rKeyDist);
void smpDmSlaveReq(dmConnId_t connId, uint8_t auth);
void smpDmCancel(dmConnId_t connId, uint8_t reason);
void smpDmAuthRsp(dmConnId_t connId, uint8_t len, const uint8_t *pData);
void smpDmCompareRsp(dmConnId_t connId, bool_t valid);
void smpDmSetOob(dmConnId_t connId, const dmSecLescOobCfg_t *pConfig);
void smpDmSetEccKey(const secEccKey_t *pKey);
/* A device reset: the local P-256 key is forgotten until the application
 * installs the one it asks for after the reset. */
void smpDmReset(void);
/* An LTK request of the controller: TRUE when a running pairing answered
 * it (with its key, or refused it). */
bool_t smpDmLtkReq(dmConnId_t connId, const uint8_t *pRand, uint16_t ediv);

/* The confirm value f4(U, V, X, Z) of LE Secure Connections, arguments
 * and result most significant byte first; the result comes to handlerId
 * as a secCalcMsg_t with param and event. FALSE when it could not start. */
bool_t smpCalcF4(const uint8_t *pU, const uint8_t *pV, const uint8_t *pX, uint8_t z,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event);

#ifdef __cplusplus
}
#endif

#endif /* SMP_API_H */
