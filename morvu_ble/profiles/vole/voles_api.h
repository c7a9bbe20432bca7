/*
 * Voice streaming profile (voles): a pump that turns a PCM clip into
 * encoded voice frames.
 *
 * The application hands the profile what it streams and where the frames
 * go once, at its start (voles_app_register): the clip, a frame sink and
 * its streaming state. The profile includes nothing of the application's:
 * it reads the clip in place, gives each batch to the sink and asks the
 * application whether it streams.
 *
 * A pump step encodes the clip chunk by chunk (mSBC 120 samples into 57
 * bytes, or Opus 320 samples into 80 bytes), gathers two frames into one
 * batch and hands the batch to the sink, which sends it as one frame in one
 * notification. Frames are encoded straight into the batch, which has
 * VOLES_FRAME_HEADROOM bytes in front of it for the sink's header: the
 * frame leaves where it was encoded, and the host stack's copy into its
 * packet is its only copy. There is no timer: the application runs one
 * step when it starts streaming, and the profile one at each successful
 * notification confirmation while the application streams, so the host
 * stack's completions pace the stream (mSBC: 15 ms of audio, Opus: 40 ms
 * per confirmation). At the clip's end, when the link closes and when the
 * application stops it (voles_stop_voice_data), streaming stops: the clip
 * starts again from its beginning and the application is told
 * (streamStopped), which clears its streaming state.
 *
 * While a phone is connected the profile keeps the connection interval at
 * 7.5 to 15 ms: every open and update indication above 15 ms asks for it,
 * on the link the indication is of.
 *
 * The application forwards DM_CONN_OPEN_IND, DM_CONN_CLOSE_IND,
 * DM_CONN_UPDATE_IND and ATTS_HANDLE_VALUE_CNF to voles_proc_msg.
 *
 * All calls run in the scheduler task.
 */
#ifndef VOLES_API_H
#define VOLES_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* The codec of the voice stream (eVoleCodecType). */
    typedef uint8_t eVoleCodecType;
#define MSBC_CODEC_IN_USE 0
#define OPUS_CODEC_IN_USE 1
#define VOLE_CODEC_TYPE_INVALID 255

/* Encoded bytes of one frame, and of one batch of two frames. */
#define VOLES_MSBC_FRAME_LEN 57
#define VOLES_OPUS_FRAME_LEN 80
#define VOLES_MSBC_BATCH_LEN (2 * VOLES_MSBC_FRAME_LEN)
#define VOLES_OPUS_BATCH_LEN (2 * VOLES_OPUS_FRAME_LEN)

/* PCM bytes one frame takes from the clip. */
#define VOLES_MSBC_PCM_LEN 240
#define VOLES_OPUS_PCM_LEN 640

/* The connection parameters the profile asks for (1.25 ms and 10 ms
 * units): 7.5 to 15 ms, no latency, 4 s supervision. */
#define VOLES_CONN_INTERVAL_MIN 6
#define VOLES_CONN_INTERVAL_MAX 12
#define VOLES_CONN_LATENCY 0
#define VOLES_SUP_TIMEOUT 400

/* Bytes in front of each batch that the frame sink may write its header
 * into. */
#define VOLES_FRAME_HEADROOM 4

    /* What the application gives the profile (voles_app_register). */
    typedef struct
    {
        /* The clip: 16-bit little-endian mono PCM at 16 kHz, clipLen bytes,
         * read in place. */
        const uint8_t *pClip;
        uint32_t clipLen;
        /* The frame sink: sends the len bytes at pBatch as one frame. The
         * VOLES_FRAME_HEADROOM bytes in front of pBatch are the sink's to
         * write its header into, so that it sends the frame where it lies. */
        void (*sendFrame)(uint8_t *pBatch, uint16_t len);
        /* TRUE while the application streams: only then does a
         * confirmation bring the next step. */
        bool_t (*isStreaming)(void);
        /* Streaming stopped (the clip's end, the link's end,
         * voles_stop_voice_data): the application clears its state. */
        void (*streamStopped)(void);
    } volesAppCfg_t;

    /* A span of the clip being sent: `offset` is the cursor (bytes from the
     * start of the PCM data), `len` the PCM length, `data` its start. */
    typedef struct
    {
        uint32_t offset;
        uint32_t len;
        const uint8_t *data;
    } volePacket_t;

    typedef struct
    {
        volePacket_t txPkt;
    } voleCb_t;

    /* The profile's control block (zeroed by voles_init). */
    typedef struct
    {
        wsfHandlerId_t appHandlerId;
        voleCb_t core;
    } volesCb_t;

    /* The application's clip, sink and streaming state (kept by pointer),
     * given once at its start; NULL leaves the profile without any (a step
     * then only stops). */
    void voles_app_register(const volesAppCfg_t *pCfg);

    /* Selects the codec of the next stream (traces "set codec type:%s");
     * VOLE_CODEC_TYPE_INVALID leaves it unchanged. Returns codec_type. */
    eVoleCodecType voles_set_codec_type(eVoleCodecType codec_type);

    /* The selected codec (MSBC_CODEC_IN_USE at start). */
    eVoleCodecType voles_get_codec_type(void);

    /* Bytes of one batch of the selected codec: 114 (mSBC), 160 (Opus), 0
     * for any other codec. */
    uint16_t voles_ble_buffer_size(void);

    /* A new speech request: the clip starts again from its beginning and the
     * encoder of codec_type is set up afresh. The streaming flag and a frame
     * already in the batch stay. */
    void voles_init(wsfHandlerId_t handlerId, eVoleCodecType codec_type);

    /* A new speech request of the phone's (ProvideSpeech), in the selected
     * codec: as voles_init, with the handler id it was given last. */
    void voles_prepare_speech(void);

    /* Sets up the Opus encoder (without the 8-byte packet header). */
    void voles_opus_encoder_init(void);

    /* Encodes len PCM bytes at input into one mSBC frame at output (57
     * bytes); returns the frame bytes produced: 57, or 0 for fewer than 240
     * bytes or a NULL pointer. */
    int voles_msbc_encode_voice_data(const uint8_t *input, uint8_t *output, uint16_t len);

    /* One pump step: encodes up to two frames and sends them as one voice
     * frame, or, at the clip's end, stops streaming. */
    void voles_transmit_voice_data(void);

    /* Streaming stops at once, as at the clip's end: the clip goes back to
     * its beginning and the application is told. A confirmation still to
     * come brings no step. */
    void voles_stop_voice_data(void);

    /* A notification's confirmation: with status 0 while the application
     * streams, the next pump step; with an error, a trace and nothing more (the next
     * successful confirmation resumes). */
    void volesHandleValueCnf(attEvt_t *pMsg);

    /* DM_CONN_OPEN_IND, DM_CONN_CLOSE_IND, DM_CONN_UPDATE_IND and
     * ATTS_HANDLE_VALUE_CNF; other events are ignored. */
    void voles_proc_msg(wsfMsgHdr_t *pMsg);

    /* A link opened: traces its parameters, then the interval check on
     * that link. */
    void voles_conn_open(dmEvt_t *pMsg);

    /* The link closed: streaming stops as at the clip's end. */
    void voles_conn_close(dmEvt_t *pMsg);

    /* The link's parameters changed (or failed to): traces them, then the
     * interval check on that link. */
    void voles_conn_update(dmEvt_t *pMsg);

    /* Asks for the profile's connection parameters on connection connId. */
    void voles_conn_parameter_req(dmConnId_t connId);

    /* The profile as at power-on, without the application's clip and sink
     * (test fixture). */
    void VolesResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* VOLES_API_H */
