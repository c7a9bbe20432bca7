/*
 * UI hooks of the application framework: one trace line for each UI action
 * and for the values the user must see (passkey, comparison value, RSSI),
 * and the one button callback through which the examples' button polling
 * reports presses to the application.
 *
 * The lines go through the scheduler's trace service (WsfTrace), one line
 * each.
 */
#ifndef APP_UI_H
#define APP_UI_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* UI actions (AppUiAction). Codes without a text print nothing. */
#define APP_UI_NONE 0
#define APP_UI_RESET_CMPL 1         /* ">>> Reset complete <<<" */
#define APP_UI_DISCOVERABLE 2       /* no text */
#define APP_UI_ADV_START 3          /* ">>> Advertising started <<<" */
#define APP_UI_ADV_STOP 4           /* ">>> Advertising stopped <<<" */
#define APP_UI_SCAN_START 5         /* ">>> Scanning started <<<" */
#define APP_UI_SCAN_STOP 6          /* ">>> Scanning stopped <<<" */
#define APP_UI_SCAN_REPORT 7        /* ">>> Scan data received from peer <<<" */
#define APP_UI_CONN_OPEN 8          /* ">>> Connection opened <<<" */
#define APP_UI_CONN_CLOSE 9         /* ">>> Connection closed <<<" */
#define APP_UI_SEC_PAIR_CMPL 10     /* ">>> Pairing completed successfully <<<" */
#define APP_UI_SEC_PAIR_FAIL 11     /* ">>> Pairing failed <<<" */
#define APP_UI_SEC_ENCRYPT 12       /* ">>> Connection encrypted <<<" */
#define APP_UI_SEC_ENCRYPT_FAIL 13  /* ">>> Encryption failed <<<" */
#define APP_UI_PASSKEY_PROMPT 14    /* ">>> Prompt user to enter passkey <<<" */
#define APP_UI_ALERT_CANCEL 15      /* ">>> Cancel a low or high alert <<<" */
#define APP_UI_ALERT_LOW 16         /* ">>> Low alert <<<" */
#define APP_UI_ALERT_HIGH 17        /* ">>> High alert <<<" */
#define APP_UI_ADV_SET_START_IND 18 /* no text */
#define APP_UI_ADV_SET_STOP_IND 19  /* no text */
#define APP_UI_SCAN_REQ_RCVD_IND 20 /* no text */

/* Button events handed to the button callback. */
#define APP_UI_BTN_NONE 0
#define APP_UI_BTN_1_DOWN 1
#define APP_UI_BTN_1_SHORT 2
#define APP_UI_BTN_1_MED 3
#define APP_UI_BTN_1_LONG 4
#define APP_UI_BTN_1_EX_LONG 5
#define APP_UI_BTN_2_DOWN 6
#define APP_UI_BTN_2_SHORT 7
#define APP_UI_BTN_2_MED 8
#define APP_UI_BTN_2_LONG 9
#define APP_UI_BTN_2_EX_LONG 10

/* The application's button callback, called with an APP_UI_BTN_... code. */
typedef void (*appUiBtnCback_t)(uint8_t btn);

/* Traces the text of a UI action (APP_UI_...); other codes print nothing. */
void AppUiAction(uint8_t event);

/* ">>> Passkey: %d <<<" */
void AppUiDisplayPasskey(uint32_t passkey);

/* ">>> Confirm Value: %d <<<" */
void AppUiDisplayConfirmValue(uint32_t confValue);

/* ">>> RSSI: %d dBm<<<" */
void AppUiDisplayRssi(int8_t rssi);

/* Stores the button callback (null: none). */
void AppUiBtnRegister(appUiBtnCback_t cback);

/* Hands a button code to the button callback, when one is registered. */
void AppUiBtnTest(uint8_t btn);

/* A button went down (the framework handler's event bit): nothing to do in
 * this system, where the examples poll their buttons themselves. */
void AppUiBtnPressed(void);

/* No button callback, as at power-on (test fixture). */
void AppUiResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_UI_H */
