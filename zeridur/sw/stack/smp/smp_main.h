/*
 * SMP internals: one record per link (smpCcb_t, found by smpCcbById(),
 * which gives no record for an unknown or closed link), the PDU
 * codes and lengths, the pairing methods, the crypto toolbox, and the
 * parts' entry points.
 *
 * How a pairing runs. The exchange of Pairing Request and Response fixes
 * the method (smpPairingMethod, the one table); then the pairing is a set
 * of facts in the record (what was sent, received, computed, answered by
 * the user) and smpProgress() takes the next step whenever one of them
 * changes: a PDU, an answer of the application, a calculation's result.
 * A PDU is taken only when `expect` has its bit; every other one fails the
 * pairing. Calculations run one at a time per link (`calc` says which);
 * their results come back as messages to the SMP handler, tagged with the
 * link and the pairing's generation (`seq`), so a result that outlived its
 * pairing is recognised and dropped.
 *
 * Byte order: the record keeps what travels in PDUs as the PDUs carry it
 * (least significant byte first) and public keys as the security service
 * does (most significant byte first); the toolbox takes the Core
 * specification's notation (most significant byte first).
 */
#ifndef SMP_MAIN_H
#define SMP_MAIN_H

#include "dm_api.h"
#include "sec_api.h"
#include "smp_api.h"
#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- PDU codes ---- */
#define SMP_CMD_PAIR_REQ 0x01
#define SMP_CMD_PAIR_RSP 0x02
#define SMP_CMD_PAIR_CNF 0x03
#define SMP_CMD_PAIR_RAND 0x04
#define SMP_CMD_PAIR_FAIL 0x05
#define SMP_CMD_ENC_INFO 0x06
#define SMP_CMD_MASTER_ID 0x07
#define SMP_CMD_ID_INFO 0x08
#define SMP_CMD_ID_ADDR_INFO 0x09
#define SMP_CMD_SIGN_INFO 0x0A
#define SMP_CMD_SECURITY_REQ 0x0B
#define SMP_CMD_PUBLIC_KEY 0x0C
#define SMP_CMD_DHKEY_CHECK 0x0D
#define SMP_CMD_KEYPRESS 0x0E
#define SMP_CMD_MAX 0x0F

#define SMP_PAIR_PDU_LEN 7 /* Pairing Request and Response */

/* The bit of a code in `expect`. */
#define SMP_EXPECT(code) ((uint16_t)(1u << (code)))

/* ---- Pairing methods ---- */
#define SMP_METHOD_JUST_WORKS 0
#define SMP_METHOD_PASSKEY_RESP_DISP 1 /* responder displays, initiator enters */
#define SMP_METHOD_PASSKEY_INIT_DISP 2 /* initiator displays, responder enters */
#define SMP_METHOD_PASSKEY_BOTH_ENTER 3
#define SMP_METHOD_NUMERIC 4 /* Secure Connections only */
#define SMP_METHOD_OOB 5

/* ---- Pairing states ---- */
#define SMP_ST_IDLE 0
#define SMP_ST_WAIT_RSP 1     /* initiator: Pairing Request out */
#define SMP_ST_WAIT_APP_RSP 2 /* responder: DM_SEC_PAIR_IND out, DmSecPairRsp awaited */
#define SMP_ST_AUTH 3         /* confirm and random values, keys, checks */
#define SMP_ST_WAIT_ENC 4     /* the key is ready; encryption runs */
#define SMP_ST_KEYS 5         /* key distribution */

/* ---- Calculations (calc) ---- */
#define SMP_CALC_NONE 0
#define SMP_CALC_LOCAL_CNF 1 /* our confirm value */
#define SMP_CALC_PEER_CNF 2  /* the peer's confirm value, to check */
#define SMP_CALC_KEY 3       /* legacy STK */
#define SMP_CALC_COMPARE 4   /* numeric comparison value */
#define SMP_CALC_F5 5        /* MacKey and LTK */
#define SMP_CALC_LOCAL_CHECK 6
#define SMP_CALC_PEER_CHECK 7

/* ---- Message events of the SMP handler ---- */
#define SMP_MSG_PAIR_TIMEOUT 1
#define SMP_MSG_ATTEMPT_TIMEOUT 2
#define SMP_MSG_DHKEY 3
#define SMP_MSG_CALC 4
/* Handler event bit: a link's encryption is done, its keys may go. */
#define SMP_EVT_ENCRYPTED 0x01

