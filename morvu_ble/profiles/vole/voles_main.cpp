// The voice streaming profile; see voles_api.h.
//
// Design choices:
// - One pump step makes at most one frame; while the batch is short of two
//   frames and a whole frame came out, the step runs again at once, so one
//   trigger sends one batch of two frames. A step that makes no frame (the
//   clip's last partial chunk, an encoder error) sends what the batch holds.
// - The clip is read in place; the encoders get at most the bytes left
//   before its end. An Opus frame's samples are copied into an aligned
//   buffer first: the clip is a byte array, the encoder takes 16-bit words
//   (and may work in its input).
// - Each frame is encoded straight into the batch, behind the frames
//   already there, and the batch goes to the sink where it lies, with the
//   headroom in front for the sink's header: no frame is copied on its way
//   to the host stack, whose copy into its packet is the only one. The
//   batch buffer keeps room behind the batch for all the Opus encoder may
//   write; a frame that would make the batch longer than two frames is
//   encoded there and not taken.
// - The batch is always sent whole within the step that fills it, so no
//   frame waits in it from one step to the next.

#include "voles_api.h"

#include <cstring>

#include "voice_enc_api.h"
#include "vole_sbc.h"
#include "wsf_trace.h"

namespace
{

constexpr uint16_t kBatchMax = VOLES_OPUS_BATCH_LEN;
constexpr size_t kFrameBufLen = VOICE_ENC_MAX_PACKET_BYTES; // what the Opus encoder may write
constexpr uint16_t kConnIntervalMax = VOLES_CONN_INTERVAL_MAX;
constexpr uint16_t kMsbcOutLimit = VOLES_MSBC_FRAME_LEN;

const volesAppCfg_t *pVolesApp; // the application's clip, sink and state
volesCb_t volesCb;
eVoleCodecType g_vole_codec_type;
// The sink's headroom, the batch (at most kBatchMax bytes, so a frame is
// always encoded at most kBatchMax bytes in), and room for one more frame.
uint8_t g_ble_data_buffer[VOLES_FRAME_HEADROOM + kBatchMax + kFrameBufLen];
uint8_t *const kBatch = &g_ble_data_buffer[VOLES_FRAME_HEADROOM];
uint16_t g_ble_data_count; // bytes in the batch
sbc_t g_SBCInstance;

// E: the end of the PCM data.
uint32_t clipLen()
{
    return pVolesApp != nullptr ? pVolesApp->clipLen : 0;
}

bool appStreams()
{
    return pVolesApp != nullptr && pVolesApp->isStreaming != nullptr &&
           pVolesApp->isStreaming() != FALSE;
}

uint16_t frameLen(eVoleCodecType codec)
{
    switch (codec)
    {
        case MSBC_CODEC_IN_USE:
            return VOLES_MSBC_FRAME_LEN;
        case OPUS_CODEC_IN_USE:
            return VOLES_OPUS_FRAME_LEN;
        default:
            return 0;
    }
}

// Streaming ends: the clip back at its beginning, the application told.
void stopStreaming()
{
    volesCb.core.txPkt.offset = 0;
    if (pVolesApp != nullptr && pVolesApp->streamStopped != nullptr)
    {
        pVolesApp->streamStopped();
    }
}

// The batch goes to the sink where it lies, then the batch is empty.
void sendBatch()
{
    if (pVolesApp != nullptr && pVolesApp->sendFrame != nullptr)
    {
        pVolesApp->sendFrame(kBatch, g_ble_data_count);
    }
    g_ble_data_count = 0;
    std::memset(g_ble_data_buffer, 0, sizeof g_ble_data_buffer);
}

// Makes at most one frame of the codec from the clip at the cursor; returns
// its bytes (0 for none, negative for an encoder error).
int produceFrame(eVoleCodecType codec, uint8_t *frame)
{
    volePacket_t &pkt = volesCb.core.txPkt;
    const uint32_t remaining = clipLen() - pkt.offset;
    switch (codec)
    {
        case MSBC_CODEC_IN_USE:
        {
            const uint16_t chunk = static_cast<uint16_t>(
                remaining < VOLES_MSBC_PCM_LEN ? remaining : VOLES_MSBC_PCM_LEN);
            const int n = voles_msbc_encode_voice_data(pkt.data + pkt.offset, frame, chunk);
            pkt.offset += chunk;
            return n;
        }
        case OPUS_CODEC_IN_USE:
        {
            if (remaining < VOLES_OPUS_PCM_LEN)
            {
                pkt.offset = clipLen();
                return 0;
            }
            short pcm[VOLES_OPUS_PCM_LEN / 2];
            std::memcpy(pcm, pkt.data + pkt.offset, sizeof pcm);
            const int n = audio_enc_encode_frame(pcm, VOLES_OPUS_PCM_LEN / 2, frame);
            WSF_TRACE_INFO1("opus encode, output_len:%d", n);
            pkt.offset += n == VOLES_OPUS_FRAME_LEN ? VOLES_OPUS_PCM_LEN : VOLES_OPUS_PCM_LEN / 2;
            return n;
        }
        default:
            return 0;
    }
}

// The interval check: above 15 ms, ask for 7.5 to 15 ms on the link.
void checkInterval(dmConnId_t connId, uint16_t connInterval)
{
    if (connInterval > kConnIntervalMax)
    {
        voles_conn_parameter_req(connId);
    }
}

} // namespace

