// The accessory protocol on the voice service: what the phone's frames
// make the voice remote answer, byte for byte where the bytes are the
// protocol's, and read back by the phone's own protobuf elsewhere.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mv_app_KWD_AMA.h"
#include "sim/peers/ama_phone/ama_phone.hpp"
#include "trace_lines.hpp"
#include "voice_test_support.hpp"
#include "vole_api.h"
#include "voles_api.h"

namespace volestest
{
namespace
{

// Empty fixture that only gives these tests a suite name of their own over VoiceTest.
class AmaProtocol : public VoiceTest
{
};

// Builds the frame the phone writes to report its speech state; the streaming tests use it to send
// LISTENING.
Bytes speechState(amaphone::SpeechState state)
{
    amaphone::ControlEnvelope e;
    e.set_command(amaphone::NOTIFY_SPEECH_STATE);
    e.mutable_notify_speech_state()->set_state(state);
    return controlFrame(e);
}

// The phone ends dialog `id` with STOP_SPEECH or ENDPOINT_SPEECH.
Bytes endSpeech(amaphone::Command command, uint32_t id)
{
    // The remote's answer to this frame carries the same id back, as
    // DialogCounterRunsFrom0To28AndWraps checks on every round.
    return controlFrame(sim::peers::ama_phone::endOfDialog(command, id));
}

// The remote's answer to this frame opens dialog id for LISTENING, as
// ListeningStreamsOnlyInAnOpenDialog shows with id 4.
Bytes provideSpeech(uint32_t id)
{
    amaphone::ControlEnvelope provide;
    provide.set_command(amaphone::PROVIDE_SPEECH);
    provide.mutable_provide_speech()->mutable_dialog()->set_id(id);
    return controlFrame(provide);
}

// What the voice remote notifies in answer to one write.
struct Exchange
{
    // Printed with every failed expectation so the failing row can be found.
    const char *what;
    Bytes write;
    // Every notification expected for the write, in order; an empty list means the write must go
    // unanswered.
    std::vector<Bytes> answers;
};

// Each row's write goes through phoneWrites, and everything it caused is compared as one list, so
// an extra or missing answer fails just as a wrong byte does.
TEST_F(AmaProtocol, FramesAreAnsweredAsTheProtocolWants)
{
    // Rows for the same command show the reply does not depend on the length form. A one-byte and
    // a two-byte length give the same answer, and a stated length longer than the write is cut to
    // the bytes present. A length too short for the envelope, an empty envelope and undecodable
    // bytes all get the same NONE answer. The last three rows are never decoded at all.
    const Exchange exchanges[] = {
        {"START_SPEECH from the phone", {0x10, 0x00, 0x02, 0x08, 0x0B}, {}},
        {"SYNCHRONIZE_SETTINGS",
         {0x10, 0x00, 0x02, 0x08, 0x32},
         {{0x10, 0x00, 0x04, 0x08, 0x32, 0x4A, 0x00},
          {0x10, 0x00, 0x05, 0x08, 0x67, 0xBA, 0x06, 0x00}}},
        {"two-byte length", {0x10, 0x01, 0x00, 0x02, 0x08, 0x0B}, {}},
        {"two-byte length, SYNCHRONIZE_SETTINGS",
         {0x10, 0x01, 0x00, 0x02, 0x08, 0x32},
         {{0x10, 0x00, 0x04, 0x08, 0x32, 0x4A, 0x00},
          {0x10, 0x00, 0x05, 0x08, 0x67, 0xBA, 0x06, 0x00}}},
        {"KEEP_ALIVE with keep_alive",
         {0x10, 0x00, 0x04, 0x08, 0x37, 0xBA, 0x03, 0x00},
         {{0x10, 0x00, 0x04, 0x08, 0x37, 0x4A, 0x00}}},
        {"KEEP_ALIVE with a response (the phone's answer)",
         {0x10, 0x00, 0x04, 0x08, 0x37, 0x4A, 0x00},
         {}},
        {"KEEP_ALIVE with nothing", {0x10, 0x00, 0x02, 0x08, 0x37}, {}},
        {"START_SETUP",
         {0x10, 0x00, 0x02, 0x08, 0x17},
         {{0x10, 0x00, 0x04, 0x08, 0x17, 0x4A, 0x00}}},
        {"COMPLETE_SETUP",
         {0x10, 0x00, 0x02, 0x08, 0x18},
         {{0x10, 0x00, 0x04, 0x08, 0x18, 0x4A, 0x00}}},
        {"a command unknown here",
         {0x10, 0x00, 0x02, 0x08, 0x63},
         {{0x10, 0x00, 0x04, 0x08, 0x63, 0x4A, 0x00}}},
        {"an empty envelope: NONE", {0x10, 0x00, 0x00}, {{0x10, 0x00, 0x02, 0x4A, 0x00}}},
        {"undecodable bytes: NONE",
         {0x10, 0x00, 0x02, 0xFF, 0xFF},
         {{0x10, 0x00, 0x02, 0x4A, 0x00}}},
        {"a length beyond the bytes written is cut",
         {0x10, 0x00, 0xFF, 0x08, 0x32},
         {{0x10, 0x00, 0x04, 0x08, 0x32, 0x4A, 0x00},
          {0x10, 0x00, 0x05, 0x08, 0x67, 0xBA, 0x06, 0x00}}},
        {"a two-byte length beyond the bytes written is cut",
         {0x10, 0x01, 0xFF, 0xFF, 0x08, 0x17},
         {{0x10, 0x00, 0x04, 0x08, 0x17, 0x4A, 0x00}}},
        {"a length that cuts the envelope short",
         {0x10, 0x00, 0x01, 0x08, 0x32},
         {{0x10, 0x00, 0x02, 0x4A, 0x00}}},
        {"no bytes", {}, {}},
        {"shorter than the header", {0x10, 0x00}, {}},
        {"two-byte length without its second byte", {0x10, 0x01, 0x00}, {}},
    };
    // The rows run back to back on one fixture, so state left behind by one row would show up in
    // the next row's answers.
    for (const Exchange &e : exchanges)
    {
        phoneWrites(e.write);
        std::vector<Bytes> got;
        // takeNotifications empties the capture, so each row sees only what its own write
        // produced.
        for (const Notification &n : takeNotifications())
        {
            // Every answer must go out on connection 1 and handle 0x0804, whatever the command.
            EXPECT_EQ(n.connId, 1) << e.what;
            EXPECT_EQ(n.handle, 0x0804) << e.what;
            got.push_back(n.value);
        }
        EXPECT_EQ(got, e.answers) << e.what;
    }
    // Frames shorter than their header are dropped before any decoding.
    EXPECT_EQ(testsupport::occurrencesOf(trace(), "ama rx command:"), std::size(exchanges) - 3);
}

// A null frame returns -1 for a non-zero and for a zero length alike, and nothing is sent; the
// fuzz target expects the same -1.
TEST_F(AmaProtocol, NullFrameIsRefused)
{
    EXPECT_EQ(mv_app_KWD_AMA_rx_handler(nullptr, 5), -1);
    EXPECT_EQ(mv_app_KWD_AMA_rx_handler(nullptr, 0), -1);
    EXPECT_TRUE(takeNotifications().empty());
}

// A SYNCHRONIZE_SETTINGS write must leave the status at ZYR_AMA_IDLE, besides the two answers the
// table above checks.
TEST_F(AmaProtocol, SynchronizeSettingsMakesThePhoneIdle)
{
    phoneWrites({0x10, 0x00, 0x02, 0x08, 0x32});
    EXPECT_EQ(g_eAmaStatus, ZYR_AMA_IDLE);
}

// The version exchange is one 20-byte notification without the control-frame header; the fuzz
// target's VoleBleSend tells it apart by that length and its leading 0xFE.
TEST_F(AmaProtocol, VersionExchangeIsTwentyRawBytes)
{
    EXPECT_TRUE(mv_app_KWD_AMA_tx_ver_exchange_send());
    const auto sent = takeNotifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, (Bytes{0xFE, 0x03, 0x01, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0, 0,
                                    0,    0,    0,    0,    0,    0,    0,    0,    0, 0}));
}

// StartSpeech as the phone reads it: the settings, the initiator, the dialog.
struct StartSpeechCase
{
    const char *what;
    eVoleCodecType codec;
    // 0, 1 or 2, as the case labels read them; written straight into g_eAlexaAppPlatform before
    // each send.
    uint8_t platform;
    // The audio_format the StartSpeech settings must declare for this row's codec.
    amaphone::AudioFormat format;
};

// Every row sets the platform, but only the codec changes the declared format, so the three rows
// of a codec must agree. Codec value 7, which is neither mSBC nor Opus, is declared as
// PCM_L16_16KHZ_MONO.
TEST_F(AmaProtocol, StartSpeechDeclaresTheCodecOnEveryPlatform)
{
    // Every Opus packet is 80 bytes per 20 ms, 32 kbit/s, whatever the phone.
    const StartSpeechCase cases[] = {
        {"mSBC, platform undefined", MSBC_CODEC_IN_USE, 0, amaphone::MSBC},
        {"mSBC, iOS", MSBC_CODEC_IN_USE, 1, amaphone::MSBC},
        {"mSBC, Android", MSBC_CODEC_IN_USE, 2, amaphone::MSBC},
        {"Opus, platform undefined", OPUS_CODEC_IN_USE, 0, amaphone::OPUS_16KHZ_32KBPS_CBR_0_20MS},
        {"Opus, iOS", OPUS_CODEC_IN_USE, 1, amaphone::OPUS_16KHZ_32KBPS_CBR_0_20MS},
        {"Opus, Android", OPUS_CODEC_IN_USE, 2, amaphone::OPUS_16KHZ_32KBPS_CBR_0_20MS},
        {"another codec", 7, 2, amaphone::PCM_L16_16KHZ_MONO},
    };
    for (const StartSpeechCase &c : cases)
    {
        // Rows run in sequence with no reset between them, so each row sets both the codec and the
        // platform itself.
        voles_set_codec_type(c.codec);
        g_eAlexaAppPlatform = c.platform;
        EXPECT_TRUE(mv_app_KWD_AMA_start_speech_send());
        const auto sent = takeNotifications();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        // controlOf parses the notification with the phone's protobuf types, so fields are checked
        // by name rather than by byte.
        const auto envelope = controlOf(sent[0]);
        EXPECT_EQ(envelope.command(), amaphone::START_SPEECH) << c.what;
        ASSERT_TRUE(envelope.has_start_speech()) << c.what;
        const auto &speech = envelope.start_speech();
        EXPECT_EQ(speech.settings().audio_profile(), amaphone::NEAR_FIELD) << c.what;
        EXPECT_EQ(speech.settings().audio_format(), c.format) << c.what;
        EXPECT_EQ(speech.settings().audio_source(), amaphone::STREAM) << c.what;
        EXPECT_EQ(speech.initiator().type(), amaphone::SpeechInitiator_Type_WAKEWORD) << c.what;
        EXPECT_EQ(speech.initiator().wake_word().start_index_in_samples(), 8000u) << c.what;
        EXPECT_EQ(speech.initiator().wake_word().end_index_in_samples(), 8000u) << c.what;
        // All seven sends here must report dialog 0, even though the phone ends none of these
        // dialogs between them.
        EXPECT_EQ(speech.dialog().id(), 0u) << c.what;
        EXPECT_FALSE(speech.suppressearcon()) << c.what;
    }
}

// These are the exact frames for both codecs and for push to talk. They are compared as hex
// strings so that a failure prints readable dumps.
TEST_F(AmaProtocol, StartSpeechBytes)
{
    struct Case
    {
        const char *what;
        eVoleCodecType codec;
        uint8_t pushToTalk;
        // The third byte counts the bytes after the three-byte header. The 25-byte frames carry
        // 0x16 (22), and the 21-byte push-to-talk frame carries 0x12 (18). In that frame the
        // wake-word indices are dropped and the non-zero dialog 5 is added.
        uint32_t dialog;
        Bytes frame;
    };
    // settings 0A 04 08 01 10 <format>; wake word 8000..8000; dialog only
    // when non-zero.
    const Case cases[] = {
        {"mSBC, wake word, dialog 0", MSBC_CODEC_IN_USE, 0, 0, {0x10, 0x00, 0x16, 0x08, 0x0B,
                                                                0x5A, 0x12, 0x0A, 0x04, 0x08,
                                                                0x01, 0x10, 0x03, 0x12, 0x0A,
                                                                0x08, 0x04, 0x12, 0x06, 0x08,
                                                                0xC0, 0x3E, 0x10, 0xC0, 0x3E}},
        {"Opus, wake word, dialog 0", OPUS_CODEC_IN_USE, 0, 0, {0x10, 0x00, 0x16, 0x08, 0x0B,
                                                                0x5A, 0x12, 0x0A, 0x04, 0x08,
                                                                0x01, 0x10, 0x01, 0x12, 0x0A,
                                                                0x08, 0x04, 0x12, 0x06, 0x08,
                                                                0xC0, 0x3E, 0x10, 0xC0, 0x3E}},
        {"Opus, push to talk, dialog 5", OPUS_CODEC_IN_USE, 1, 5, {0x10, 0x00, 0x12, 0x08, 0x0B,
                                                                   0x5A, 0x0E, 0x0A, 0x04, 0x08,
                                                                   0x01, 0x10, 0x01, 0x12, 0x02,
                                                                   0x08, 0x03, 0x1A, 0x02, 0x08,
                                                                   0x05}},
    };
    // The globals are set directly and carry over between rows, so the first two rows depend on
    // setting push to talk and the dialog to 0 themselves.
    for (const Case &c : cases)
    {
        voles_set_codec_type(c.codec);
        g_ui8PushTalkFlag = c.pushToTalk;
        g_ui32AmaDialogID = c.dialog;
        EXPECT_TRUE(mv_app_KWD_AMA_start_speech_send());
        const auto sent = takeNotifications();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(hex(sent[0].value), hex(c.frame)) << c.what;
    }
}

// Each round sends StartSpeech, records the dialog id it declared, and has the phone end that
// dialog. The 31 ids must be i % 29: 0 through 28, then 0 and 1 again.
TEST_F(AmaProtocol, DialogCounterRunsFrom0To28AndWraps)
{
    std::vector<uint32_t> ids;
    for (int request = 0; request < 31; request++)
    {
        mv_app_KWD_AMA_start_speech_send();
        ids.push_back(controlOf(takeNotifications().at(0)).start_speech().dialog().id());
        // The phone ends each dialog, by ENDPOINT_SPEECH or STOP_SPEECH.
        const auto command = request % 2 ? amaphone::STOP_SPEECH : amaphone::ENDPOINT_SPEECH;
        phoneWrites(endSpeech(command, ids.back()));
        // The end of speech is answered once, with the same command, SUCCESS and the dialog id it
        // named.
        const auto reply = controlOf(takeNotifications().at(0));
        EXPECT_EQ(reply.command(), command);
        EXPECT_EQ(reply.response().error_code(), amaphone::SUCCESS);
        EXPECT_EQ(reply.response().dialog().id(), ids.back());
    }
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 31; i++)
    {
        expected.push_back(i % 29);
    }
    EXPECT_EQ(ids, expected);
}

