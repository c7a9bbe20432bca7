/*
 * The voice remote application (vole): a peripheral a phone connects to,
 * which serves the voice service (svc_mvvole.h), speaks the accessory
 * protocol with the phone's assistant app (mv_app_KWD_AMA.h) and, when the
 * phone listens, streams its clip encoded as mSBC or Opus (voles_api.h).
 *
 * Buttons (codes of app_ui.h), with a link open: APP_UI_BTN_1_SHORT asks
 * the phone to start speech in mSBC, APP_UI_BTN_2_SHORT in Opus. Without a
 * link a press is only traced. The four LEDs are lit while streaming.
 *
 * Link policy: the data length goes to 251 octets at each connection; while
 * the ATT MTU is below 166 (the Opus voice frame's 163 bytes need it), the
 * connection's opening and each MTU update ask for 247, at most 5 times a
 * connection, so the MTU grows whether or not the phone exchanges it. The
 * voice service takes writes and notification requests only on an
 * encrypted link, so a phone pairs (LE Secure Connections, bonding) before
 * any audio flows. Once a phone has bonded, the framework refuses another
 * phone's bonding (Pairing Not Supported) until the remote restarts: that
 * phone pairs without bonding or gets no audio.
 *
 * Entry points, in the order an image calls them: VoleHandlerInit from the
 * stack bring-up with the id of VoleHandler's slot, VoleStart once the stack
 * is up (it resets the device; everything else follows from there).
 *
 * All calls run in the scheduler task (the radio task of the image).
 */
#ifndef VOLE_API_H
#define VOLE_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The LED pads lit while streaming. */
#define VOLE_LED_PAD_0 14
#define VOLE_LED_PAD_1 15
#define VOLE_LED_PAD_2 30
#define VOLE_LED_PAD_3 10

/* MTU policy: below this MTU the Opus voice frame does not fit; requests
 * ask for VOLE_MTU_REQUESTED, at most VOLE_MTU_MAX_REQUESTS per link. */
#define VOLE_MTU_NEEDED 166
#define VOLE_MTU_REQUESTED 247
#define VOLE_MTU_MAX_REQUESTS 5

    /* Connection that notifications go to: set when the phone enables TX
     * notifications, 0 (none) otherwise and after a disconnection. */
    extern dmConnId_t g_AmaConnId;

    /* Streaming flag: set when the phone listens, clear when the profile
     * stops streaming (the clip's end, the link's end, the dialog's end). */
    extern uint8_t g_start_voice_send;

    /* Stores the handler id, installs the configuration records and
     * initialises the peripheral role. */
    void VoleHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void VoleHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Registers the callbacks and the services, brings up its side of the
     * voice service (VoleIoInit), then resets the device. */
    void VoleStart(void);

    /* Its side of the voice service comes up: the LED pads (off), and the
     * streaming profile given the clip, the voice frames as its sink and
     * the streaming flag (voles_app_register). */
    void VoleIoInit(void);

    /* The voice service's write callback: a write to the RX value goes to
     * the accessory protocol's receive handler with its exact length; others
     * are ignored. Always ATT_SUCCESS. */
    uint8_t mvvole_write_cback(dmConnId_t connId, uint16_t handle, uint8_t operation,
                               uint16_t offset, uint16_t len, uint8_t *pValue, attsAttr_t *pAttr);

    /* TRUE while a connection is open. */
    bool_t mvvoleTxChannelIsAvailable(void);

    /* Sends len bytes as one notification of the TX value to g_AmaConnId;
     * without an open connection or with notifications off the bytes are
     * dropped. Every frame of the accessory leaves through here. */
    void VoleBleSend(uint8_t *buf, uint32_t len);

    /* The phone listens in an open dialog: the flag is set, the LEDs go on
     * and the first pump step runs. */
    void mvvoleStartSendVoiceData(void);

    /* The four LED pads as outputs, off. */
    void mv_app_led_init(void);

    /* The four LEDs on (pads driven high) or off (low). */
    void mv_app_led_on(void);
    void mv_app_led_off(void);

    /* The application as at power-on (test fixture): its handler's state,
     * and its side of the voice service (the connection, the streaming
     * flag). */
    void VoleResetState(void);
    void VoleIoResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* VOLE_API_H */