/* Result message of smpCalcF5: MacKey then LTK. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t macKey[SEC_BLOCK_LEN];
    uint8_t ltk[SEC_BLOCK_LEN];
} smpF5Msg_t;

/* What one pairing knows; cleared when a pairing starts and ends. */
typedef struct
{
    uint8_t state;   /* SMP_ST_... */
    uint16_t expect; /* SMP_EXPECT() of the PDUs taken now */
    /* Pairing Request and Response as they crossed the air (c1 and f6 take
     * them so); the keys agreed are iDist and rDist. */
    uint8_t preq[SMP_PAIR_PDU_LEN];
    uint8_t pres[SMP_PAIR_PDU_LEN];
    uint8_t method;
    bool_t sc;
    uint8_t auth;     /* of the pairing: bond, MITM when authenticated, SC */
    uint8_t secLevel; /* DM_SEC_LEVEL_... the pairing gives */
    uint8_t keyLen;
    uint8_t iDist;
    uint8_t rDist;
    uint8_t calc; /* SMP_CALC_... in flight */

    /* Authentication data */
    bool_t authReady; /* TK, passkey or out-of-band data known */
    uint8_t tk[SMP_KEY_LEN];
    uint32_t passkey;
    dmSecLescOobCfg_t oob;

    /* Confirm and random values of the current round */
    uint8_t localRand[SMP_KEY_LEN];
    uint8_t peerRand[SMP_KEY_LEN];
    uint8_t peerCnf[SMP_KEY_LEN];
    bool_t localCnfSent;
    bool_t localRandSent;
    bool_t peerCnfRcvd;
    bool_t peerRandRcvd;
    bool_t peerCnfChecked;

    /* Secure Connections */
    uint8_t peerPk[2 * SEC_ECC_KEY_LEN]; /* X, Y */
    bool_t pkExchanged;
    bool_t dhReady;
    uint8_t dhKey[SEC_ECC_KEY_LEN];
    uint8_t round; /* passkey round, 0..19 */
    bool_t stage1Done;
    bool_t compareShown;
    bool_t userOk;
    bool_t f5Done;
    uint8_t macKey[SEC_BLOCK_LEN];
    uint8_t peerCheck[SMP_KEY_LEN];
    bool_t peerCheckRcvd;
    bool_t peerCheckOk;
    bool_t localCheckSent;

    /* The key (STK or LTK) and key distribution */
    uint8_t key[SMP_KEY_LEN];
    bool_t keyReady;
    bool_t encStarted; /* the pairing's key went to the controller */
    bool_t ltkWaiting; /* responder: the central's LTK request waits for the STK */
    uint8_t rxDist;    /* the peer's keys still to come */
    bool_t rxHalf;     /* first PDU of a two-PDU key received */
    dmSecKey_t rxKey;  /* being received */
} smpPairing_t;

typedef struct
{
    /* The link */
    dmConnId_t connId; /* the link's id while the record is in use (link_table.h) */
    uint16_t handle;
    uint8_t role;        /* DM_ROLE_MASTER: initiator */
    uint8_t ownAddrType; /* the addresses on the air: 0 public, 1 random */
    bdAddr_t ownAddr;
    uint8_t peerAddrType;
    bdAddr_t peerAddr;
    bool_t silent;    /* timed out: SMP says nothing more on this link */
    uint8_t attempts; /* failed pairings since the last success */
    bool_t lockout;   /* refusing pairings until attemptTimer runs out */
    bool_t encDone;   /* encryption done, keys to go (SMP_EVT_ENCRYPTED) */
    uint8_t seq;      /* generation of the pairing, in every tag */
    wsfTimer_t attemptTimer;
    wsfTimer_t pairTimer;

    smpPairing_t p;
} smpCcb_t;

typedef struct
{
    smpCcb_t ccb[DM_CONN_MAX];
    wsfHandlerId_t handlerId;
    bool_t initiator;   /* SmpiInit */
    bool_t responder;   /* SmprInit */
    bool_t scInitiator; /* SmpiScInit */
    bool_t scResponder; /* SmprScInit */
    bool_t localKeySet;
    secEccKey_t localKey; /* public part, most significant byte first */
} smpCb_t;

extern smpCb_t smpCb;

/* ---- Records ---- */
smpCcb_t *smpCcbById(dmConnId_t connId);
dmConnId_t smpConnId(const smpCcb_t *pCcb);
/* The tag of calculations and timers of the running pairing. */
uint16_t smpToken(const smpCcb_t *pCcb);

/* ---- smp_method.cpp ---- */
uint8_t smpPairingMethod(bool_t sc, const uint8_t *pPreq, const uint8_t *pPres);
/* Whether this side shows the passkey (else enters it). */
bool_t smpDisplaysPasskey(uint8_t method, bool_t initiator);

/* ---- smp_main.cpp: sending, ending, events ---- */
/* Sends one PDU (code then len parameter bytes); FALSE when no buffer. A
 * PDU of a running pairing restarts its time-out. */