// For each codec, a ProvideSpeech for dialog 17 must be answered with a speech_provider that
// declares that codec's format and echoes dialog 17.
TEST_F(AmaProtocol, ProvideSpeechDeclaresTheSelectedCodec)
{
    for (const auto &[codec, format] :
         {std::pair{MSBC_CODEC_IN_USE, amaphone::MSBC},
          std::pair{OPUS_CODEC_IN_USE, amaphone::OPUS_16KHZ_32KBPS_CBR_0_20MS}})
    {
        voles_set_codec_type(static_cast<eVoleCodecType>(codec));
        amaphone::ControlEnvelope provide;
        provide.set_command(amaphone::PROVIDE_SPEECH);
        provide.mutable_provide_speech()->mutable_dialog()->set_id(17);
        phoneWrites(controlFrame(provide));
        const auto sent = takeNotifications();
        ASSERT_EQ(sent.size(), 1u);
        const auto reply = controlOf(sent[0]);
        EXPECT_EQ(reply.command(), amaphone::PROVIDE_SPEECH);
        ASSERT_TRUE(reply.response().has_speech_provider());
        const auto &provider = reply.response().speech_provider();
        EXPECT_EQ(provider.speech_settings().audio_format(), format);
        EXPECT_EQ(provider.speech_settings().audio_profile(), amaphone::NEAR_FIELD);
        EXPECT_EQ(provider.speech_settings().audio_source(), amaphone::STREAM);
        EXPECT_EQ(provider.dialog().id(), 17u);
    }
}

