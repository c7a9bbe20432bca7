// The accessory-protocol phone; see ama_phone.hpp.
//
// The phone reads every TX notification once, in order (handled_ counts the
// phone peer's received values it has seen). A control frame's envelope is
// parsed with libprotobuf and answered at once; a voice frame's payload is
// cut into codec frames of the declared format and decoded. Writes to RX go
// out as Write Requests, which BlueZ's GATT client queues one after the
// other.

#include "sim/peers/ama_phone/ama_phone.hpp"

#include <memory>

#include "msbc_reference.hpp"
#include "opus_reference_decoder.hpp"

namespace sim::peers::ama_phone
{

namespace
{

// 16-bit service UUID under which the RX and TX characteristics are looked up.
constexpr uint16_t kVoiceServiceUuid = 0xFE03;
const char *const kRxUuid = "f04eb177-3005-43a7-ac61-a390ddf83076";
const char *const kTxUuid = "2beea05b-1879-4bb4-8a2f-72641f82420b";

// Required upper nibble of a transport frame's first byte; handle() rejects any other as
// malformed.
constexpr uint8_t kTransportVersion1 = 0x10;
// Stream numbers carried in header bits 7 to 11.
constexpr unsigned kStreamControl = 0;
constexpr unsigned kStreamVoice = 1;
// A version exchange is a 20-byte notification starting FE 03, recognised before transport
// parsing.
constexpr std::size_t kVersionExchangeLen = 20;
constexpr int kSampleRate = 16000;
constexpr std::size_t kOpus32kPacket = 80; // 32 kbit/s, 20 ms
constexpr std::size_t kOpus16kPacket = 40; // 16 kbit/s, 20 ms
// 320 samples is 20 ms at 16 kHz.
constexpr int kOpusFrameSamples = 320;

amaphone::ControlEnvelope withCommand(amaphone::Command command)
{
    amaphone::ControlEnvelope envelope;
    envelope.set_command(command);
    return envelope;
}

} // namespace

// STOP_SPEECH carries the dialog id in stop_speech; any other command carries it in
// endpoint_speech.
amaphone::ControlEnvelope endOfDialog(amaphone::Command command, uint32_t id)
{
    amaphone::ControlEnvelope end = withCommand(command);
    if (command == amaphone::STOP_SPEECH)
    {
        end.mutable_stop_speech()->mutable_dialog()->set_id(id);
    }
    else
    {
        end.mutable_endpoint_speech()->mutable_dialog()->set_id(id);
    }
    return end;
}

// Decoders are replaced on each START_SPEECH, so every dialog decodes from fresh codec state.
struct AmaPhone::Decoders
{
    std::unique_ptr<voice_ref::MsbcDecoder> msbc;
    std::unique_ptr<voice_ref::ReferenceOpusDecoder> opus;
};

AmaPhone::AmaPhone(phone::Phone &phone, std::vector<int16_t> clip, AmaPhoneConfig config)
    : phone_(phone), clip_(std::move(clip)), cfg_(std::move(config)),
      decoders_(std::make_shared<Decoders>())
{
}

bool AmaPhone::connect(const phone::Address &accessory)
{
    // The blocking steps run the same phone requests that start() drives through advanceSession().
    return phone_.wait(phone_.connect(accessory));
}

bool AmaPhone::pair()
{
    // Pairing succeeds only if the request completes, a pairing record exists and that record
    // reports ok.
    return phone_.wait(phone_.pair()) && phone_.pairing() && phone_.pairing()->ok();
}

bool AmaPhone::exchangeMtu(uint16_t mtu)
{
    auto request = phone_.exchangeMtu(mtu);
    return phone_.wait(request) && request->ok;
}

bool AmaPhone::findVoiceService()
{
    auto request = phone_.discoverAll();
    // Discovery counts as successful only if both RX and TX handles are found afterwards.
    return phone_.wait(request) && request->ok && findHandles();
}

bool AmaPhone::findHandles()
{
    const phone::Uuid service = phone::Uuid::of16(kVoiceServiceUuid);
    const auto *rx = phone_.findCharacteristic(phone::Uuid::parse(kRxUuid), service);
    const auto *tx = phone_.findCharacteristic(phone::Uuid::parse(kTxUuid), service);
    // A missing characteristic leaves handle 0, which service() and findHandles() treat as absent.
    rx_ = rx != nullptr ? rx->valueHandle : 0;
    tx_ = tx != nullptr ? tx->valueHandle : 0;
    return rx_ != 0 && tx_ != 0;
}

phone::RequestPtr AmaPhone::subscribe()
{
    auto request = phone_.subscribe(tx_, true);
    // The wait result is not checked; the caller inspects the returned request.
    phone_.wait(request);
    return request;
}

bool AmaPhone::start(const phone::Address &accessory)
{
    begin(accessory);
    // Polls service() until the session leaves Running, for at most 60 seconds.
    phone_.runUntil(
        [this]
        {
            service();
            return session_ != Session::Running;
        },
        60 * kNsPerSec, "the session with the accessory");
    // Returns true only for Ready; a failed step or a timeout that leaves Running returns false.
    return session_ == Session::Ready;
}

void AmaPhone::begin(const phone::Address &accessory)
{
    accessory_ = accessory;
    session_ = Session::Running;
    step_ = Step::Connect;
    failedStep_.clear();
    // The first request goes out at once, and advanceSession() moves on as each request completes.
    request_ = issue(step_);
}

phone::RequestPtr AmaPhone::issue(Step step)
{
    switch (step)
    {
        case Step::Connect:
            return phone_.connect(accessory_);
        case Step::Pair:
            return phone_.pair();
        case Step::Mtu:
            // The session always asks for an MTU of 247, unlike exchangeMtu(mtu).
            return phone_.exchangeMtu(247);
        case Step::Discover:
            return phone_.discoverAll();
        case Step::Subscribe:
            return phone_.subscribe(tx_, true);
        case Step::Done:
            break;
    }
    // Done issues no request; the null request ends the loop in advanceSession().
    return nullptr;
}

void AmaPhone::advanceSession()
{
    // Indexed by Step value, so the names must stay in the same order as Connect to Subscribe.
    static const char *const kStepNames[] = {"connect", "pair", "MTU exchange", "discovery",
                                             "notifications on"};
    // Loops so that a request already complete when issued is handled in the same call.
    while (session_ == Session::Running && request_ != nullptr && request_->done)
    {
        bool ok = request_->ok;
        if (step_ == Step::Pair)
        {
            // Pair and Discover need more than a completed request: a good pairing record, or both
            // characteristic handles.
            ok = ok && phone_.pairing() && phone_.pairing()->ok();
        }
        else if (step_ == Step::Discover)
        {
            ok = ok && findHandles();
        }
        if (!ok)
        {
            session_ = Session::Failed;
            failedStep_ = kStepNames[static_cast<int>(step_)];
            return;
        }
        // Steps advance in enum order, and Mtu is skipped when the config disables the exchange.
        step_ = static_cast<Step>(static_cast<int>(step_) + 1);
        if (step_ == Step::Mtu && !cfg_.exchangeMtu)
        {
            step_ = Step::Discover;
        }
        request_ = issue(step_);
        // Ready is reached once Subscribe completes and issue(Done) has returned no request.
        if (step_ == Step::Done)
        {
            session_ = Session::Ready;
        }
    }
}

// Wraps a runner so every poll of its predicate first services the session and incoming
// notifications.
phone::Phone::Runner AmaPhone::serviceWith(phone::Phone::Runner step)
{
    return [this, step](const std::function<bool()> &pred, Time deadline)
    {
        return step(
            [this, &pred]
            {
                service();
                return pred();
            },
            deadline);
    };
}

void AmaPhone::service()
{
    advanceSession();
    const auto &received = phone_.received();
    // handled_ indexes the phone's received log, so each value is processed once; values on other
    // handles are skipped.
    while (handled_ < received.size())
    {
        const phone::ReceivedValue &v = received[handled_++];
        if (v.handle == tx_ && tx_ != 0)
        {
            handle(v.value, v.time);
        }
    }
    // With endpointAfterQuiet set, a listening dialog that has audio ends itself once no audio has
    // arrived for that long.
    if (cfg_.endpointAfterQuiet != 0 && listening_ && !dialogs_.empty())
    {
        const Dialog &d = dialogs_.back();
        if (!d.audio.empty() && phone_.clock().now() - d.lastAudioAt >= cfg_.endpointAfterQuiet)
        {
            endSpeech();
        }
    }
}

void AmaPhone::handle(const Bytes &value, Time at)
{
    // A version exchange is answered with SYNCHRONIZE_SETTINGS and is not parsed as a transport
    // frame.
    if (value.size() == kVersionExchangeLen && value[0] == 0xFE && value[1] == 0x03)
    {
        version_ = value;
        send(withCommand(amaphone::SYNCHRONIZE_SETTINGS));
        return;
    }
    if (value.size() < 3 || (value[0] & 0xF0) != kTransportVersion1)
    {
        malformed_++;
        return;
    }
    // The first two bytes form a big-endian header: 0x10 0x80 gives 0x1080, whose bits 7 to 11 are
    // 1, the voice stream; bit 0 selects a two-byte length.
    const unsigned header = (value[0] << 8) | value[1];
    const unsigned stream = (header >> 7) & 0x1F;
    const bool twoByteLength = (header & 0x01) != 0;
    const std::size_t at0 = twoByteLength ? 4 : 3;
    // The frame is at least 3 bytes here, so only a frame with a two-byte length and exactly 3
    // bytes fails this check.
    if (value.size() < at0)
    {
        malformed_++;
        return;
    }
    const std::size_t len = twoByteLength ? ((value[2] << 8) | value[3]) : value[2];
    // The declared length must match the bytes present exactly; short or padded frames count as
    // malformed.
    if (value.size() != at0 + len)
    {
        malformed_++;
        return;
    }
    const Bytes payload(value.begin() + static_cast<long>(at0), value.end());
    if (stream == kStreamControl)
    {
        // Control frames are logged whole, header included.
        controlFrames_.push_back(value);
        control(payload);
    }
    else if (stream == kStreamVoice)
    {
        voice(payload, at);
    }
    else
    {
        malformed_++;
    }
}

void AmaPhone::control(const Bytes &payload)
{
    amaphone::ControlEnvelope envelope;
    if (!envelope.ParseFromArray(payload.data(), static_cast<int>(payload.size())))
    {
        malformed_++;
        return;
    }
    // Every parsed envelope is logged, including responses to the phone's own commands.
    messages_.push_back(envelope);
    if (envelope.has_response())
    {
        return; // an answer to one of ours
    }
    switch (envelope.command())
    {
        case amaphone::GET_CENTRAL_INFORMATION:
        {
            auto reply = withCommand(amaphone::GET_CENTRAL_INFORMATION);
            auto *info = reply.mutable_response()->mutable_central_information();
            info->set_name(cfg_.centralName);
            info->set_platform(cfg_.platform);
            send(reply);
            break;
        }
        case amaphone::START_SPEECH:
        {
            Dialog dialog;
            dialog.id = envelope.start_speech().dialog().id();
            dialog.format = envelope.start_speech().settings().audio_format();
            dialog.requestedAt = phone_.clock().now();
            dialogs_.push_back(dialog);
            // Decoders are recreated here, so state from a previous dialog never carries over.
            decoders_->msbc = std::make_unique<voice_ref::MsbcDecoder>();
            decoders_->opus = std::make_unique<voice_ref::ReferenceOpusDecoder>(kSampleRate);
            auto reply = withCommand(amaphone::START_SPEECH);
            reply.mutable_response()->mutable_dialog()->set_id(dialog.id);
            send(reply);
            // Without listen, the dialog is acknowledged but never marked listening, so its voice
            // frames count as unasked audio.
            if (cfg_.listen)
            {
                listening_ = true;
                auto state = withCommand(amaphone::NOTIFY_SPEECH_STATE);
                state.mutable_notify_speech_state()->set_state(amaphone::LISTENING);
                send(state);
            }
            break;
        }
        default:
            break;
    }
}

void AmaPhone::voice(const Bytes &payload, Time at)
{
    // Audio with no listening dialog is counted and dropped.
    if (!listening_ || dialogs_.empty())
    {
        unaskedAudio_++;
        return;
    }
    Dialog &dialog = dialogs_.back();
    if (dialog.audio.empty())
    {
        // firstAudioAt is set only by the dialog's first payload; lastAudioAt moves with each one.
        dialog.firstAudioAt = at;
    }
    dialog.audio.push_back(payload);
    dialog.lastAudioAt = at;
    decode(dialog, payload);
}

void AmaPhone::decode(Dialog &dialog, const Bytes &payload)
{
    switch (dialog.format)
    {
        case amaphone::MSBC:
            // mSBC payloads are split into fixed frames; a trailing partial frame, or one the
            // decoder does not fully consume, counts as bad, and decoding continues with the next
            // frame.
            for (std::size_t at = 0; at < payload.size(); at += voice_ref::kMsbcFrameBytes)
            {
                int16_t pcm[voice_ref::kMsbcSamples];
                if (payload.size() - at < voice_ref::kMsbcFrameBytes ||
                    decoders_->msbc->decode(&payload[at], voice_ref::kMsbcFrameBytes, pcm) !=
                        static_cast<long>(voice_ref::kMsbcFrameBytes))
                {
                    dialog.badFrames++;
                    continue;
                }
                dialog.pcm.insert(dialog.pcm.end(), pcm, pcm + voice_ref::kMsbcSamples);
                dialog.frames++;
            }
            break;
        case amaphone::OPUS_16KHZ_32KBPS_CBR_0_20MS:
        case amaphone::OPUS_16KHZ_16KBPS_CBR_0_20MS:
        {
            // Packet size follows the format: 80 bytes per 20 ms at 32 kbit/s, 40 bytes at 16
            // kbit/s.
            const std::size_t packet = dialog.format == amaphone::OPUS_16KHZ_32KBPS_CBR_0_20MS
                                           ? kOpus32kPacket
                                           : kOpus16kPacket;
            for (std::size_t at = 0; at < payload.size(); at += packet)
            {
                int16_t pcm[kOpusFrameSamples];
                if (payload.size() - at < packet ||
                    decoders_->opus->decode(&payload[at], static_cast<int>(packet), pcm,
                                            kOpusFrameSamples) != kOpusFrameSamples)
                {
                    dialog.badFrames++;
                    continue;
                }
                dialog.pcm.insert(dialog.pcm.end(), pcm, pcm + kOpusFrameSamples);
                dialog.frames++;
            }
            break;
        }
        default: // 16-bit PCM, little-endian
            // Bytes are paired low byte first, an odd trailing byte is dropped, and the whole
            // payload counts as one frame.
            for (std::size_t at = 0; at + 1 < payload.size(); at += 2)
            {
                dialog.pcm.push_back(static_cast<int16_t>(payload[at] | (payload[at + 1] << 8)));
            }
            dialog.frames++;
            break;
    }
}

phone::RequestPtr AmaPhone::writeRx(const Bytes &frame)
{
    return phone_.write(rx_, frame);
}

phone::RequestPtr AmaPhone::send(const amaphone::ControlEnvelope &envelope)
{
    const std::string body = envelope.SerializeAsString();
    // A control frame is the version byte, a second header byte of 0 (stream 0, one-byte length),
    // the body length, then the body.
    Bytes frame = {kTransportVersion1, 0x00, static_cast<uint8_t>(body.size())};
    frame.insert(frame.end(), body.begin(), body.end());
    return writeRx(frame);
}

void AmaPhone::endSpeech()
{
    // endSpeech does nothing without a dialog or when the latest dialog has already ended, so
    // repeated calls send nothing more.
    if (dialogs_.empty() || dialogs_.back().ended)
    {
        return;
    }
    Dialog &dialog = dialogs_.back();
    dialog.ended = true;
    listening_ = false;
    // ENDPOINT_SPEECH goes out first, then the PROCESSING, SPEAKING and IDLE state notifications
    // in that order, each as its own write.
    send(endOfDialog(amaphone::ENDPOINT_SPEECH, dialog.id));
    for (const auto state : {amaphone::PROCESSING, amaphone::SPEAKING, amaphone::IDLE})
    {
        auto notify = withCommand(amaphone::NOTIFY_SPEECH_STATE);
        notify.mutable_notify_speech_state()->set_state(state);
        send(notify);
    }
}

voice_ref::SnrResult AmaPhone::snr(const Dialog &dialog) const
{
    // The codec's start-up (0.1 s) left out; delays up to 25 ms.
    return voice_ref::snr(clip_, dialog.pcm, kSampleRate / 10, 400);
}

} // namespace sim::peers::ama_phone
