// voice_remote_demo as flashed, on the virtual orvane3_evb with its BLE
// core, against the accessory-protocol phone (BlueZ's protocol code, the
// protocol through Debian's libprotobuf, the audio through Debian's
// decoders).
//
// The tests read the image's trace, the LEDs' pads, the advertising on the
// air, and what the phone saw and decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "image_fixture.hpp"
#include "mv_rtos_shell_orvane3.h"
#include "rtos_image_rows.hpp"
#include "sim/peers/ama_phone/ama_phone.hpp"
#include "test_bytes.hpp"
#include "voice_data.h"
#include "voice_enc_api.h"
#include "vole_api.h"
#include "zeridur_stack.h"

// The image's pool table (its main.cpp).
extern "C" wsfBufPoolDesc_t g_psVolePoolDescriptors[6];

namespace
{

using namespace sim::peers::phone;
using sim::peers::ama_phone::AmaPhone;
using sim::peers::ama_phone::AmaPhoneConfig;
using sim::peers::ama_phone::Dialog;
using Bytes = std::vector<uint8_t>;

constexpr sim::Time kSec = sim::kNsPerSec;

constexpr uint8_t kAttErrInsufficientEncryption = 0x0F;
constexpr unsigned kMsbcButton = 0;
constexpr unsigned kOpusButton = 1;
// The BLE core boots in about 1.6 s; button polling starts 2 s after that.
constexpr sim::Time kButtonsPolled = 4 * kSec;

const Bytes kAdvData = {0x02, 0x01, 0x06, 0x02, 0x0A, 0x00, 0x11, 0x07, 0xFB, 0x34, 0x9B,
                        0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00, 0x03, 0xFE,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kScanData = {0x05, 0x09, 'V', 'o', 'L', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0,    0,    0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0};

std::vector<int16_t> clipSamples()
{
    std::vector<int16_t> pcm;
    for (std::size_t at = AUD_HEADER_LEN; at + 1 < VOICE_DATA_BYTES; at += 2)
    {
        pcm.push_back(static_cast<int16_t>(testsupport::get16(voice_data + at)));
    }
    return pcm;
}

class VoiceRemoteDemo : public testsupport::Orvane3Image
{
  protected:
    // Virtual time serves every phone's assistant as it passes.
    void SetUp() override
    {
        pressTime = 200 * kMs;
        eachStep = [this]
        {
            for (auto &a : amas)
            {
                a->service();
            }
        };
        start();
    }

    void TearDown() override
    {
        amas.clear();
        ImageFixture::TearDown();
    }

    // An assistant phone 2 m away, which bonds; each has an identity of its
    // own. Once a phone has bonded, the remote refuses another's bonding
    // (Pairing Not Supported) until it restarts.
    AmaPhone *addPhone(AmaPhoneConfig config = {})
    {
        PhoneConfig pc;
        pc.seed = phones.size() + 1;
        pc.identity =
            Address::publicAddress(phones.empty() ? "00:00:00:00:00:0A" : "00:00:00:00:00:0B");
        ImageFixture::addPhone(
            pc,
            [&](Phone &p)
            {
                amas.push_back(std::make_unique<AmaPhone>(p, clipSamples(), config));
                p.setRunner(amas.back()->serviceWith(
                    [this](const std::function<bool()> &pred, sim::Time deadline)
                    { return testsupport::runBoardInSteps(board, pred, deadline, kMs); }));
            });
        return amas.back().get();
    }

    // The shell polls the buttons from 2 s after the stack's bring-up on.
    void press(unsigned button)
    {
        runUntil([&] { return board.clock().now() >= kButtonsPolled; }, kButtonsPolled);
        ImageFixture::press(button);
    }

    bool ledsOn()
    {
        for (unsigned i = 0; i < 4; i++)
        {
            if (!evb->ledDriven(i) || !evb->ledLevel(i))
            {
                return false;
            }
        }
        return true;
    }
    bool ledsOff()
    {
        for (unsigned i = 0; i < 4; i++)
        {
            if (!evb->ledDriven(i) || evb->ledLevel(i))
            {
                return false;
            }
        }
        return true;
    }

    // The phone has settled with the remote: paired, notifications on, and
    // the settings exchange and central information done.
    void startSession(AmaPhone &ama)
    {
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        ASSERT_TRUE(ama.start(image()));
        ASSERT_TRUE(runUntil([&] { return ama.controlFrames().size() >= 2; }, 5 * kSec));
    }

    // A whole dialog: the button, the audio (the LEDs lit while it flows),
    // the quiet spell that ends it. Returns the dialog's index.
    size_t speak(AmaPhone &ama, unsigned button)
    {
        const size_t index = ama.dialogs().size();
        press(button);
        EXPECT_TRUE(runUntil(
            [&] { return ama.dialogs().size() > index && !ama.dialogs()[index].audio.empty(); },
            5 * kSec));
        EXPECT_TRUE(ledsOn());
        EXPECT_TRUE(runUntil(
            [&] { return ama.dialogs().size() > index && ama.dialogs()[index].ended; }, 20 * kSec));
        return index;
    }

    std::vector<std::unique_ptr<AmaPhone>> amas;
};

TEST_F(VoiceRemoteDemo, StartsItsTasksAndAdvertisesTheVoiceService)
{
    AmaPhone *ama = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"FreeRTOS VOLE Example\n", "Running setup tasks...\r\n", "RadioTask: setup\r\n",
                  "Starting davuzidir trace:\n\n", "VoleHandlerInit\n", ">>> Reset complete <<<",
                  ">>> Advertising started <<<"}))
        << trace();

    Phone &p = ama->phone();
    ASSERT_TRUE(p.wait(p.startScan(true)));
    ASSERT_TRUE(p.runUntil(
        [&]
        {
            bool adv = false;
            bool scan = false;
            for (const AdvReport &r : p.reports())
            {
                adv |= r.address.bytes == image().bytes && r.eventType == 0;
                scan |= r.address.bytes == image().bytes && r.eventType == 4;
            }
            return adv && scan;
        },
        5 * kSec, "the remote's advertising and scan response"));
    for (const AdvReport &r : p.reports())
    {
        if (r.address.bytes != image().bytes)
        {
            continue;
        }
        EXPECT_EQ(r.data, r.eventType == 4 ? kScanData : kAdvData) << int(r.eventType);
    }
}

