// Accessory protocol schema: the wire rules of the generated descriptor
// tables, and a decode of every message a phone may send.
//
// Inputs are written here byte by byte with a small protobuf writer of the
// test's own, so that the decoder is not checked against its own encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ama.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// ---- A minimal protobuf writer -------------------------------------------------

void varint(Bytes &out, uint64_t v)
{
    // Writes 7 bits at a time, low group first, setting the top bit on every byte but the last.
    // For example, 8000 becomes 0xC0 0x3E.
    while (v >= 0x80)
    {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

Bytes vint(uint32_t tag, uint64_t value)
{
    Bytes out;
    // The key is the field number shifted left by 3, with wire type 0 for a varint; field 1 gives
    // 0x08.
    varint(out, (uint64_t{tag} << 3) | 0);
    varint(out, value);
    return out;
}

Bytes sub(uint32_t tag, const Bytes &body)
{
    Bytes out;
    // Wire type 2: the body's length goes in front as a varint. Field 9 gives the key 0x4A.
    varint(out, (uint64_t{tag} << 3) | 2);
    varint(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes str(uint32_t tag, const std::string &s)
{
    // A string is written like a submessage: raw characters, with no terminator.
    return sub(tag, Bytes(s.begin(), s.end()));
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// An envelope: command, then the payload member `tag` holding `body`.
Bytes envelope(uint32_t command, uint32_t tag, const Bytes &body)
{
    // envelope(20, 9, body) is command 20 with `body` as field 9, the response member.
    return cat({vint(1, command), sub(tag, body)});
}

// ---- nanopb round trips ----------------------------------------------------------

// Encodes into the 128-byte buffer the accessory uses.
bool encode(const ControlEnvelope &env, Bytes &out)
{
    // The bytes written are copied even when encoding fails, so a failing test shows what was
    // produced.
    uint8_t buffer[128];
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, sizeof buffer);
    const bool ok = pb_encode(&stream, ControlEnvelope_fields, &env);
    out.assign(buffer, buffer + stream.bytes_written);
    return ok;
}

bool decode(const Bytes &in, ControlEnvelope &env)
{
    // The envelope is cleared before each decode, so nothing from an earlier case carries over.
    env = ControlEnvelope_init_zero;
    pb_istream_t stream = pb_istream_from_buffer(in.data(), in.size());
    return pb_decode(&stream, ControlEnvelope_fields, &env);
}

Bytes encoded(const ControlEnvelope &env)
{
    Bytes out;
    // EXPECT rather than ASSERT, so the caller still compares whatever bytes came out.
    EXPECT_TRUE(encode(env, out));
    return out;
}

// ---- Wire rules --------------------------------------------------------------------

TEST(AmaSchemaEncode, CommandOnly)
{
    ControlEnvelope env = ControlEnvelope_init_zero;
    env.command = Command_START_SPEECH;
    // Key 0x08 (field 1), then the command value; with no payload selected, nothing else is
    // written.
    EXPECT_EQ(encoded(env), (Bytes{0x08, 0x0B}));
}

TEST(AmaSchemaEncode, EmptyResponseIsStillWritten)
{
    ControlEnvelope env = ControlEnvelope_init_zero;
    env.command = Command_SYNCHRONIZE_SETTINGS;
    env.which_payload = ControlEnvelope_response_tag;
    env.payload.response.error_code = ErrorCode_SUCCESS;
    // Choosing a oneof member writes it even when all its fields are zero: key 0x4A, length 0.
    EXPECT_EQ(encoded(env), (Bytes{0x08, 0x32, 0x4A, 0x00}));
}

TEST(AmaSchemaEncode, HighTagsTakeTwoByteKeys)
{
    ControlEnvelope env = ControlEnvelope_init_zero;
    env.command = Command_GET_CENTRAL_INFORMATION;
    env.which_payload = ControlEnvelope_get_central_information_tag;
    // Field 103 with wire type 2 is key 826, which needs two varint bytes, 0xBA 0x06. Field 55 is
    // key 442, written 0xBA 0x03.
    EXPECT_EQ(encoded(env), (Bytes{0x08, 0x67, 0xBA, 0x06, 0x00}));

    env.command = Command_KEEP_ALIVE;
    env.which_payload = ControlEnvelope_keep_alive_tag;
    EXPECT_EQ(encoded(env), (Bytes{0x08, 0x37, 0xBA, 0x03, 0x00}));
}

TEST(AmaSchemaEncode, SubmessagesOutsideAOneofOnlyWhenNotAllZero)
{
    ControlEnvelope env = ControlEnvelope_init_zero;
    env.command = Command_START_SPEECH;
    env.which_payload = ControlEnvelope_start_speech_tag;
    // CLOSE_TALK, PCM, STREAM and dialog 0: every field zero, nothing written.
    EXPECT_EQ(encoded(env), (Bytes{0x08, 0x0B, 0x5A, 0x00}));

    // Dialog is field 3 (key 0x1A) holding id 1 as 0x08 0x01; the outer length grows to 4.
    env.payload.start_speech.dialog.id = 1;
    EXPECT_EQ(encoded(env), (Bytes{0x08, 0x0B, 0x5A, 0x04, 0x1A, 0x02, 0x08, 0x01}));

    // A nested submessage counts: the initiator holds only a wake word here.
    env.payload.start_speech.dialog.id = 0;
    // The 8000 is written as 0x08 0xC0 0x3E, inside wake_word (0x12), inside initiator (0x12),
    // giving lengths 3, 5 and 7. The dialog, now all zero again, is left out.
    env.payload.start_speech.initiator.wake_word.start_index_in_samples = 8000;
    EXPECT_EQ(encoded(env),
              (Bytes{0x08, 0x0B, 0x5A, 0x07, 0x12, 0x05, 0x12, 0x03, 0x08, 0xC0, 0x3E}));
}

TEST(AmaSchemaEncode, DeviceConfigurationReply)
{
    ControlEnvelope env = ControlEnvelope_init_zero;
    env.command = Command_GET_DEVICE_CONFIGURATION;
    env.which_payload = ControlEnvelope_response_tag;
    env.payload.response.which_payload = Response_device_configuration_tag;
    env.payload.response.payload.device_configuration.needs_assistant_override = false;
    env.payload.response.payload.device_configuration.needs_setup = true;
    // device_configuration is Response field 10 (key 0x52). Only needs_setup (field 2) is written,
    // since the false flag is zero.
    EXPECT_EQ(encoded(env), (Bytes{0x08, 0x15, 0x4A, 0x04, 0x52, 0x02, 0x10, 0x01}));
}

TEST(AmaSchemaEncode, DeviceInformationWithAFullLengthDeviceType)
{
    ControlEnvelope env = ControlEnvelope_init_zero;
    env.command = Command_GET_DEVICE_INFORMATION;
    env.which_payload = ControlEnvelope_response_tag;
    env.payload.response.which_payload = Response_device_information_tag;
    DeviceInformation &info = env.payload.response.payload.device_information;
    std::strcpy(info.serial_number, "C0FFEE123456");
    // OtherLimits shows a 16-character name failing, so 15 characters is the most this field
    // holds.
    std::strcpy(info.name, "Zyr-AMA-LE-3456"); // 15 characters: the extended name
    info.supported_transports_count = 1;
    info.supported_transports[0] = Transport_BLUETOOTH_LOW_ENERGY;
    std::strcpy(info.device_type, "A1B2C3D4E5F6G7"); // 14 characters

    // The packed transports field is written because its count is 1, even though its one entry is
    // zero.
    const Bytes devInfo = cat({str(1, "C0FFEE123456"), str(2, "Zyr-AMA-LE-3456"),
                               Bytes{0x1A, 0x01, 0x00}, // packed, one entry of 0
                               str(4, "A1B2C3D4E5F6G7")});
    // device_information is Response field 3, carried as the response member of command 20.
    const Bytes expected = envelope(20, 9, sub(3, devInfo));
    EXPECT_EQ(encoded(env), expected);
    // The whole reply must fit the 128-byte buffer that encode() uses.
    EXPECT_LE(expected.size(), 128u);

    // And it reads back whole.
    ControlEnvelope back;
    ASSERT_TRUE(decode(expected, back));
    EXPECT_STREQ(back.payload.response.payload.device_information.device_type, "A1B2C3D4E5F6G7");
}

TEST(AmaSchemaEncode, FailsWhenTheBufferIsTooSmall)
{
    ControlEnvelope env = ControlEnvelope_init_zero;
    env.command = Command_GET_DEVICE_INFORMATION;
    env.which_payload = ControlEnvelope_response_tag;
    env.payload.response.which_payload = Response_device_information_tag;
    std::strcpy(env.payload.response.payload.device_information.serial_number, "C0FFEE123456");
    // Eight bytes cannot hold even the serial number's key, length and 12 characters, so pb_encode
    // must report failure.
    uint8_t small[8];
    pb_ostream_t stream = pb_ostream_from_buffer(small, sizeof small);
    EXPECT_FALSE(pb_encode(&stream, ControlEnvelope_fields, &env));
}

// ---- Size limits on received messages ------------------------------------------------

TEST(AmaSchemaDecode, CentralNameHoldsAtMost31Characters)
{
    // The lengths straddle the limit: 31 decodes and 32 fails, which leaves room for a terminator
    // in the field.
    for (std::size_t length : {0u, 1u, 31u, 32u, 40u})
    {
        const std::string name(length, 'p');
        // Command 103 answered through the response member (9) with central_information (field
        // 13): a name and a platform.
        const Bytes in = envelope(103, 9, sub(13, cat({str(1, name), vint(2, Platform_ANDROID)})));
        ControlEnvelope env;
        const bool ok = decode(in, env);
        EXPECT_EQ(ok, length < 32) << length << " characters";
        if (ok)
        {
            EXPECT_EQ(std::string(env.payload.response.payload.central_information.name), name);
            EXPECT_EQ(env.payload.response.payload.central_information.platform, Platform_ANDROID);
        }
    }
}

TEST(AmaSchemaDecode, OtherLimits)
{
    struct Case
    {
        const char *what;
        Bytes in;
        bool ok;
    };
    // wakeWord(n): StartSpeech, then initiator (2), then wake_word (2), then metadata (4) of n
    // bytes.
    const auto wakeWord = [](std::size_t metadata)
    { return envelope(11, 11, sub(2, sub(2, sub(4, Bytes(metadata, 0xEE))))); };
    // transports(n): device information in field 1, with a packed transports field of n one-byte
    // entries.
    const auto transports = [](std::size_t count)
    { return envelope(27, 27, sub(1, sub(3, Bytes(count, 0x01)))); };
    // deviceName(n): the device name, field 2, of n characters.
    const auto deviceName = [](std::size_t length)
    { return envelope(27, 27, sub(1, str(2, std::string(length, 'n')))); };
    // identifier(n): response member, then connection_details (8), then identifier (1) of n bytes.
    const auto identifier = [](std::size_t length)
    { return envelope(20, 9, sub(8, sub(1, Bytes(length, 0x11)))); };
    // Each limit is tried at its bound and at one past it, so an off-by-one either way fails a
    // case.
    const Case cases[] = {
        {"metadata 256 bytes", wakeWord(256), true},
        {"metadata 257 bytes", wakeWord(257), false},
        {"4 transports", transports(4), true},
        {"5 transports", transports(5), false},
        {"name of 15", deviceName(15), true},
        {"name of 16", deviceName(16), false},
        {"identifier 64 bytes", identifier(64), true},
        {"identifier 65 bytes", identifier(65), false},
        {"AT command of 33", envelope(40, 40, str(1, std::string(33, 'a'))), true},
        {"AT command of 34", envelope(40, 40, str(1, std::string(34, 'a'))), false},
        {"length past the end", Bytes{0x08, 0x0A, 0x52, 0x05, 0x0A}, false},
        {"truncated varint", Bytes{0x08, 0x80}, false},
    };
    for (const Case &c : cases)
    {
        ControlEnvelope env;
        EXPECT_EQ(decode(c.in, env), c.ok) << c.what;
    }
}

TEST(AmaSchemaDecode, UnknownFieldsAreSkipped)
{
    // Fields 200 and 300 are not in the envelope; one varint and one length-delimited field must
    // both be skipped, around a known payload.
    const Bytes in = cat(
        {vint(1, 14), vint(200, 9), sub(14, vint(1, SpeechState_LISTENING)), str(300, "later")});
    ControlEnvelope env;
    ASSERT_TRUE(decode(in, env));
    EXPECT_EQ(env.command, Command_NOTIFY_SPEECH_STATE);
    EXPECT_EQ(env.which_payload, ControlEnvelope_notify_speech_state_tag);
    EXPECT_EQ(env.payload.notify_speech_state.state, SpeechState_LISTENING);
}

// ---- Every message the phone may send ---------------------------------------------

bool captureName(pb_istream_t *stream, const pb_field_t *, void **arg)
{
    // The stream passed to the callback covers only this field, so bytes_left is the name's full
    // length; nothing limits how long it may be.
    auto *out = static_cast<std::string *>(*arg);
    out->resize(stream->bytes_left);
    return pb_read(stream, reinterpret_cast<pb_byte_t *>(out->data()), out->size());
}

// `which` is the expected which_payload, and `check` may be null for payloads with no fields to
// compare.
struct PhoneMessage
{
    const char *name;
    Bytes in;
    pb_size_t which;
    std::function<void(const ControlEnvelope &)> check;
};

std::vector<PhoneMessage> phoneMessages()
{
    // Every wake word field is set: start 8000, end 16000, near_miss 1, and three bytes of
    // metadata.
    const Bytes wakeWord = cat({vint(1, 8000), vint(2, 16000), vint(3, 1), sub(4, Bytes{1, 2, 3})});
    const Bytes battery = cat({vint(1, 80), vint(2, 100), vint(3, DeviceBattery_Status_CHARGING)});
    const Bytes status = cat({vint(1, ConnectionStatus_CONNECTION_STATUS_CONNECTED),
                              vint(2, ConnectionStatus_CONNECTION_STATUS_DISCONNECTED),
                              vint(3, DevicePresence_DEVICE_PRESENCE_ACCESSIBLE)});
    // The packed transports {0, 1} give a count of 2, and the check expects entry 1 to read back
    // as RFCOMM.
    const Bytes devInfo =
        cat({str(1, "SN1"), str(2, "Remote"), sub(3, Bytes{0x00, 0x01}), str(4, "TYPE"), vint(5, 5),
             sub(6, battery), sub(7, status), vint(8, 9)});
    const Bytes settings = cat({vint(1, AudioProfile_FAR_FIELD), vint(2, AudioFormat_MSBC),
                                vint(3, AudioSource_BLUETOOTH_SCO)});

    // Requests use their command number as the payload member. The Response cases at the end use
    // member 9 with the command they answer.
    return {
        {"ProvideSpeech", envelope(10, 10, sub(1, vint(1, 42))), ControlEnvelope_provide_speech_tag,
         [](const ControlEnvelope &e) { EXPECT_EQ(e.payload.provide_speech.dialog.id, 42u); }},
        {"StartSpeech",
         envelope(11, 11,
                  cat({sub(1, settings),
                       sub(2, cat({vint(1, SpeechInitiator_Type_WAKEWORD), sub(2, wakeWord)})),
                       sub(3, vint(1, 7)), vint(4, 1)})),
         ControlEnvelope_start_speech_tag,
         [](const ControlEnvelope &e)
         {
             const StartSpeech &s = e.payload.start_speech;
             EXPECT_EQ(s.settings.audio_profile, AudioProfile_FAR_FIELD);
             EXPECT_EQ(s.settings.audio_format, AudioFormat_MSBC);
             EXPECT_EQ(s.settings.audio_source, AudioSource_BLUETOOTH_SCO);
             EXPECT_EQ(s.initiator.type, SpeechInitiator_Type_WAKEWORD);
             EXPECT_EQ(s.initiator.wake_word.start_index_in_samples, 8000u);
             EXPECT_EQ(s.initiator.wake_word.end_index_in_samples, 16000u);
             EXPECT_TRUE(s.initiator.wake_word.near_miss);
             ASSERT_EQ(s.initiator.wake_word.metadata.size, 3u);
             EXPECT_EQ(s.initiator.wake_word.metadata.bytes[2], 3);
             EXPECT_EQ(s.dialog.id, 7u);
             EXPECT_TRUE(s.suppressEarcon);
         }},
        {"StopSpeech",
         envelope(12, 12, cat({vint(1, ErrorCode_USER_CANCELLED), sub(2, vint(1, 9))})),
         ControlEnvelope_stop_speech_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.stop_speech.error_code, ErrorCode_USER_CANCELLED);
             EXPECT_EQ(e.payload.stop_speech.dialog.id, 9u);
         }},
        {"EndpointSpeech", envelope(13, 13, sub(1, vint(1, 3))),
         ControlEnvelope_endpoint_speech_tag,
         [](const ControlEnvelope &e) { EXPECT_EQ(e.payload.endpoint_speech.dialog.id, 3u); }},
        {"NotifySpeechState", envelope(14, 14, vint(1, SpeechState_SPEAKING)),
         ControlEnvelope_notify_speech_state_tag,
         [](const ControlEnvelope &e)
         { EXPECT_EQ(e.payload.notify_speech_state.state, SpeechState_SPEAKING); }},
        {"GetDeviceInformation", envelope(20, 20, vint(1, 77)),
         ControlEnvelope_get_device_information_tag,
         [](const ControlEnvelope &e)
         { EXPECT_EQ(e.payload.get_device_information.device_id, 77u); }},
        {"GetDeviceConfiguration", envelope(21, 21, {}),
         ControlEnvelope_get_device_configuration_tag, nullptr},
        {"OverrideAssistant", envelope(22, 22, vint(1, ErrorCode_UNSUPPORTED)),
         ControlEnvelope_override_assistant_tag,
         [](const ControlEnvelope &e)
         { EXPECT_EQ(e.payload.override_assistant.error_code, ErrorCode_UNSUPPORTED); }},
        {"StartSetup", envelope(23, 23, {}), ControlEnvelope_start_setup_tag, nullptr},
        {"CompleteSetup", envelope(24, 24, vint(1, ErrorCode_BUSY)),
         ControlEnvelope_complete_setup_tag,
         [](const ControlEnvelope &e)
         { EXPECT_EQ(e.payload.complete_setup.error_code, ErrorCode_BUSY); }},
        {"NotifyDeviceConfiguration", envelope(25, 25, sub(1, cat({vint(1, 1), vint(2, 1)}))),
         ControlEnvelope_notify_device_configuration_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_TRUE(e.payload.notify_device_configuration.device_configuration
                             .needs_assistant_override);
             EXPECT_TRUE(e.payload.notify_device_configuration.device_configuration.needs_setup);
         }},
        {"NotifyDeviceInformation", envelope(27, 27, sub(1, devInfo)),
         ControlEnvelope_notify_device_information_tag,
         [](const ControlEnvelope &e)
         {
             const DeviceInformation &d = e.payload.notify_device_information.device_information;
             EXPECT_STREQ(d.serial_number, "SN1");
             EXPECT_STREQ(d.name, "Remote");
             ASSERT_EQ(d.supported_transports_count, 2u);
             EXPECT_EQ(d.supported_transports[1], Transport_BLUETOOTH_RFCOMM);
             EXPECT_STREQ(d.device_type, "TYPE");
             EXPECT_EQ(d.device_id, 5u);
             EXPECT_EQ(d.battery.level, 80u);
             EXPECT_EQ(d.battery.scale, 100u);
             EXPECT_EQ(d.battery.status, DeviceBattery_Status_CHARGING);
             EXPECT_EQ(d.status.link, ConnectionStatus_CONNECTION_STATUS_CONNECTED);
             EXPECT_EQ(d.status.nfmi, ConnectionStatus_CONNECTION_STATUS_DISCONNECTED);
             EXPECT_EQ(d.status.presence, DevicePresence_DEVICE_PRESENCE_ACCESSIBLE);
             EXPECT_EQ(d.product_color, 9u);
         }},
        {"UpgradeTransport", envelope(30, 30, vint(1, Transport_BLUETOOTH_RFCOMM)),
         ControlEnvelope_upgrade_transport_tag,
         [](const ControlEnvelope &e)
         { EXPECT_EQ(e.payload.upgrade_transport.transport, Transport_BLUETOOTH_RFCOMM); }},
        {"SwitchTransport", envelope(31, 31, vint(1, Transport_BLUETOOTH_IAP)),
         ControlEnvelope_switch_transport_tag,
         [](const ControlEnvelope &e)
         { EXPECT_EQ(e.payload.switch_transport.new_transport, Transport_BLUETOOTH_IAP); }},
        {"ForwardATCommand", envelope(40, 40, str(1, "AT+CHUP")),
         ControlEnvelope_forward_at_command_tag,
         [](const ControlEnvelope &e)
         { EXPECT_STREQ(e.payload.forward_at_command.command, "AT+CHUP"); }},
        {"IncomingCall", envelope(41, 41, str(1, "+15551234")), ControlEnvelope_incoming_call_tag,
         [](const ControlEnvelope &e)
         { EXPECT_STREQ(e.payload.incoming_call.caller_number, "+15551234"); }},
        {"SynchronizeSettings", envelope(50, 50, cat({vint(1, 1), vint(2, 0x12345678)})),
         ControlEnvelope_synchronize_settings_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.synchronize_settings.timestamp_hi, 1u);
             EXPECT_EQ(e.payload.synchronize_settings.timestamp_lo, 0x12345678u);
         }},
        {"ResetConnection", envelope(51, 51, cat({vint(1, 30), vint(2, 1)})),
         ControlEnvelope_reset_connection_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.reset_connection.timeout, 30u);
             EXPECT_TRUE(e.payload.reset_connection.force_disconnect);
         }},
        {"KeepAlive", envelope(55, 55, {}), ControlEnvelope_keep_alive_tag, nullptr},
        {"RemoveDevice", envelope(56, 56, {}), ControlEnvelope_remove_device_tag, nullptr},
        {"IssueMediaControl", envelope(60, 60, vint(1, MediaControl_PLAY_PAUSE)),
         ControlEnvelope_issue_media_control_tag,
         [](const ControlEnvelope &e)
         { EXPECT_EQ(e.payload.issue_media_control.control, MediaControl_PLAY_PAUSE); }},
        {"GetState", envelope(100, 100, vint(1, 0x200)), ControlEnvelope_get_state_tag,
         [](const ControlEnvelope &e) { EXPECT_EQ(e.payload.get_state.feature, 0x200u); }},
        {"SetState", envelope(101, 101, sub(1, cat({vint(1, 0x37), vint(2, 1)}))),
         ControlEnvelope_set_state_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.set_state.state.feature, 0x37u);
             EXPECT_EQ(e.payload.set_state.state.which_value, State_boolean_tag);
             EXPECT_TRUE(e.payload.set_state.state.value.boolean);
         }},
        {"SynchronizeState", envelope(102, 102, sub(1, cat({vint(1, 0x130), vint(3, 5)}))),
         ControlEnvelope_synchronize_state_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.synchronize_state.state.which_value, State_integer_tag);
             EXPECT_EQ(e.payload.synchronize_state.state.value.integer, 5u);
         }},
        {"GetCentralInformation", envelope(103, 103, {}),
         ControlEnvelope_get_central_information_tag, nullptr},
        // The phone answering a request of the accessory.
        {"Response/device_information", envelope(20, 9, sub(3, devInfo)),
         ControlEnvelope_response_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.response.which_payload, Response_device_information_tag);
             EXPECT_STREQ(e.payload.response.payload.device_information.name, "Remote");
         }},
        {"Response/state", envelope(100, 9, sub(7, cat({vint(1, 0x203), vint(2, 1)}))),
         ControlEnvelope_response_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.response.which_payload, Response_state_tag);
             EXPECT_EQ(e.payload.response.payload.state.feature, 0x203u);
         }},
        {"Response/connection_details", envelope(51, 9, sub(8, sub(1, Bytes{0xAA, 0xBB}))),
         ControlEnvelope_response_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.response.which_payload, Response_connection_details_tag);
             EXPECT_EQ(e.payload.response.payload.connection_details.identifier.size, 2u);
         }},
        {"Response/device_configuration", envelope(21, 9, sub(10, vint(2, 1))),
         ControlEnvelope_response_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.response.which_payload, Response_device_configuration_tag);
             EXPECT_TRUE(e.payload.response.payload.device_configuration.needs_setup);
         }},
        {"Response/central_information",
         envelope(103, 9, sub(13, cat({str(1, "Pixel"), vint(2, Platform_ANDROID)}))),
         ControlEnvelope_response_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.response.which_payload, Response_central_information_tag);
             EXPECT_STREQ(e.payload.response.payload.central_information.name, "Pixel");
             EXPECT_EQ(e.payload.response.payload.central_information.platform, Platform_ANDROID);
         }},
        {"Response/dialog",
         envelope(12, 9, cat({vint(1, ErrorCode_INTERNAL), sub(14, vint(1, 28))})),
         ControlEnvelope_response_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.response.error_code, ErrorCode_INTERNAL);
             EXPECT_EQ(e.payload.response.which_payload, Response_dialog_tag);
             EXPECT_EQ(e.payload.response.payload.dialog.id, 28u);
         }},
        {"Response/speech_provider",
         envelope(10, 9, sub(15, cat({sub(1, settings), sub(2, vint(1, 4))}))),
         ControlEnvelope_response_tag,
         [](const ControlEnvelope &e)
         {
             EXPECT_EQ(e.payload.response.which_payload, Response_speech_provider_tag);
             EXPECT_EQ(e.payload.response.payload.speech_provider.speech_settings.audio_format,
                       AudioFormat_MSBC);
             EXPECT_EQ(e.payload.response.payload.speech_provider.dialog.id, 4u);
         }},
    };
}