extern "C" void voles_app_register(const volesAppCfg_t *pCfg)
{
    pVolesApp = pCfg;
}

extern "C" eVoleCodecType voles_set_codec_type(eVoleCodecType codec_type)
{
    WSF_TRACE_INFO1("set codec type:%s",
                    codec_type != MSBC_CODEC_IN_USE ? "OPUS codec" : "MSBC code");
    if (codec_type != VOLE_CODEC_TYPE_INVALID)
    {
        g_vole_codec_type = codec_type;
    }
    return codec_type;
}

extern "C" eVoleCodecType voles_get_codec_type(void)
{
    return g_vole_codec_type;
}

extern "C" uint16_t voles_ble_buffer_size(void)
{
    return static_cast<uint16_t>(2 * frameLen(g_vole_codec_type));
}

extern "C" void voles_init(wsfHandlerId_t handlerId, eVoleCodecType codec_type)
{
    volesCb = volesCb_t{};
    volesCb.appHandlerId = handlerId;
    volesCb.core.txPkt.data = pVolesApp != nullptr ? pVolesApp->pClip : nullptr;
    volesCb.core.txPkt.len = clipLen();
    switch (codec_type)
    {
        case MSBC_CODEC_IN_USE:
            (void)sbc_encode_init(&g_SBCInstance, 1);
            break;
        case OPUS_CODEC_IN_USE:
            voles_opus_encoder_init();
            break;
        default:
            break;
    }
}

extern "C" void voles_prepare_speech(void)
{
    voles_init(volesCb.appHandlerId, g_vole_codec_type);
}

extern "C" void voles_opus_encoder_init(void)
{
    (void)audio_enc_init(0);
    WSF_TRACE_INFO0("Opus encoder initialization is finished!\r\n\n");
}

extern "C" int voles_msbc_encode_voice_data(const uint8_t *input, uint8_t *output, uint16_t len)
{
    if (input == nullptr || output == nullptr)
    {
        return 0;
    }
    ssize_t written = 0;
    (void)sbc_encoder_encode(&g_SBCInstance, input, len, output, kMsbcOutLimit, &written);
    WSF_TRACE_INFO2("voles encode, input len:%d, compressedLen:%d", len, static_cast<int>(written));
    return static_cast<int>(written);
}

extern "C" void voles_transmit_voice_data(void)
{
    const eVoleCodecType codec = voles_get_codec_type();
    volePacket_t &pkt = volesCb.core.txPkt;
    WSF_TRACE_INFO3("send %s encode data, total len:%d, offset:%d",
                    codec == MSBC_CODEC_IN_USE ? "mSBC" : "Opus", clipLen(), pkt.offset);

    int n = 0;
    if (pkt.offset >= clipLen() || pkt.data == nullptr)
    {
        stopStreaming();
    }
    else
    {
        // Encoded in place, behind the batch's frames: taken below, or left.
        n = produceFrame(codec, &kBatch[g_ble_data_count]);
    }

    const uint16_t batchLen = voles_ble_buffer_size();
    if (n >= 1 && g_ble_data_count + n <= kBatchMax)
    {
        g_ble_data_count = static_cast<uint16_t>(g_ble_data_count + n);
    }
    if (g_ble_data_count < batchLen && n == frameLen(codec) && n != 0)
    {
        voles_transmit_voice_data(); // the batch's second frame
    }
    else if (g_ble_data_count >= 1)
    {
        sendBatch();
    }
}