TEST_F(VoiceRemoteDemo, BringsTheStackUpAsItsRowsSay)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_EQ(std::vector<std::string>{}, bringUpDifferences("voice_remote_demo",
                                                             {{"VoleHandler", VoleHandler},
                                                              {"HciDrvHandler", HciDrvHandler},
                                                              {"button_handler", button_handler}},
                                                             {{"button_handler", &ButtonHandlerId},
                                                              {"HciDrvHandler", &g_HciDrvHandleID}},
                                                             {g_psVolePoolDescriptors, 6, 3616}));
    testsupport::RtosImage shell;
    shell.startFunctions = {{"VoleStart", VoleStart}};
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkRtosImage(testsupport::rtosImageRow("voice_remote_demo"), shell));
    EXPECT_EQ(count("Memory pool is too small"), 0u);
}

TEST_F(VoiceRemoteDemo, PairsAndExchangesVersionAndSettings)
{
    AmaPhoneConfig config;
    config.platform = amaphone::IOS;
    config.centralName = "iPhone";
    AmaPhone *ama = addPhone(config);
    startSession(*ama);
    ASSERT_TRUE(ama->phone().pairing().has_value());
    EXPECT_TRUE(ama->phone().pairing()->secureConnections);
    EXPECT_EQ(ama->phone().link()->mtu, 247);
    ASSERT_TRUE(ama->versionExchange().has_value());
    EXPECT_EQ(*ama->versionExchange(),
              (Bytes{0xFE, 0x03, 0x01, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0, 0,
                     0,    0,    0,    0,    0,    0,    0,    0,    0, 0}));
    EXPECT_EQ(ama->controlFrames()[0], (Bytes{0x10, 0x00, 0x04, 0x08, 0x32, 0x4A, 0x00}));
    EXPECT_EQ(ama->controlFrames()[1], (Bytes{0x10, 0x00, 0x05, 0x08, 0x67, 0xBA, 0x06, 0x00}));
    EXPECT_TRUE(imageSays("[AMA] Platform : 1 Name : iPhone\n"));
    EXPECT_EQ(ama->malformed(), 0u);
}

