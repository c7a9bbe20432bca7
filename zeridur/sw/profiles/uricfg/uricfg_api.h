/*
 * URI configuration server profile: keeps a URL beacon's settings (URI
 * data, URI flags, advertised transmit power levels, transmit power mode,
 * beacon period) in the URI configuration service, writable by a phone
 * unless the service is locked, and tells the application of every change
 * it accepted. A lockable service takes a 16-byte lock code: writing it to
 * the lock characteristic locks the settings, writing the same code to the
 * unlock characteristic unlocks them; a reset write (unlocked) restores
 * every setting and the lock code to the service's reset values.
 *
 * All calls run in the scheduler task.
 */
#ifndef URICFG_API_H
#define URICFG_API_H

#include "att_api.h"
#include "svc_uricfg.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Transmit power modes. */
#define URICFG_ATT_TXPWRMODE_LOWEST 0
#define URICFG_ATT_TXPWRMODE_LOW 1
#define URICFG_ATT_TXPWRMODE_MEDIUM 2
#define URICFG_ATT_TXPWRMODE_HIGH 3

/* Values a reset restores. */
#define URICFG_RESET_URI_FLAGS 0x10
#define URICFG_RESET_TX_PWR_MODE URICFG_ATT_TXPWRMODE_LOW
#define URICFG_RESET_BEACON_PERIOD 1000

/* Beacon periods in ms: 0 stops the beacon; a shorter one than the least
 * is raised to it; the advertising takes no longer one than the most (a
 * longer one is kept as written and advertised at the most). */
#define URICFG_BEACON_PERIOD_MIN 20
#define URICFG_BEACON_PERIOD_ADV_MAX 10240

/* Lock states. */
#define URICFG_UNLOCKED 0
#define URICFG_LOCKED 1

/*
 * A setting the profile accepted (stored in the service), typed and
 * validated, so that the application parses and checks nothing again.
 * handle is the setting's characteristic value handle and names the member
 * of value that holds it.
 */
typedef struct
{
    uint16_t handle;
    union
    {
        /* URICFG_URI_DATA_HDL: the URI data, 0xFF behind the bytes written,
         * and its length (the bytes before the first 0xFF). */
        struct
        {
            uint8_t data[URICFG_URI_DATA_MAX_LEN];
            uint8_t len;
        } uri;
        uint8_t uriFlags;                             /* URICFG_URI_FLAGS_HDL */
        int8_t txPwrLevels[URICFG_TX_PWR_LEVELS_LEN]; /* URICFG_TX_PWR_LEVELS_HDL */
        uint8_t txPwrMode; /* URICFG_TX_PWR_MODE_HDL: URICFG_ATT_TXPWRMODE_... */
        /* URICFG_BEACON_PERIOD_HDL: the period in ms as stored (0, or
         * URICFG_BEACON_PERIOD_MIN and above) and its advertising interval
         * (UriCfgAdvInterval). */
        struct
        {
            uint16_t ms;
            uint16_t advInterval;
        } beaconPeriod;
        uint8_t lock[URICFG_LOCK_LEN]; /* URICFG_LOCK_HDL (a reset): the lock code */
    } value;
} uriCfgSetting_t;

/* A setting accepted. */
typedef void (*uriCfgAttWriteCback_t)(const uriCfgSetting_t *pSetting);
/* A lock (lockState 1) or unlock (0) accepted, with the code written. */
typedef void (*uriCfgLockChangeCback_t)(uint8_t lockState, uint8_t *pLockValue);

/* Adds the service with these settings, unlocked and not lockable; the
 * application's callbacks are cleared and the URI data's reset value is 18
 * bytes of 0xFF. */
void UriCfgStart(uint8_t *pUriData, uint8_t uriDataLen, uint8_t uriFlags,
                 int8_t *pAdvTxPwrLevels, uint8_t txPwrMode, uint16_t beaconPeriod);

/* The callback of accepted setting writes. */
void UriCfgAttWriteCbackRegister(uriCfgAttWriteCback_t cback);

/* Makes the service lockable, in lockState with the 16-byte code pLock,
 * and sets the callback of locks and unlocks. */
void UriCfgMakeLockable(uint8_t lockState, uint8_t *pLock, uriCfgLockChangeCback_t cback);

/* The URI data a reset restores (URICFG_URI_DATA_MAX_LEN bytes). */
void UriCfgSetUriDataResetValue(uint8_t *pUriDataResetValue);

/* The lock code a reset restores (URICFG_LOCK_LEN bytes); 16 zero bytes
 * unless set. */
void UriCfgSetResetLockValue(const uint8_t *pLock);

/* The length of URI data of URICFG_URI_DATA_MAX_LEN bytes: its bytes
 * before the first 0xFF. */
uint8_t UriCfgUriLen(const uint8_t *pUriData);

/* The advertising interval (0.625 ms units) of a beacon period in ms: 0 for
 * 0 (no advertising), else the period taken within
 * URICFG_BEACON_PERIOD_MIN..URICFG_BEACON_PERIOD_ADV_MAX. */
uint16_t UriCfgAdvInterval(uint16_t periodMs);

/* The profile as at power-on (test fixture). */
void UriCfgResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* URICFG_API_H */