// Every row places a 9 in a member other than its own, yet the reply's dialog id must be 0. A
// handler that read the wrong payload member would answer 9.
TEST_F(AmaProtocol, ACommandReadsOnlyThePayloadOfItsName)
{
    // Commands whose envelope carries another payload member than their own:
    // the value is taken as zero, never from the other member's bytes.
    struct Case
    {
        const char *what;
        amaphone::ControlEnvelope envelope;
        amaphone::Command replyCommand;
    };
    std::vector<Case> cases(3);
    cases[0].what = "PROVIDE_SPEECH carrying stop_speech";
    cases[0].envelope.set_command(amaphone::PROVIDE_SPEECH);
    cases[0].envelope.mutable_stop_speech()->set_error_code(amaphone::NOT_FOUND);
    cases[0].envelope.mutable_stop_speech()->mutable_dialog()->set_id(9);
    cases[0].replyCommand = amaphone::PROVIDE_SPEECH;
    cases[1].what = "STOP_SPEECH carrying synchronize_settings";
    cases[1].envelope.set_command(amaphone::STOP_SPEECH);
    cases[1].envelope.mutable_synchronize_settings()->set_timestamp_hi(9);
    cases[1].envelope.mutable_synchronize_settings()->set_timestamp_lo(9);
    cases[1].replyCommand = amaphone::STOP_SPEECH;
    cases[2].what = "ENDPOINT_SPEECH carrying provide_speech";
    cases[2].envelope.set_command(amaphone::ENDPOINT_SPEECH);
    cases[2].envelope.mutable_provide_speech()->mutable_dialog()->set_id(9);
    cases[2].replyCommand = amaphone::ENDPOINT_SPEECH;
    for (const Case &c : cases)
    {
        phoneWrites(controlFrame(c.envelope));
        const auto sent = takeNotifications();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        const auto reply = controlOf(sent[0]);
        EXPECT_EQ(reply.command(), c.replyCommand) << c.what;
        // PROVIDE_SPEECH answers with the id inside speech_provider, and the two end-of-speech
        // commands answer with response.dialog, so the id is read from whichever member the reply
        // has.
        const uint32_t id = reply.response().has_dialog()
                                ? reply.response().dialog().id()
                                : reply.response().speech_provider().dialog().id();
        EXPECT_EQ(id, 0u) << c.what;
    }

    // A speech state carried by another member is no LISTENING.
    amaphone::ControlEnvelope state;
    state.set_command(amaphone::NOTIFY_SPEECH_STATE);
    state.mutable_provide_speech()->mutable_dialog()->set_id(1); // the LISTENING value
    phoneWrites(controlFrame(state));
    // The status stays IDLE and no audio starts, so NOTIFY_SPEECH_STATE takes its state only from
    // notify_speech_state.
    EXPECT_EQ(g_eAmaStatus, ZYR_AMA_IDLE);
    EXPECT_EQ(g_start_voice_send, 0);
}