TEST_F(VoiceRemoteDemo, TheSecondButtonStreamsOpusAndTheFirstMsbc)
{
    AmaPhone *ama = addPhone();
    startSession(*ama);
    EXPECT_TRUE(ledsOff());

    const Dialog &opus = ama->dialogs()[speak(*ama, kOpusButton)];
    EXPECT_EQ(opus.format, amaphone::OPUS_16KHZ_32KBPS_CBR_0_20MS);
    EXPECT_EQ(opus.id, 0u);
    EXPECT_EQ(opus.frames, 134u);
    EXPECT_EQ(opus.badFrames, 0u);
    EXPECT_EQ(opus.audio.size(), 67u);
    const auto opusSnr = ama->snr(opus);
    RecordProperty("opus_snr_db_x10", static_cast<int>(opusSnr.snrDb * 10));
    // How fast the stack's confirmations drew the clip (virtual time): the
    // encoder's share of the core while streaming follows from it.
    RecordProperty("opus_stream_us",
                   static_cast<int>((opus.lastAudioAt - opus.firstAudioAt) / 1000));
    RecordProperty("opus_cycle_meter_average", static_cast<int>(o_mips_info.ave));
    EXPECT_GE(opusSnr.snrDb, 12.0) << "lag " << opusSnr.lag;
    EXPECT_TRUE(ledsOff());

    const Dialog &msbc = ama->dialogs()[speak(*ama, kMsbcButton)];
    EXPECT_EQ(msbc.format, amaphone::MSBC);
    EXPECT_EQ(msbc.id, 1u); // the remote advanced its dialog counter at the endpoint
    EXPECT_EQ(msbc.frames, 357u);
    EXPECT_EQ(msbc.badFrames, 0u);
    EXPECT_EQ(msbc.audio.size(), 179u);
    const auto msbcSnr = ama->snr(msbc);
    RecordProperty("msbc_snr_db_x10", static_cast<int>(msbcSnr.snrDb * 10));
    RecordProperty("msbc_stream_us",
                   static_cast<int>((msbc.lastAudioAt - msbc.firstAudioAt) / 1000));
    EXPECT_GE(msbcSnr.snrDb, 15.0) << "lag " << msbcSnr.lag;
    EXPECT_TRUE(ledsOff());

    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"Got Button 1 Press\n", "start speech send, codec type:1, Alexa App Platform:2",
                  "[AMA] Cmd NOTIFY_SPEECH_STATE recv LISTENING\n",
                  "[AMA] Cmd NOTIFY_SPEECH_STATE recv IDLE\n", "Got Button 0 Press\n",
                  "start speech data send...", "start speech send, codec type:0"}));
    EXPECT_EQ(ama->unaskedAudio(), 0u);
    EXPECT_EQ(ama->malformed(), 0u);
}

TEST_F(VoiceRemoteDemo, AnUnpairedPhoneGetsNoAudioUntilItPairs)
{
    AmaPhone *ama = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ASSERT_TRUE(ama->connect(image()));
    ASSERT_TRUE(ama->exchangeMtu());
    ASSERT_TRUE(ama->findVoiceService());
    const auto subscribe = ama->subscribe();
    EXPECT_FALSE(subscribe->ok);
    EXPECT_EQ(subscribe->attError, kAttErrInsufficientEncryption);
    amaphone::ControlEnvelope listening;
    listening.set_command(amaphone::NOTIFY_SPEECH_STATE);
    listening.mutable_notify_speech_state()->set_state(amaphone::LISTENING);
    const auto write = ama->send(listening);
    ASSERT_TRUE(ama->phone().wait(write));
    EXPECT_FALSE(write->ok);
    EXPECT_EQ(write->attError, kAttErrInsufficientEncryption);
    press(kMsbcButton);
    runFor(2 * kSec);
    EXPECT_FALSE(ama->versionExchange().has_value());
    EXPECT_TRUE(ama->phone().received().empty());
    EXPECT_EQ(count("ama rx command"), 0u);

    ASSERT_TRUE(ama->pair());
    ASSERT_TRUE(ama->subscribe()->ok);
    ASSERT_TRUE(runUntil([&] { return ama->controlFrames().size() >= 2; }, 5 * kSec));
    const Dialog &msbc = ama->dialogs()[speak(*ama, kMsbcButton)];
    EXPECT_EQ(msbc.frames, 357u);
}