bool_t smpSendPdu(smpCcb_t *pCcb, uint8_t code, const uint8_t *pParams, uint8_t len);
/* The same for a step of the running pairing, which fails (SMP_ERR_MEMORY)
 * when no buffer is free. */
bool_t smpSendStep(smpCcb_t *pCcb, uint8_t code, const uint8_t *pParams, uint8_t len);
/* Random bytes for the pairing; FALSE (and the pairing failed) when the
 * generator has not been seeded. */
bool_t smpRand(smpCcb_t *pCcb, uint8_t *pOut, uint8_t len);
/* Keeps the keyLen least significant bytes of a key (SMP order). */
void smpMaskKey(uint8_t *pKey, uint8_t keyLen);
/* 16 bytes reversed (SMP order to the toolbox's and back). */
void smpRev16(uint8_t *pDst, const uint8_t *pSrc);
/* The initiator's (A) and the responder's (B) address as the toolbox takes
 * them: type, then the address most significant byte first (7 bytes). */
void smpAddrA(const smpCcb_t *pCcb, uint8_t *pOut);
void smpAddrB(const smpCcb_t *pCcb, uint8_t *pOut);
/* Starts the encryption of a central's pairing with its key. */
void smpStartEncryption(smpCcb_t *pCcb);
/* Ends the running pairing with a reason; Pairing Failed goes to the peer
 * when sendPdu is set; DM_SEC_PAIR_FAIL_IND follows. */
void smpFail(smpCcb_t *pCcb, uint8_t reason, bool_t sendPdu);
/* Ends the running pairing successfully: DM_SEC_PAIR_CMPL_IND. */
void smpComplete(smpCcb_t *pCcb);
/* An event about the link to the device manager's connection clients. */
void smpDmEvt(smpCcb_t *pCcb, dmEvt_t *pEvt, uint8_t event, uint8_t status);
/* Starts a calculation's bookkeeping; FALSE when it could not start (the
 * pairing then has failed). */
bool_t smpCalcStarted(smpCcb_t *pCcb, uint8_t calc, bool_t started);
/* The method is fixed: asks for what it needs and starts the exchange. */
void smpStartAuth(smpCcb_t *pCcb);
/* Takes the next step of the running pairing when it can. */
void smpProgress(smpCcb_t *pCcb);
/* This side's SMP_AUTH_... with SC added or cleared as it can pair. */
uint8_t smpLocalAuth(smpCcb_t *pCcb, uint8_t auth);

/* ---- smp_legacy.cpp, smp_sc.cpp ---- */
void smpLegacyProgress(smpCcb_t *pCcb);
void smpLegacyCalcDone(smpCcb_t *pCcb, uint8_t calc, const uint8_t *pOut);
void smpScStart(smpCcb_t *pCcb);
void smpScPublicKey(smpCcb_t *pCcb, const uint8_t *pPdu);
void smpScDhKey(smpCcb_t *pCcb, const secEccMsg_t *pMsg);
void smpScProgress(smpCcb_t *pCcb);
void smpScCalcDone(smpCcb_t *pCcb, uint8_t calc, const uint8_t *pOut);

/* ---- smp_keys.cpp ---- */
/* Encryption is done: key distribution starts. */
void smpKeysStart(smpCcb_t *pCcb);
/* A key PDU (code, parameters). */
void smpKeysRecv(smpCcb_t *pCcb, uint8_t code, const uint8_t *pParams);

/* ---- smp_crypto.cpp: the toolbox, most significant byte first ----
 * Each starts a calculation whose result comes to handlerId as a
 * secCalcMsg_t (smpF5Msg_t for f5) with param and event; FALSE when it
 * could not start. */
bool_t smpCalcC1(const uint8_t *pK, const uint8_t *pR, const uint8_t *pPreq, const uint8_t *pPres,
                 uint8_t iat, const uint8_t *pIa, uint8_t rat, const uint8_t *pRa,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event);
bool_t smpCalcS1(const uint8_t *pK, const uint8_t *pR1, const uint8_t *pR2,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event);
bool_t smpCalcF5(const uint8_t *pW, const uint8_t *pN1, const uint8_t *pN2, const uint8_t *pA1,
                 const uint8_t *pA2, wsfHandlerId_t handlerId, uint16_t param, uint8_t event);
bool_t smpCalcF6(const uint8_t *pW, const uint8_t *pN1, const uint8_t *pN2, const uint8_t *pR,
                 const uint8_t *pIoCap, const uint8_t *pA1, const uint8_t *pA2,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event);
bool_t smpCalcG2(const uint8_t *pU, const uint8_t *pV, const uint8_t *pX, const uint8_t *pY,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event);

/* The device manager's side (smpDm...) and f4: smp_api.h. */

#ifdef __cplusplus
}
#endif

#endif /* SMP_MAIN_H */