// Only a GET_CENTRAL_INFORMATION response that carries central_information sets the platform. The
// Android value becomes 2, and one trace line names the platform and the name.
TEST_F(AmaProtocol, PlatformComesOnlyFromACentralInformationResponse)
{
    amaphone::ControlEnvelope info;
    info.set_command(amaphone::GET_CENTRAL_INFORMATION);
    info.mutable_response()->mutable_central_information()->set_name("Phone");
    info.mutable_response()->mutable_central_information()->set_platform(amaphone::ANDROID);
    phoneWrites(controlFrame(info));
    EXPECT_EQ(g_eAlexaAppPlatform, 2);
    EXPECT_NE(trace().find("[AMA] Platform : 2 Name : Phone\n"), std::string::npos) << trace();

    struct Case
    {
        const char *what;
        amaphone::ControlEnvelope envelope;
    };
    // Each of these three forms must leave the platform at 2 and send nothing. The final count of
    // exactly one platform trace line shows that none of them reached the code that sets it.
    std::vector<Case> others(3);
    others[0].what = "a response with another payload";
    others[0].envelope.set_command(amaphone::GET_CENTRAL_INFORMATION);
    others[0].envelope.mutable_response()->mutable_dialog()->set_id(1); // IOS's value
    others[1].what = "a response without payload";
    others[1].envelope.set_command(amaphone::GET_CENTRAL_INFORMATION);
    others[1].envelope.mutable_response()->set_error_code(amaphone::UNSUPPORTED);
    others[2].what = "the request itself";
    others[2].envelope.set_command(amaphone::GET_CENTRAL_INFORMATION);
    others[2].envelope.mutable_get_central_information();
    for (const Case &c : others)
    {
        phoneWrites(controlFrame(c.envelope));
        EXPECT_EQ(g_eAlexaAppPlatform, 2) << c.what;
        EXPECT_TRUE(takeNotifications().empty()) << c.what;
    }
    EXPECT_EQ(testsupport::occurrencesOf(trace(), "[AMA] Platform"), 1u);
}