TEST_F(VoiceRemoteDemo, ANextPhoneAfterAMidStreamDisconnectGetsNoAudioUntilItListens)
{
    AmaPhoneConfig config;
    config.endpointAfterQuiet = 0; // the first phone goes away mid-stream
    AmaPhone *first = addPhone(config);
    startSession(*first);
    press(kMsbcButton);
    ASSERT_TRUE(runUntil(
        [&] { return !first->dialogs().empty() && first->dialogs()[0].audio.size() >= 20; },
        5 * kSec));
    ASSERT_TRUE(first->phone().wait(first->phone().disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    EXPECT_TRUE(ledsOff());

    // The second phone asks for bonding as the first did: with the first's
    // bond the remote takes no other (the framework's automatic mode) and
    // answers Pairing Not Supported, and the voice service, which needs an
    // encrypted link, stays closed to it. Without bonding it pairs.
    AmaPhone *second = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    ASSERT_TRUE(second->connect(image()));
    EXPECT_FALSE(second->pair());
    ASSERT_TRUE(second->phone().pairing().has_value());
    EXPECT_EQ(second->phone().pairing()->status, PairingResult::Status::Failed);
    EXPECT_EQ(second->phone().pairing()->reason, smp_reason::kPairingNotSupported);
    EXPECT_TRUE(second->phone().pairing()->reasonFromPeer);
    ASSERT_TRUE(second->findVoiceService());
    const auto refused = second->subscribe();
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->attError, kAttErrInsufficientEncryption);
    ASSERT_TRUE(second->phone().wait(second->phone().disconnect()));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 3));
    SecuritySettings noBonding = second->phone().config().security;
    noBonding.bonding = false;
    second->phone().setSecurity(noBonding);
    startSession(*second);
    // Its own exchanges' confirmations bring no audio of the old speech.
    runFor(2 * kSec);
    EXPECT_EQ(second->unaskedAudio(), 0u);
    EXPECT_TRUE(second->dialogs().empty());
    EXPECT_TRUE(ledsOff());

    const Dialog &own = second->dialogs()[speak(*second, kOpusButton)];
    EXPECT_EQ(own.frames, 134u);
    EXPECT_GE(second->snr(own).snrDb, 12.0);
}

TEST_F(VoiceRemoteDemo, ACentralInformationResponseWithAnotherPayloadLeavesThePlatform)
{
    AmaPhoneConfig config;
    config.platform = amaphone::IOS;
    AmaPhone *ama = addPhone(config);
    startSession(*ama);
    ASSERT_TRUE(imageSays("[AMA] Platform : 1 Name : Phone\n"));

    amaphone::ControlEnvelope other;
    other.set_command(amaphone::GET_CENTRAL_INFORMATION);
    other.mutable_response()->mutable_dialog()->set_id(2); // where ANDROID would lie
    ASSERT_TRUE(ama->phone().wait(ama->send(other)));
    press(kMsbcButton);
    EXPECT_TRUE(imageSays("start speech send, codec type:0, Alexa App Platform:1"));
    EXPECT_EQ(count("Alexa App Platform:2"), 0u);
}