TEST(AmaSchemaDecode, EveryMessageThePhoneMaySend)
{
    for (const PhoneMessage &m : phoneMessages())
    {
        SCOPED_TRACE(m.name);
        ControlEnvelope env;
        ASSERT_TRUE(decode(m.in, env));
        // envelope() writes key 0x08 first, so m.in[1] is the command's varint byte; this holds
        // only for commands below 128.
        EXPECT_EQ(static_cast<uint32_t>(env.command),
                  m.in[1]); // every command here fits one varint byte
        EXPECT_EQ(env.which_payload, m.which);
        // Cases with a null check only have their command and member compared.
        if (m.check)
        {
            m.check(env);
        }
    }
}

TEST(AmaSchemaDecode, UpdateDeviceInformationNameGoesThroughACallback)
{
    // Command 26 whose payload carries the name as field 1.
    const Bytes in = envelope(26, 26, str(1, "Kitchen remote"));
    // Without a callback the name is skipped and the rest decodes.
    ControlEnvelope env;
    // After ControlEnvelope_init_zero the name's decode callback is null, so the decoder skips the
    // name.
    ASSERT_TRUE(decode(in, env));
    EXPECT_EQ(env.which_payload, ControlEnvelope_update_device_information_tag);

    // With one it is read, however long. The decoder clears a oneof member
    // it switches to, callbacks included, so a receiver that wants the name
    // selects the member itself and decodes without the initial clearing.
    std::string name;
    env = ControlEnvelope_init_zero;
    // Choosing the member first means the decoder does not clear the callback set just below.
    env.which_payload = ControlEnvelope_update_device_information_tag;
    env.payload.update_device_information.name.funcs.decode = captureName;
    env.payload.update_device_information.name.arg = &name;
    pb_istream_t stream = pb_istream_from_buffer(in.data(), in.size());
    ASSERT_TRUE(pb_decode_ex(&stream, ControlEnvelope_fields, &env, PB_DECODE_NOINIT));
    EXPECT_EQ(name, "Kitchen remote");
}

} // namespace