// The same request is sent twice, and both answers must be identical, so the name and the other
// fields come out the same on a repeat request.
TEST_F(AmaProtocol, DeviceInformationNamesTheRemoteByItsAddress)
{
    amaphone::ControlEnvelope get;
    get.set_command(amaphone::GET_DEVICE_INFORMATION);
    get.mutable_get_device_information();
    for (int request = 0; request < 2; request++)
    {
        phoneWrites(controlFrame(get));
        const auto sent = takeNotifications();
        ASSERT_EQ(sent.size(), 1u);
        const auto reply = controlOf(sent[0]);
        EXPECT_EQ(reply.command(), amaphone::GET_DEVICE_INFORMATION);
        ASSERT_TRUE(reply.response().has_device_information());
        const auto &info = reply.response().device_information();
        EXPECT_EQ(info.serial_number(), "ABCDEF123456");
        EXPECT_EQ(info.name(), "Zyr-AMA-LE-3456") << "request " << request;
        ASSERT_EQ(info.supported_transports_size(), 1);
        EXPECT_EQ(info.supported_transports(0), amaphone::BLUETOOTH_LOW_ENERGY);
        // The device type is pinned at 14 bytes and must equal g_amaDeviceInformation.device_type.
        // device_id is 0 and there is no battery member.
        EXPECT_EQ(info.device_type().size(), 14u);
        EXPECT_EQ(info.device_type(), g_amaDeviceInformation.device_type);
        EXPECT_EQ(info.device_id(), 0u);
        EXPECT_FALSE(info.has_battery());
    }
}

