// The accessory protocol glue; see mv_app_KWD_AMA.h.
//
// Design choices:
// - Every message goes out the same way: a ControlEnvelope zeroed, filled,
//   encoded into the 128-byte reply buffer and, only when it encoded, wrapped
//   in one control frame. Responses are built by one helper (response()), so
//   the image's receive handler and the object module's public senders
//   answer with the same bytes.
// - A received frame is parsed by reading the header and the length within
//   the bytes written, then decoded into a zeroed envelope; the decode status
//   is not examined (what the decoder did not reach stays zero, so an
//   undecodable frame is command NONE). A command takes its value only from
//   the payload member of its own name (payloadIs()), so a phone that sends
//   another member never has its bytes read as the wrong message.
// - Speech state, platform and dialog counter carry over to the next
//   connection, as a phone expects of an accessory it knows; only an open
//   dialog ends with the link.

#include "mv_app_KWD_AMA.h"

#include <cstring>

#include "bda.h"
#include "byte_stream.h"
#include "hci_api.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "vole_api.h"
#include "voles_api.h"
#include "wsf_trace.h"

#ifndef AMA_DEVICE_TYPE
#error "AMA_DEVICE_TYPE: the 14-character device type (CMake SDK_AMA_DEVICE_TYPE)"
#endif
static_assert(sizeof(AMA_DEVICE_TYPE) == 15, "the device type has 14 characters");

#if defined(MV_APP_KWD_AMA_OBJECT_BUILD) && MV_APP_KWD_AMA_OBJECT_BUILD
#define AMA_OBJECT_SENDER extern "C"
#else
#define AMA_OBJECT_SENDER static
#endif

