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

/* Lock states. */
#define URICFG_UNLOCKED 0
#define URICFG_LOCKED 1

/* A write accepted: the attribute's handle and its new value. */
typedef void (*uriCfgAttWriteCback_t)(uint16_t handle, uint16_t valueLen, uint8_t *pValue);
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

/* The profile as at power-on (test fixture). */
void UriCfgResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* URICFG_API_H */