// GET_DEVICE_CONFIGURATION, written here as raw bytes, is answered with needs_setup true and
// needs_assistant_override false.
TEST_F(AmaProtocol, DeviceConfigurationNeedsSetup)
{
    phoneWrites({0x10, 0x00, 0x02, 0x08, 0x15});
    const auto sent = takeNotifications();
    ASSERT_EQ(sent.size(), 1u);
    const auto reply = controlOf(sent[0]);
    EXPECT_EQ(reply.command(), amaphone::GET_DEVICE_CONFIGURATION);
    ASSERT_TRUE(reply.response().has_device_configuration());
    EXPECT_FALSE(reply.response().device_configuration().needs_assistant_override());
    EXPECT_TRUE(reply.response().device_configuration().needs_setup());
}

// PROCESSING, SPEAKING and IDLE set the matching status. An out-of-range state 9 leaves IDLE and
// is traced as unknown. None of these is answered or starts audio. Afterwards, LISTENING that
// follows the remote's own StartSpeech starts the stream at once.
TEST_F(AmaProtocol, SpeechStatesAreTakenAndListeningStartsTheAudio)
{
    struct Case
    {
        amaphone::SpeechState state;
        eZyrAmaStatus_t status;
        const char *line;
    };
    const Case cases[] = {
        {amaphone::PROCESSING, ZYR_AMA_PROCESSING,
         "[AMA] Cmd NOTIFY_SPEECH_STATE recv PROCESSING\n"},
        {amaphone::SPEAKING, ZYR_AMA_SPEAKING, "[AMA] Cmd NOTIFY_SPEECH_STATE recv SPEAKING\n"},
        {amaphone::IDLE, ZYR_AMA_IDLE, "[AMA] Cmd NOTIFY_SPEECH_STATE recv IDLE\n"},
        {static_cast<amaphone::SpeechState>(9), ZYR_AMA_IDLE,
         "[AMA] Cmd NOTIFY_SPEECH_STATE recv unknown 9\n"},
    };
    for (const Case &c : cases)
    {
        amaphone::ControlEnvelope e;
        e.set_command(amaphone::NOTIFY_SPEECH_STATE);
        e.mutable_notify_speech_state()->set_state(c.state);
        phoneWrites(controlFrame(e));
        EXPECT_EQ(g_eAmaStatus, c.status) << c.line;
        EXPECT_NE(trace().find(c.line), std::string::npos) << c.line;
        EXPECT_TRUE(takeNotifications().empty()) << c.line;
    }
    // None of the four states above may set the voice-send flag.
    EXPECT_EQ(g_start_voice_send, 0);

    // The remote asked for speech (the button's request), the phone listens.
    voles_set_codec_type(MSBC_CODEC_IN_USE);
    voles_init(0, MSBC_CODEC_IN_USE);
    ASSERT_TRUE(mv_app_KWD_AMA_start_speech_send());
    // Drops the StartSpeech frame so that only the audio remains to be counted.
    takeNotifications();
    phoneWrites(speechState(amaphone::LISTENING));
    EXPECT_EQ(g_eAmaStatus, ZYR_AMA_LISTENING);
    EXPECT_EQ(g_start_voice_send, 1);
    EXPECT_TRUE(ledsOn());
    // LISTENING sends exactly one voice frame right away, 117 bytes for mSBC; the frames after it
    // wait for confirmations.
    const auto audio = takeNotifications();
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].value.size(), 117u);
    EXPECT_EQ(audio[0].value[1], 0x80); // voice stream
}