namespace
{

constexpr uint8_t kTransportVersion1 = 0x10; // version 1, the first header byte
constexpr uint8_t kStreamControl = 0x00;     // second header byte: control stream
constexpr uint8_t kStreamVoice = 0x80;       // second header byte: voice stream
constexpr uint16_t kFrameHeaderLen = AMA_FRAME_HEADER_LEN; // header and a one-byte length

constexpr char kDefaultName[] = "Zyr-AMA-LE";
constexpr size_t kNameExtendsUpTo = 10; // a stored name this short gains the suffix
constexpr size_t kAddrSuffixAt = 8;     // the address text's last four digits
constexpr size_t kAddrSuffixLen = 4;
constexpr uint32_t kWakeWordStartIndex = 8000;

constexpr uint8_t kVersionExchange[AMA_VERSION_EXCHANGE_LEN] = {
    0xFE, 0x03, // the protocol identifier: the voice service's 16-bit UUID
    0x01, 0x00, // version 1.0
    0x00, 0xFF, // two sizes of 255
    0x00, 0xFF,
};

// One frame as it is built: header, length and payload.
struct amaMsg_t
{
    uint8_t ama_buf[256];
    uint32_t len;
    uint32_t reserved;
};
amaMsg_t amaMsg;

// A dialog the phone may listen to: opened by our StartSpeech or by the
// phone's ProvideSpeech, ended by its STOP_SPEECH or ENDPOINT_SPEECH and
// by the link's end. LISTENING outside one streams nothing, so the phone
// cannot take the audio at will.
bool dialogOpen;

DeviceInformation defaultDeviceInformation()
{
    DeviceInformation info = DeviceInformation_init_zero;
    std::memcpy(info.name, kDefaultName, sizeof kDefaultName);
    std::memcpy(info.device_type, AMA_DEVICE_TYPE, sizeof(AMA_DEVICE_TYPE));
    return info;
}

// Writes the header in front of the len payload bytes at pPayload and sends
// the frame from there.
void sendFrameAt(uint8_t *pPayload, uint8_t stream, uint16_t len)
{
    uint8_t *pFrame = pPayload - kFrameHeaderLen;
    pFrame[0] = kTransportVersion1;
    pFrame[1] = stream;
    pFrame[2] = static_cast<uint8_t>(len);
    VoleBleSend(pFrame, len + kFrameHeaderLen);
}

// Builds the frame in the frame record and sends it.
bool_t sendFrame(uint8_t stream, const uint8_t *payload, uint16_t len)
{
    if (len > AMA_MAX_PAYLOAD_LEN)
    {
        return FALSE;
    }
    uint8_t *pPayload = &amaMsg.ama_buf[kFrameHeaderLen];
    if (len != 0)
    {
        std::memcpy(pPayload, payload, len);
    }
    amaMsg.len = len + kFrameHeaderLen;
    sendFrameAt(pPayload, stream, len);
    return TRUE;
}

// Encodes the envelope and sends it as one control frame.
bool_t sendEnvelope(const ControlEnvelope &envelope)
{
    uint8_t ama_cmd_buffer[AMA_CMD_BUFFER_LEN] = {};
    pb_ostream_t stream = pb_ostream_from_buffer(ama_cmd_buffer, sizeof ama_cmd_buffer);
    if (!pb_encode(&stream, ControlEnvelope_fields, &envelope))
    {
        return FALSE;
    }
    return mv_app_KWD_AMA_pb_cmd_send(ama_cmd_buffer, static_cast<uint8_t>(stream.bytes_written));
}

// A decoded enum field's value. The phone may send any number: read as the
// enum type, a value outside the enumerators would be undefined behaviour,
// so the stored bits are read as an integer of the field's size.
template <typename E> int32_t enumValue(const E &field)
{
    if constexpr (sizeof(E) == sizeof(int32_t))
    {
        int32_t v;
        std::memcpy(&v, &field, sizeof v);
        return v;
    }
    else if constexpr (sizeof(E) == sizeof(int16_t))
    {
        int16_t v;
        std::memcpy(&v, &field, sizeof v);
        return v;
    }
    else
    {
        int8_t v;
        std::memcpy(&v, &field, sizeof v);
        return v;
    }
}

// Stores any number in an enum field, as the decoder would.
template <typename E> void setEnumValue(E &field, int32_t value)
{
    static_assert(sizeof(E) <= sizeof value);
    std::memcpy(&field, &value, sizeof field); // little-endian: the low bytes
}

// A Response to `command` (any number the phone sent) with `err` and no
// payload yet.
ControlEnvelope response(int32_t command, ErrorCode err = ErrorCode_SUCCESS)
{
    ControlEnvelope envelope = ControlEnvelope_init_zero;
    setEnumValue(envelope.command, command);
    envelope.which_payload = ControlEnvelope_response_tag;
    envelope.payload.response.error_code = err;
    return envelope;
}

// A request (or notice) of the accessory: `command` with the empty payload
// member `payload`, filled by the caller where it carries fields.
ControlEnvelope request(Command command, pb_size_t payload)
{
    ControlEnvelope envelope = ControlEnvelope_init_zero;
    envelope.command = command;
    envelope.which_payload = payload;
    return envelope;
}

// What the accessory says of its set-up: no assistant override, set-up needed.
DeviceConfiguration deviceConfiguration()
{
    DeviceConfiguration configuration = DeviceConfiguration_init_zero;
    configuration.needs_assistant_override = false;
    configuration.needs_setup = true;
    return configuration;
}

// The format the phone is told for the selected codec: every Opus packet of
// the encoder is 80 bytes per 20 ms, 32 kbit/s, on every platform.
AudioFormat audioFormat(eVoleCodecType codec)
{
    switch (codec)
    {
        case MSBC_CODEC_IN_USE:
            return AudioFormat_MSBC;
        case OPUS_CODEC_IN_USE:
            return AudioFormat_OPUS_16KHZ_32KBPS_CBR_0_20MS;
        default:
            return AudioFormat_PCM_L16_16KHZ_MONO;
    }
}

bool payloadIs(const ControlEnvelope &envelope, pb_size_t tag)
{
    return envelope.which_payload == tag;
}

void advanceDialog()
{
    g_ui32AmaDialogID = g_ui32AmaDialogID >= AMA_DIALOG_ID_MAX ? 0 : g_ui32AmaDialogID + 1;
}

} // namespace

eZyrAmaStatus_t g_eAmaStatus;
uint8_t g_eAlexaAppPlatform;
uint32_t g_ui32AmaDialogID;
DeviceInformation g_amaDeviceInformation = defaultDeviceInformation();
uint8_t g_config_preroll_enabled = 1;
uint8_t g_ui8PushTalkFlag;
uint32_t g_delayedSample;
uint32_t g_endingSampleCnt;

AMA_OBJECT_SENDER bool_t mv_app_KWD_AMA_rsp_send(Command tag, ErrorCode err)
{
    return sendEnvelope(response(tag, err));
}

