// The accessory-protocol phone: the phone peer (BlueZ's protocol code) with
// an assistant app's side of the accessory protocol over the voice service.
//
// It pairs, asks for an ATT MTU of 247 (unless told not to), finds the
// voice service (0xFE03) and turns the TX characteristic's notifications
// on; from then on it answers the accessory: the version exchange with
// SYNCHRONIZE_SETTINGS, GET_CENTRAL_INFORMATION with its name and platform
// (settable), StartSpeech with LISTENING. Voice frames go to the dialog the
// phone listens to: split into frames by the format the StartSpeech
// declared and decoded by Debian's decoders (libsbc for mSBC, libopus for
// Opus), so snr() tells how close the audio came to the clip. A quiet spell
// after the audio ends the dialog (ENDPOINT_SPEECH, then PROCESSING,
// SPEAKING, IDLE).
//
// The messages are Debian's libprotobuf, generated from the firmware's
// ama.proto into the namespace amaphone: nothing of the firmware's nanopb
// code is shared.
//
// The phone reacts in service(): call it as virtual time runs (the runner
// the test gives the phone does, see serviceWith()).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "amaphone/ama.pb.h"
#include "sim/peers/phone/phone.hpp"
#include "voice_snr.hpp"

namespace sim::peers::ama_phone
{

using Bytes = std::vector<uint8_t>;

struct AmaPhoneConfig
{
    amaphone::Platform platform = amaphone::ANDROID;
    std::string centralName = "Phone";
    // Asks for an ATT MTU of 247 in its session; false: never exchanges the
    // MTU itself, as some phones do not (the accessory must ask).
    bool exchangeMtu = true;
    // Answers START_SPEECH with LISTENING (the audio starts).
    bool listen = true;
    // Ends a dialog this long after its last voice frame (0: never; the
    // test calls endSpeech()).
    Time endpointAfterQuiet = 300 * kNsPerMs;
};

// One speech request of the accessory and the audio that came for it.
struct Dialog
{
    uint32_t id = 0;
    amaphone::AudioFormat format = amaphone::PCM_L16_16KHZ_MONO;
    Time requestedAt = 0;
    std::vector<Bytes> audio;  // each voice frame's payload, in order
    std::size_t frames = 0;    // codec frames decoded
    std::size_t badFrames = 0; // codec frames that did not split or decode
    std::vector<int16_t> pcm;  // the decoded audio
    Time firstAudioAt = 0;
    Time lastAudioAt = 0;
    bool ended = false;
};

// The phone's end of dialog `id`: `command` (STOP_SPEECH or
// ENDPOINT_SPEECH) with the dialog's id in its own payload.
amaphone::ControlEnvelope endOfDialog(amaphone::Command command, uint32_t id);

class AmaPhone
{
  public:
    // `clip`: the audio the accessory streams, the reference of snr().
    AmaPhone(phone::Phone &phone, std::vector<int16_t> clip, AmaPhoneConfig config = {});

    phone::Phone &phone() { return phone_; }
    AmaPhoneConfig &config() { return cfg_; }

    // The steps of a session, each run to its end (false on failure):
    // connect, pair (LE Secure Connections, bonding), MTU 247 (when the
    // configuration says so), discover and find the voice service,
    // notifications on.
    bool connect(const phone::Address &accessory);
    bool pair();
    bool exchangeMtu(uint16_t mtu = 247);
    bool findVoiceService();
    // Writes the TX CCC; the request tells the accessory's answer.
    phone::RequestPtr subscribe();
    // All of the above in order.
    bool start(const phone::Address &accessory);

    // The same session, run by service() as virtual time goes on (for a
    // runner that cannot wait): begin() starts it, session() tells how far
    // it came, failedStep() which step failed.
    enum class Session
    {
        Idle,
        Running,
        Ready,
        Failed,
    };
    void begin(const phone::Address &accessory);
    Session session() const { return session_; }
    const std::string &failedStep() const { return failedStep_; }

    // Handles what the accessory notified since the last call.
    void service();
    // A runner for the phone that services the protocol at every step of
    // `step` (which runs virtual time until pred() or the deadline).
    phone::Phone::Runner serviceWith(phone::Phone::Runner step);

    // Writes to RX: a raw frame, or a control envelope in a control frame.
    phone::RequestPtr writeRx(const Bytes &frame);
    phone::RequestPtr send(const amaphone::ControlEnvelope &envelope);
    // Ends the current dialog: ENDPOINT_SPEECH with its id, then the speech
    // states PROCESSING, SPEAKING and IDLE.
    void endSpeech();

    uint16_t rxHandle() const { return rx_; }
    uint16_t txHandle() const { return tx_; }

    // What the accessory sent: the version exchange, every control frame as
    // it came, the envelopes the phone read from them.
    const std::optional<Bytes> &versionExchange() const { return version_; }
    const std::vector<Bytes> &controlFrames() const { return controlFrames_; }
    const std::vector<amaphone::ControlEnvelope> &messages() const { return messages_; }
    const std::vector<Dialog> &dialogs() const { return dialogs_; }
    // Voice frames that came while the phone listened to no dialog.
    std::size_t unaskedAudio() const { return unaskedAudio_; }
    // Notifications on TX that are no frame of the protocol.
    std::size_t malformed() const { return malformed_; }

    // How close a dialog's audio is to the clip.
    voice_ref::SnrResult snr(const Dialog &dialog) const;

  private:
    enum class Step : uint8_t
    {
        Connect,
        Pair,
        Mtu,
        Discover,
        Subscribe,
        Done,
    };
    void advanceSession();
    phone::RequestPtr issue(Step step);
    bool findHandles();

    void handle(const Bytes &value, Time at);
    void control(const Bytes &payload);
    void voice(const Bytes &payload, Time at);
    void decode(Dialog &dialog, const Bytes &payload);

    phone::Phone &phone_;
    std::vector<int16_t> clip_;
    AmaPhoneConfig cfg_;
    uint16_t rx_ = 0;
    uint16_t tx_ = 0;
    Session session_ = Session::Idle;
    Step step_ = Step::Connect;
    phone::RequestPtr request_;
    phone::Address accessory_;
    std::string failedStep_;
    std::size_t handled_ = 0; // notifications of phone_.received() handled
    std::optional<Bytes> version_;
    std::vector<Bytes> controlFrames_;
    std::vector<amaphone::ControlEnvelope> messages_;
    std::vector<Dialog> dialogs_;
    bool listening_ = false;
    std::size_t unaskedAudio_ = 0;
    std::size_t malformed_ = 0;
    struct Decoders;
    std::shared_ptr<Decoders> decoders_;
};

} // namespace sim::peers::ama_phone