// The length byte limits the payload to AMA_MAX_PAYLOAD_LEN. One byte more is refused by both
// senders, and nothing is sent. The maximum goes out as a single 256-byte notification with three
// header bytes, so AMA_MAX_PAYLOAD_LEN + 3 == 256 gives 253.
TEST_F(AmaProtocol, FramesTooLongForOneLengthByteAreNotSent)
{
    const Bytes payload(AMA_MAX_PAYLOAD_LEN + 1, 0x55);
    EXPECT_EQ(mv_app_KWD_AMA_stream_send(payload.data(), static_cast<uint16_t>(payload.size())), 0);
    // 255 is above the 253-byte limit, so pb_cmd_send must return false.
    EXPECT_FALSE(mv_app_KWD_AMA_pb_cmd_send(payload.data(), 255));
    EXPECT_TRUE(takeNotifications().empty());
    // When stream_send succeeds it returns the whole frame length, header included.
    EXPECT_EQ(mv_app_KWD_AMA_stream_send(payload.data(), AMA_MAX_PAYLOAD_LEN),
              AMA_MAX_PAYLOAD_LEN + 3);
    const auto sent = takeNotifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value.size(), 256u);
    EXPECT_EQ(sent[0].value[2], AMA_MAX_PAYLOAD_LEN);
}

