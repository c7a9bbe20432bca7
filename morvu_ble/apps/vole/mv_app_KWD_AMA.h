/*
 * The accessory protocol between the voice remote and the phone's assistant
 * app, over the voice service: the phone writes frames to RX, every frame
 * of the accessory leaves as one TX notification (VoleBleSend).
 *
 * Framing: a 16-bit transport header, most significant byte first (version
 * 1 in bits 15..12, stream id in bits 11..7: 0 control, 1 voice; bit 0 set
 * when the length takes two bytes), the length, then the payload. The
 * accessory sends control frames 10 00 <len> <ControlEnvelope> and voice
 * frames 10 80 <len> <audio>, always with a one-byte length. Before any
 * frame, when the phone turns TX notifications on, the 20-byte version
 * exchange: FE 03, version 01 00, two sizes 00 FF 00 FF, 12 zero bytes.
 *
 * Control messages are Protocol Buffers ControlEnvelopes (ama.proto),
 * encoded and decoded with nanopb. Replies are Responses carrying the
 * command answered and error code SUCCESS. The phone's writes are parsed
 * without reading past the bytes written: a write shorter than its header
 * is dropped, a length field beyond the bytes written is cut to them, and a
 * command reads only the payload it carries.
 *
 * Dialogs: the accessory's StartSpeech, or its answer to the phone's
 * ProvideSpeech (with the clip made ready, voles_prepare_speech), opens a
 * dialog; the phone's STOP_SPEECH or ENDPOINT_SPEECH ends it and stops the
 * audio at once (voles_stop_voice_data), as the link's end does. The
 * phone's LISTENING starts the audio (mvvoleStartSendVoiceData) only while
 * a dialog is open; otherwise it is traced ("[AMA] LISTENING without an
 * open dialog ignored") and nothing more.
 *
 * Two builds of one source: the image's (library `vole_ama`) and the object
 * module mv_app_kwd_ama (MV_APP_KWD_AMA_OBJECT_BUILD), which adds the four
 * senders marked "object module only"; the image's receive handler builds
 * the same Responses with them inside. Behaviour on the wire is the same.
 *
 * Build setting: the device type the phone is told, a 14-character
 * identifier (AMA_DEVICE_TYPE, CMake SDK_AMA_DEVICE_TYPE).
 *
 * All calls run in the scheduler task.
 */
#ifndef MV_APP_KWD_AMA_H
#define MV_APP_KWD_AMA_H

#include <stdint.h>

#include "ama.pb.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Transport header fields. */
#define AMA_TRANSPORT_HEADER_VERSION_MASK 0xF000
#define AMA_TRANSPORT_HEADER_STEAM_ID_MASK 0x0F80
#define AMA_TRANSPORT_HEADER_LENGTH_TYPE_MASK 0x01

/* Bytes of a frame's header as the accessory builds it: the transport
 * header and a one-byte length. */
#define AMA_FRAME_HEADER_LEN 3
/* Bytes of one frame record: header, length and payload. */
#define AMA_BUFFER_SIZE 251
/* Payload room of a frame the accessory builds (one length byte). */
#define AMA_MAX_PAYLOAD_LEN 253
/* Bytes an encoded reply may take. */
#define AMA_CMD_BUFFER_LEN 128
/* Bytes of the version-exchange packet. */
#define AMA_VERSION_EXCHANGE_LEN 20
/* The dialog ids of StartSpeech cycle 0..AMA_DIALOG_ID_MAX. */
#define AMA_DIALOG_ID_MAX 28

    /* The phone's last reported speech state (eZyrAmaStatus_t). */
    typedef uint8_t eZyrAmaStatus_t;
