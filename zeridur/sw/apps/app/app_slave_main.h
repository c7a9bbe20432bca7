/*
 * Peripheral role internals shared by its advertising and connection part
 * (app_slave.cpp) and its security part (app_slave_sec.cpp).
 */
#ifndef APP_SLAVE_MAIN_H
#define APP_SLAVE_MAIN_H

#include "app_main.h"
#include "app_slave.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Advertising sets the framework drives: the legacy set, handle 0. */
#define APP_NUM_ADV_SETS 1

/* Handler of the chosen advertising mode. */
typedef void (*appAdvCback_t)(dmEvt_t *pMsg);

typedef struct
{
    uint8_t *pAdvData[APP_NUM_ADV_SETS][APP_NUM_DATA_LOCATIONS]; /* the application's buffers */
    uint16_t advDataLen[APP_NUM_ADV_SETS][APP_NUM_DATA_LOCATIONS];
    uint16_t advDataBufLen[APP_NUM_ADV_SETS][APP_NUM_DATA_LOCATIONS];
    uint16_t advDataOffset[APP_NUM_ADV_SETS][APP_NUM_DATA_LOCATIONS]; /* bytes handed to the stack */
    uint16_t maxAdvDataLen[APP_NUM_ADV_SETS];
    bool_t bondable;                          /* pairing with bonding accepted */
    bool_t advDataSynced[APP_NUM_ADV_SETS];   /* the current mode's data is with the stack */
    uint8_t advState[APP_NUM_ADV_SETS];       /* APP_ADV_STATE... */
    uint8_t advType[APP_NUM_ADV_SETS];        /* DM_ADV_... */
    bool_t advTypeChanged[APP_NUM_ADV_SETS];  /* stopped to change type: restart on the stop */
    uint8_t discMode;                         /* APP_MODE_... */
    bdAddr_t peerAddr;                        /* peer of DmAdvConfig */
    uint8_t peerAddrType;
    bool_t findLtk;        /* an LTK request waits for the address resolution */
    appDbHdl_t dbHdl;      /* record whose IRK the resolution is trying */
    bool_t inProgress;     /* an address resolution is running */
    dmConnId_t resConnId;  /* the connection the resolution is for */
    bool_t radioRebooting; /* a reboot is resetting the stack: no restarts */
    appAdvCback_t advStopCback;
    appAdvCback_t advRestartCback;
} appSlaveCb_t;

extern appSlaveCb_t appSlaveCb;

/* DM_PRIV_RESOLVED_ADDR_IND: the next step of the running resolution. */
void appSlaveResolvedAddrInd(dmEvt_t *pMsg, appConnCb_t *pCb);

/* Ends a running address resolution for the connection; a waiting LTK
 * request gets its answer (the bound record's key, or a negative reply). */
void appSlaveResolveEnd(appConnCb_t *pCb);

#ifdef __cplusplus
}
#endif

#endif /* APP_SLAVE_MAIN_H */