// LISTENING streams only in a dialog that is open: one the remote asked for
// (StartSpeech) or the phone asked the remote for (ProvideSpeech, answered).
// Before any, after the phone ended one and after the link that had one
// closed, it is traced and ignored.
TEST_F(AmaProtocol, ListeningStreamsOnlyInAnOpenDialog)
{
    // before sets up one dialog state after powerOn; streams says whether LISTENING must then send
    // audio.
    struct Case
    {
        const char *what;
        std::function<void()> before;
        bool streams;
    };
    // voles_init comes before each StartSpeech, so every streaming row starts at the clip's offset
    // 0.
    auto startSpeech = []
    {
        voles_init(0, MSBC_CODEC_IN_USE);
        mv_app_KWD_AMA_start_speech_send();
    };
    const std::vector<Case> cases = {
        {"no dialog yet", [] {}, false},
        {"the remote's StartSpeech", startSpeech, true},
        {"the phone's ProvideSpeech", [this] { phoneWrites(provideSpeech(4)); }, true},
        {"a dialog the phone stopped",
         [&]
         {
             startSpeech();
             phoneWrites(endSpeech(amaphone::STOP_SPEECH, 0));
         },
         false},
        {"a dialog the phone endpointed",
         [&]
         {
             startSpeech();
             phoneWrites(endSpeech(amaphone::ENDPOINT_SPEECH, 0));
         },
         false},
        {"a dialog whose link closed",
         [&]
         {
             startSpeech();
             // Ends the link while the dialog is still open.
             mv_app_KWD_AMA_conn_close();
         },
         false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        powerOn();
        c.before();
        // Clears notifications and the trace, so only what LISTENING causes is checked, including
        // the ignored-LISTENING line.
        takeNotifications();
        clearTrace();
        phoneWrites(speechState(amaphone::LISTENING));
        // The status becomes LISTENING in every row; only the streaming depends on an open dialog.
        EXPECT_EQ(g_eAmaStatus, ZYR_AMA_LISTENING);
        const auto sent = takeNotifications();
        EXPECT_EQ(g_start_voice_send, c.streams ? 1 : 0);
        EXPECT_EQ(c.streams, ledsOn());
        // Voice frames from the clip's start, or nothing at all.
        ASSERT_EQ(sent.size(), c.streams ? 1u : 0u);
        // The first frame is a voice frame from offset 0. Each confirm(0) then brings one more, so
        // three confirmations give three frames.
        if (c.streams)
        {
            EXPECT_EQ(sent[0].value[1], 0x80);
            EXPECT_NE(trace().find("offset:0"), std::string::npos);
            // Each confirmation brings the next frame.
            for (int i = 0; i < 3; i++)
            {
                confirm(0);
            }
            EXPECT_EQ(takeNotifications().size(), 3u);
        }
        // The ignored line must appear in exactly the rows that do not stream.
        EXPECT_EQ(trace().find("[AMA] LISTENING without an open dialog ignored\n") ==
                      std::string::npos,
                  c.streams)
            << trace();
    }
}

// STOP_SPEECH and ENDPOINT_SPEECH end the stream at once, as the link's end
// does: answered, LEDs off, and the confirmations still to come (of frames
// already sent, of the answer) bring no more audio.
TEST_F(AmaProtocol, StopAndEndpointEndTheStreamAtOnce)
{
    // For both end commands, the test opens a dialog, streams through ten confirmations and then
    // ends the dialog. The answer must be the only notification, and later confirmations must
    // bring nothing.
    for (const auto command : {amaphone::STOP_SPEECH, amaphone::ENDPOINT_SPEECH})
    {
        SCOPED_TRACE(amaphone::Command_Name(command));
        voles_set_codec_type(MSBC_CODEC_IN_USE);
        voles_init(0, MSBC_CODEC_IN_USE);
        ASSERT_TRUE(mv_app_KWD_AMA_start_speech_send());
        const uint32_t id = controlOf(takeNotifications().at(0)).start_speech().dialog().id();
        phoneWrites(speechState(amaphone::LISTENING));
        EXPECT_EQ(confirmAll(0, 10).size(), 10u);
        ASSERT_EQ(g_start_voice_send, 1);
        takeNotifications(); // the frame the last confirmation brought

        // Ends the dialog with the id StartSpeech declared, so the reply can be checked to echo
        // it.
        phoneWrites(endSpeech(command, id));
        auto sent = takeNotifications();
        ASSERT_EQ(sent.size(), 1u);
        const auto reply = controlOf(sent[0]);
        EXPECT_EQ(reply.command(), command);
        EXPECT_EQ(reply.response().dialog().id(), id);
        // The voice flag is cleared and the LEDs are off at once, before any further confirmation
        // arrives.
        EXPECT_EQ(g_start_voice_send, 0);
        EXPECT_TRUE(ledsOff());
        // Three confirmations after the end must send no audio.
        for (int i = 0; i < 3; i++)
        {
            confirm(0);
        }
        EXPECT_TRUE(takeNotifications().empty());
    }
}

} // namespace
} // namespace volestest