AMA_OBJECT_SENDER bool_t mv_app_KWD_AMA_speech_rsp_send(Command cmd, uint32_t dialogId)
{
    ControlEnvelope envelope = response(cmd);
    envelope.payload.response.which_payload = Response_dialog_tag;
    envelope.payload.response.payload.dialog.id = dialogId;
    return sendEnvelope(envelope);
}

#if defined(MV_APP_KWD_AMA_OBJECT_BUILD) && MV_APP_KWD_AMA_OBJECT_BUILD
extern "C" bool_t mv_app_KWD_AMA_keep_alive_send(void)
{
    return sendEnvelope(request(Command_KEEP_ALIVE, ControlEnvelope_keep_alive_tag));
}

extern "C" bool_t mv_app_KWD_AMA_notify_config_send(void)
{
    ControlEnvelope envelope = request(Command_NOTIFY_DEVICE_CONFIGURATION,
                                       ControlEnvelope_notify_device_configuration_tag);
    envelope.payload.notify_device_configuration.device_configuration = deviceConfiguration();
    return sendEnvelope(envelope);
}
#endif

extern "C" bool_t mv_app_KWD_AMA_tx_ver_exchange_send(void)
{
    VoleBleSend(const_cast<uint8_t *>(kVersionExchange), sizeof kVersionExchange);
    return TRUE;
}

extern "C" bool_t mv_app_KWD_AMA_pb_cmd_send(const uint8_t *cmd_buf, uint8_t length)
{
    return sendFrame(kStreamControl, cmd_buf, length);
}

extern "C" uint16_t mv_app_KWD_AMA_stream_send(const uint8_t *buf, uint16_t len)
{
    return sendFrame(kStreamVoice, buf, len) ? static_cast<uint16_t>(len + kFrameHeaderLen) : 0;
}

extern "C" uint16_t mv_app_KWD_AMA_stream_send_in_place(uint8_t *buf, uint16_t len)
{
    if (len > AMA_MAX_PAYLOAD_LEN)
    {
        return 0;
    }
    sendFrameAt(buf, kStreamVoice, len);
    return static_cast<uint16_t>(len + kFrameHeaderLen);
}

extern "C" bool_t mv_app_KWD_AMA_start_speech_send(void)
{
    const eVoleCodecType codec = voles_get_codec_type();
    WSF_TRACE_INFO2("start speech send, codec type:%d, Alexa App Platform:%d", codec,
                    g_eAlexaAppPlatform);
    ControlEnvelope envelope = request(Command_START_SPEECH, ControlEnvelope_start_speech_tag);
    StartSpeech &speech = envelope.payload.start_speech;
    speech.settings.audio_profile = AudioProfile_NEAR_FIELD;
    speech.settings.audio_format = audioFormat(codec);
    speech.settings.audio_source = AudioSource_STREAM;
    if (g_ui8PushTalkFlag != 0 || g_config_preroll_enabled != 1)
    {
        speech.initiator.type = SpeechInitiator_Type_TAP;
    }
    else
    {
        speech.initiator.type = SpeechInitiator_Type_WAKEWORD;
        speech.initiator.wake_word.start_index_in_samples = kWakeWordStartIndex;
        speech.initiator.wake_word.end_index_in_samples =
            g_delayedSample + kWakeWordStartIndex - g_endingSampleCnt;
    }
    speech.dialog.id = g_ui32AmaDialogID;
    speech.suppressEarcon = false;
    const bool_t sent = sendEnvelope(envelope);
    if (sent)
    {
        dialogOpen = true;
    }
    return sent;
}

extern "C" bool_t mv_app_KWD_AMA_get_central_info_send(void)
{
    return sendEnvelope(
        request(Command_GET_CENTRAL_INFORMATION, ControlEnvelope_get_central_information_tag));
}

extern "C" bool_t mv_app_KWD_AMA_sync_rsp_send(void)
{
    return mv_app_KWD_AMA_rsp_send(Command_SYNCHRONIZE_SETTINGS, ErrorCode_SUCCESS);
}