// A phone that never exchanges the ATT MTU itself: the remote asks for 247
// as the link opens, so StartSpeech and the voice frames (163 bytes for
// Opus) go out, none refused for its length.
TEST_F(VoiceRemoteDemo, APhoneThatNeverExchangesTheMtuGetsTheAudio)
{
    AmaPhoneConfig config;
    config.exchangeMtu = false;
    AmaPhone *ama = addPhone(config);
    startSession(*ama);
    EXPECT_EQ(ama->phone().link()->mtu, 247);
    const Dialog &opus = ama->dialogs()[speak(*ama, kOpusButton)];
    EXPECT_EQ(opus.frames, 134u);
    EXPECT_EQ(opus.badFrames, 0u);
    EXPECT_GE(ama->snr(opus).snrDb, 12.0);
    EXPECT_EQ(count("cnf status = "), 0u);
}

// STOP_SPEECH and ENDPOINT_SPEECH end the stream at once, as a
// disconnection does: answered with the dialog's id, the LEDs off, and no
// voice frame after the answer.
TEST_F(VoiceRemoteDemo, StopOrEndpointEndsTheStreamAtOnce)
{
    AmaPhoneConfig config;
    config.endpointAfterQuiet = 0; // the test ends each dialog
    AmaPhone *ama = addPhone(config);
    startSession(*ama);
    for (const auto command : {amaphone::STOP_SPEECH, amaphone::ENDPOINT_SPEECH})
    {
        SCOPED_TRACE(amaphone::Command_Name(command));
        const size_t index = ama->dialogs().size();
        press(kMsbcButton);
        ASSERT_TRUE(runUntil(
            [&]
            { return ama->dialogs().size() > index && ama->dialogs()[index].audio.size() >= 20; },
            5 * kSec));
        const uint32_t id = ama->dialogs()[index].id;
        const size_t before = ama->messages().size();
        ama->send(sim::peers::ama_phone::endOfDialog(command, id));
        auto answered = [&]
        {
            for (size_t i = before; i < ama->messages().size(); i++)
            {
                const auto &m = ama->messages()[i];
                if (m.command() == command && m.has_response() && m.response().dialog().id() == id)
                {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(runUntil(answered, 2 * kSec));
        const size_t framesAtAnswer = ama->dialogs()[index].audio.size();
        runFor(1 * kSec);
        EXPECT_EQ(ama->dialogs()[index].audio.size(), framesAtAnswer);
        EXPECT_LT(framesAtAnswer, 179u);
        EXPECT_TRUE(ledsOff());
    }
    EXPECT_EQ(ama->malformed(), 0u);
}

// LISTENING with no dialog open, before any and after one the phone ended
// (ENDPOINT_SPEECH, then PROCESSING, SPEAKING, IDLE), streams nothing: the
// remote traces it and the microphone's audio stays where it is.
TEST_F(VoiceRemoteDemo, ListeningWithoutAnOpenDialogStreamsNothing)
{
    AmaPhone *ama = addPhone();
    startSession(*ama);
    amaphone::ControlEnvelope listening;
    listening.set_command(amaphone::NOTIFY_SPEECH_STATE);
    listening.mutable_notify_speech_state()->set_state(amaphone::LISTENING);
    const std::string ignored = "[AMA] LISTENING without an open dialog ignored\n";

    ASSERT_TRUE(ama->phone().wait(ama->send(listening)));
    runFor(2 * kSec);
    EXPECT_EQ(count(ignored), 1u);
    EXPECT_EQ(ama->unaskedAudio(), 0u);
    EXPECT_TRUE(ledsOff());

    const Dialog &msbc = ama->dialogs()[speak(*ama, kMsbcButton)];
    EXPECT_EQ(msbc.frames, 357u);
    ASSERT_TRUE(imageSays("[AMA] Cmd NOTIFY_SPEECH_STATE recv IDLE\n"));
    ASSERT_TRUE(ama->phone().wait(ama->send(listening)));
    runFor(2 * kSec);
    EXPECT_EQ(count(ignored), 2u);
    EXPECT_EQ(ama->unaskedAudio(), 0u);
    EXPECT_TRUE(ledsOff());
}

} // namespace