#define ZYR_AMA_INIT 0
#define ZYR_AMA_IDLE 1
#define ZYR_AMA_LISTENING 2
#define ZYR_AMA_PROCESSING 3
#define ZYR_AMA_SPEAKING 4

    extern eZyrAmaStatus_t g_eAmaStatus;
    /* The phone's platform (Platform of ama.proto), from its central
     * information. */
    extern uint8_t g_eAlexaAppPlatform;
    /* Dialog id of the next StartSpeech. */
    extern uint32_t g_ui32AmaDialogID;
    /* What GET_DEVICE_INFORMATION is answered with: the name (extended once
     * by a dash and the last four hex digits of the address) and the device
     * type. */
    extern DeviceInformation g_amaDeviceInformation;
    /* The keyword detector's interface; without a detector they keep their
     * defaults (pre-roll 1, the others 0). */
    extern uint8_t g_config_preroll_enabled;
    extern uint8_t g_ui8PushTalkFlag;
    extern uint32_t g_delayedSample;
    extern uint32_t g_endingSampleCnt;

    /* Notifies the version-exchange packet. TRUE. */
    bool_t mv_app_KWD_AMA_tx_ver_exchange_send(void);

    /* Sends `length` bytes of an encoded ControlEnvelope as one control
     * frame. FALSE (nothing sent) when they exceed the frame's payload room. */
    bool_t mv_app_KWD_AMA_pb_cmd_send(const uint8_t *cmd_buf, uint8_t length);

    /* Sends `len` bytes of audio as one voice frame; returns the frame's
     * length (len + 3), 0 (nothing sent) when they exceed its payload room. */
    uint16_t mv_app_KWD_AMA_stream_send(const uint8_t *buf, uint16_t len);

    /* As mv_app_KWD_AMA_stream_send, but the frame is built where the audio
     * lies: the AMA_FRAME_HEADER_LEN bytes in front of buf take the header,
     * and the frame goes out from there without a copy. */
    uint16_t mv_app_KWD_AMA_stream_send_in_place(uint8_t *buf, uint16_t len);

    /* Requests: START_SPEECH (the selected codec's format, TAP or WAKEWORD
     * initiator, the next dialog id), and GET_CENTRAL_INFORMATION. Replies:
     * SYNCHRONIZE_SETTINGS, GET_DEVICE_INFORMATION, GET_DEVICE_CONFIGURATION
     * and PROVIDE_SPEECH (the selected codec's format, dialogId). Each
     * returns FALSE, sending nothing, when the message does not encode. */
    bool_t mv_app_KWD_AMA_start_speech_send(void);
    bool_t mv_app_KWD_AMA_get_central_info_send(void);
    bool_t mv_app_KWD_AMA_sync_rsp_send(void);
    bool_t mv_app_KWD_AMA_get_devinfo_rsp_send(void);
    bool_t mv_app_KWD_AMA_get_devconf_rsp_send(void);
    bool_t mv_app_KWD_AMA_provide_speech_rsp_send(uint32_t dialogId);

#if defined(MV_APP_KWD_AMA_OBJECT_BUILD) && MV_APP_KWD_AMA_OBJECT_BUILD
    /* Object module only: a Response to `tag` with error code `err` and no
     * payload; a Response to `cmd` with payload dialog {dialogId};
     * KEEP_ALIVE with an empty keep_alive; NOTIFY_DEVICE_CONFIGURATION
     * {needs_assistant_override FALSE, needs_setup TRUE}. */
    bool_t mv_app_KWD_AMA_rsp_send(Command tag, ErrorCode err);
    bool_t mv_app_KWD_AMA_speech_rsp_send(Command cmd, uint32_t dialogId);
    bool_t mv_app_KWD_AMA_keep_alive_send(void);
    bool_t mv_app_KWD_AMA_notify_config_send(void);
#endif

    /* Parses and handles one frame the phone wrote (len bytes at data).
     * Returns -1 for a NULL frame, else 0. */
    int mv_app_KWD_AMA_rx_handler(uint8_t *data, uint16_t len);

    /* The link closed: a dialog still open ends with it (the speech state,
     * platform and dialog counter stay). */
    void mv_app_KWD_AMA_conn_close(void);

    /* The protocol state as at power-on (test fixture). */
    void MvAppKwdAmaResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_APP_KWD_AMA_H */