extern "C" bool_t mv_app_KWD_AMA_get_devinfo_rsp_send(void)
{
    const char *addr = Bda2Str(HciGetBdAddr());
    char *name = g_amaDeviceInformation.name;
    size_t nameLen = 0;
    while (nameLen < sizeof g_amaDeviceInformation.name && name[nameLen] != '\0')
    {
        nameLen++;
    }
    if (nameLen <= kNameExtendsUpTo)
    {
        // Tells one remote from another in the phone's list; once extended
        // the name is longer than 10 and stays as it is.
        name[nameLen] = '-';
        std::memcpy(&name[nameLen + 1], &addr[kAddrSuffixAt], kAddrSuffixLen);
        name[nameLen + 1 + kAddrSuffixLen] = '\0';
    }

    ControlEnvelope envelope = response(Command_GET_DEVICE_INFORMATION);
    Response &rsp = envelope.payload.response;
    rsp.which_payload = Response_device_information_tag;
    DeviceInformation &info = rsp.payload.device_information;
    std::memcpy(info.serial_number, addr, BDA_ADDR_STR_LEN);
    std::memcpy(info.name, g_amaDeviceInformation.name, sizeof info.name);
    info.supported_transports_count = 1;
    info.supported_transports[0] = Transport_BLUETOOTH_LOW_ENERGY;
    std::memcpy(info.device_type, g_amaDeviceInformation.device_type, sizeof info.device_type);
    return sendEnvelope(envelope);
}

extern "C" bool_t mv_app_KWD_AMA_get_devconf_rsp_send(void)
{
    ControlEnvelope envelope = response(Command_GET_DEVICE_CONFIGURATION);
    envelope.payload.response.which_payload = Response_device_configuration_tag;
    envelope.payload.response.payload.device_configuration = deviceConfiguration();
    return sendEnvelope(envelope);
}

extern "C" bool_t mv_app_KWD_AMA_provide_speech_rsp_send(uint32_t dialogId)
{
    ControlEnvelope envelope = response(Command_PROVIDE_SPEECH);
    envelope.payload.response.which_payload = Response_speech_provider_tag;
    SpeechProvider &provider = envelope.payload.response.payload.speech_provider;
    provider.speech_settings.audio_profile = AudioProfile_NEAR_FIELD;
    provider.speech_settings.audio_format = audioFormat(voles_get_codec_type());
    provider.speech_settings.audio_source = AudioSource_STREAM;
    provider.dialog.id = dialogId;
    return sendEnvelope(envelope);
}

