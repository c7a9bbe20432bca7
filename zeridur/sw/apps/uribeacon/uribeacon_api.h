/*
 * The URL beacon: advertises a URL frame (service data of the 16-bit
 * service 0xFEAA: flags, the advertised transmit power, the encoded URI).
 * For 30 s after start-up, after each disconnection and after button 1
 * short it advertises connectable, so that a phone can change its settings
 * through the URI configuration service (uricfg_api.h); otherwise
 * non-connectable. Each accepted setting goes into the frame at once and
 * to the parameter store.
 *
 * Entry points, in the order an image calls them: UriBeaconHandlerInit
 * from the stack bring-up with the id of UriBeaconHandler's slot,
 * UriBeaconStart once the stack is up.
 *
 * The image supplies the parameter store (AppParamRead, AppParamWrite). A
 * stored value counts only when the store returns the whole length asked
 * for; a store that keeps nothing starts the beacon from its defaults at
 * every start, unlocked. Build settings: the default URI
 * (URI_BEACON_DEFAULT_URI, 5 encoded bytes) and the default lock code
 * (URI_BEACON_DEFAULT_LOCK, 16 bytes).
 */
#ifndef URIBEACON_API_H
#define URIBEACON_API_H

#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The connectable period's timer event (application ids start at 0xA0). */
#define URIBEACON_ADV_TIMER_IND 0xA0

/* Parameter store ids and their lengths. */
#define URI_BEACON_PARAM_LOCK_STATE 4                  /* 1 byte */
#define URI_BEACON_PARAM_URI_DATA 5                    /* 18 bytes */
#define URI_BEACON_PARAM_URI_FLAGS 6                   /* 1 byte */
#define URI_BEACON_PARAM_ADVERTISED_TX_POWER_LEVELS 7  /* 4 bytes */
#define URI_BEACON_PARAM_TX_POWER_MODE 8               /* 1 byte */
#define URI_BEACON_PARAM_BEACON_PERIOD 9               /* 2 bytes */
#define URI_BEACON_PARAM_LOCK 10                       /* 16 bytes */

    /* The parameter store, the image's: each returns the number of bytes
     * written or read. */
    uint16_t AppParamWrite(uint16_t id, uint16_t valueLen, const uint8_t *pValue);
    uint16_t AppParamRead(uint16_t id, uint16_t valueLen, uint8_t *pValue);

    /* Stores the handler id, installs the configuration records and
     * initialises the peripheral role. */
    void UriBeaconHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void UriBeaconHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Reads the settings, registers the callbacks and the services, then
     * resets the device. */
    void UriBeaconStart(void);

    /* The application as at power-on (test fixture). */
    void UriBeaconResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* URIBEACON_API_H */