extern "C" void volesHandleValueCnf(attEvt_t *pMsg)
{
    if (pMsg->hdr.status != ATT_SUCCESS)
    {
        WSF_TRACE_INFO2("cnf status = %d, hdl = 0x%x\n", pMsg->hdr.status, pMsg->handle);
        return;
    }
    if (appStreams())
    {
        voles_transmit_voice_data();
    }
}

extern "C" void voles_proc_msg(wsfMsgHdr_t *pMsg)
{
    switch (pMsg->event)
    {
        case DM_CONN_OPEN_IND:
            voles_conn_open(reinterpret_cast<dmEvt_t *>(pMsg));
            break;
        case DM_CONN_CLOSE_IND:
            voles_conn_close(reinterpret_cast<dmEvt_t *>(pMsg));
            break;
        case DM_CONN_UPDATE_IND:
            voles_conn_update(reinterpret_cast<dmEvt_t *>(pMsg));
            break;
        case ATTS_HANDLE_VALUE_CNF:
            volesHandleValueCnf(reinterpret_cast<attEvt_t *>(pMsg));
            break;
        default:
            break;
    }
}

extern "C" void voles_conn_open(dmEvt_t *pMsg)
{
    const hciLeConnCmplEvt_t &open = pMsg->connOpen;
    const uint8_t *a = open.peerAddr;
    WSF_TRACE_INFO0("connection opened\n");
    WSF_TRACE_INFO1("handle = 0x%x\n", open.handle);
    WSF_TRACE_INFO1("role = 0x%x\n", open.role);
    WSF_TRACE("addrMSB = %02x%02x%02x%02x%02x%02x\n", a[5], a[4], a[3], a[2], a[1], a[0]);
    WSF_TRACE("addrLSB = %02x%02x%02x%02x%02x%02x\n", a[0], a[1], a[2], a[3], a[4], a[5]);
    WSF_TRACE_INFO1("connInterval = %d x 1.25 ms\n", open.connInterval);
    WSF_TRACE_INFO1("connLatency = %d\n", open.connLatency);
    WSF_TRACE_INFO1("supTimeout = %d ms\n", open.supTimeout * 10);
    checkInterval(static_cast<dmConnId_t>(pMsg->hdr.param), open.connInterval);
}

extern "C" void voles_stop_voice_data(void)
{
    stopStreaming();
    g_ble_data_count = 0;
}

extern "C" void voles_conn_close(dmEvt_t *)
{
    // A next phone must not get the rest of this speech before it asks.
    voles_stop_voice_data();
}

extern "C" void voles_conn_update(dmEvt_t *pMsg)
{
    const hciLeConnUpdateCmplEvt_t &update = pMsg->connUpdate;
    WSF_TRACE_INFO1("connection update status = 0x%x", update.status);
    WSF_TRACE_INFO1("handle = 0x%x", update.handle);
    WSF_TRACE_INFO1("connInterval = 0x%x", update.connInterval);
    WSF_TRACE_INFO1("connLatency = 0x%x", update.connLatency);
    WSF_TRACE_INFO1("supTimeout = 0x%x", update.supTimeout);
    checkInterval(static_cast<dmConnId_t>(pMsg->hdr.param), update.connInterval);
}

extern "C" void voles_conn_parameter_req(dmConnId_t connId)
{
    hciConnSpec_t spec = {VOLES_CONN_INTERVAL_MIN,
                          VOLES_CONN_INTERVAL_MAX,
                          VOLES_CONN_LATENCY,
                          VOLES_SUP_TIMEOUT,
                          0,
                          0xFFFF};
    DmConnUpdate(connId, &spec);
}

extern "C" void VolesResetState(void)
{
    pVolesApp = nullptr;
    volesCb = volesCb_t{};
    g_vole_codec_type = MSBC_CODEC_IN_USE;
    std::memset(g_ble_data_buffer, 0, sizeof g_ble_data_buffer);
    g_ble_data_count = 0;
    g_SBCInstance = sbc_t{};
}