namespace
{

// The phone ended a dialog: the audio stops at once, the answer carries its
// id, and the counter moves on whether or not the answer could be sent.
void endDialog(Command command, uint32_t dialogId)
{
    dialogOpen = false;
    voles_stop_voice_data();
    mv_app_KWD_AMA_speech_rsp_send(command, dialogId);
    advanceDialog();
}

// The phone asks for speech itself: once the answer went out, a dialog is
// open with the clip ready from its beginning.
void provideSpeech(uint32_t dialogId)
{
    if (mv_app_KWD_AMA_provide_speech_rsp_send(dialogId))
    {
        voles_prepare_speech();
        dialogOpen = true;
    }
}

void speechState(const ControlEnvelope &envelope)
{
    const int32_t state = payloadIs(envelope, ControlEnvelope_notify_speech_state_tag)
                              ? enumValue(envelope.payload.notify_speech_state.state)
                              : int32_t{SpeechState_IDLE};
    WSF_TRACE_INFO1("rx handl:speech state, %d", state);
    switch (state)
    {
        case SpeechState_IDLE:
            g_eAmaStatus = ZYR_AMA_IDLE;
            WSF_TRACE_INFO0("[AMA] Cmd NOTIFY_SPEECH_STATE recv IDLE\n");
            break;
        case SpeechState_LISTENING:
            g_eAmaStatus = ZYR_AMA_LISTENING;
            WSF_TRACE_INFO0("[AMA] Cmd NOTIFY_SPEECH_STATE recv LISTENING\n");
            if (!dialogOpen)
            {
                WSF_TRACE_INFO0("[AMA] LISTENING without an open dialog ignored\n");
                break;
            }
            mvvoleStartSendVoiceData();
            break;
        case SpeechState_PROCESSING:
            g_eAmaStatus = ZYR_AMA_PROCESSING;
            WSF_TRACE_INFO0("[AMA] Cmd NOTIFY_SPEECH_STATE recv PROCESSING\n");
            break;
        case SpeechState_SPEAKING:
            g_eAmaStatus = ZYR_AMA_SPEAKING;
            WSF_TRACE_INFO0("[AMA] Cmd NOTIFY_SPEECH_STATE recv SPEAKING\n");
            break;
        default:
            WSF_TRACE_INFO1("[AMA] Cmd NOTIFY_SPEECH_STATE recv unknown %d\n", state);
            break;
    }
}

void centralInformation(const ControlEnvelope &envelope)
{
    if (!payloadIs(envelope, ControlEnvelope_response_tag) ||
        envelope.payload.response.which_payload != Response_central_information_tag)
    {
        return;
    }
    const CentralInformation &central = envelope.payload.response.payload.central_information;
    const int32_t platform = enumValue(central.platform);
    WSF_TRACE_INFO2("[AMA] Platform : %d Name : %s\n", platform, central.name);
    g_eAlexaAppPlatform = static_cast<uint8_t>(platform);
}

void handle(const ControlEnvelope &envelope)
{
    const int32_t command = enumValue(envelope.command);
    WSF_TRACE_INFO1("ama rx command:%d", command);
    switch (command)
    {
        case Command_PROVIDE_SPEECH:
            provideSpeech(payloadIs(envelope, ControlEnvelope_provide_speech_tag)
                              ? envelope.payload.provide_speech.dialog.id
                              : 0);
            break;
        case Command_START_SPEECH:
            break;
        case Command_STOP_SPEECH:
            endDialog(Command_STOP_SPEECH, payloadIs(envelope, ControlEnvelope_stop_speech_tag)
                                               ? envelope.payload.stop_speech.dialog.id
                                               : 0);
            break;
        case Command_ENDPOINT_SPEECH:
            endDialog(Command_ENDPOINT_SPEECH,
                      payloadIs(envelope, ControlEnvelope_endpoint_speech_tag)
                          ? envelope.payload.endpoint_speech.dialog.id
                          : 0);
            break;
        case Command_NOTIFY_SPEECH_STATE:
            speechState(envelope);
            break;
        case Command_GET_DEVICE_INFORMATION:
            mv_app_KWD_AMA_get_devinfo_rsp_send();
            break;
        case Command_GET_DEVICE_CONFIGURATION:
            mv_app_KWD_AMA_get_devconf_rsp_send();
            break;
        case Command_SYNCHRONIZE_SETTINGS:
            g_eAmaStatus = ZYR_AMA_IDLE;
            mv_app_KWD_AMA_sync_rsp_send();
            mv_app_KWD_AMA_get_central_info_send();
            break;
        case Command_KEEP_ALIVE:
            // The phone's own answer to a keep-alive of ours carries a
            // response: answering it would ping-pong.
            if (payloadIs(envelope, ControlEnvelope_keep_alive_tag))
            {
                mv_app_KWD_AMA_rsp_send(Command_KEEP_ALIVE, ErrorCode_SUCCESS);
            }
            break;
        case Command_GET_CENTRAL_INFORMATION:
            centralInformation(envelope);
            break;
        default: // START_SETUP, COMPLETE_SETUP, NONE and anything else
            sendEnvelope(response(command));
            break;
    }
}

} // namespace

extern "C" int mv_app_KWD_AMA_rx_handler(uint8_t *data, uint16_t len)
{
    if (data == nullptr)
    {
        return -1;
    }
    // Transport header (version and stream id are not examined), then a
    // one- or two-byte length, most significant byte first. A write shorter
    // than that is dropped; a length beyond the bytes written is cut to them.
    ByteReader r(data, len);
    r.skip(1);
    const bool twoByteLength = (r.u8() & AMA_TRANSPORT_HEADER_LENGTH_TYPE_MASK) != 0;
    size_t payloadLen = twoByteLength ? r.be16() : r.u8();
    if (!r.ok())
    {
        return 0;
    }
    payloadLen = payloadLen < r.left() ? payloadLen : r.left();
    const uint8_t *payload = r.bytes(payloadLen);

    ControlEnvelope envelope = ControlEnvelope_init_zero;
    pb_istream_t stream = pb_istream_from_buffer(payload, payloadLen);
    (void)pb_decode(&stream, ControlEnvelope_fields, &envelope);
    handle(envelope);
    return 0;
}

extern "C" void mv_app_KWD_AMA_conn_close(void)
{
    dialogOpen = false;
}

extern "C" void MvAppKwdAmaResetState(void)
{
    dialogOpen = false;
    g_eAmaStatus = ZYR_AMA_INIT;
    g_eAlexaAppPlatform = 0;
    g_ui32AmaDialogID = 0;
    g_amaDeviceInformation = defaultDeviceInformation();
    g_config_preroll_enabled = 1;
    g_ui8PushTalkFlag = 0;
    g_delayedSample = 0;
    g_endingSampleCnt = 0;
    amaMsg = amaMsg_t{};
}
