// The accessory-protocol phone of a board runner; see ama_phone_runner.hpp.
//
// Everything happens in a poll every 10 ms of virtual time: the phone scans
// until it hears the board, then begins the session, which its service()
// carries on; each poll reports what changed.
#include "sim/boards/ama_phone_runner.hpp"

#include <cstdio>

namespace sim::boards
{

namespace
{

using namespace peers::phone;
using peers::ama_phone::AmaPhone;

// poll() reschedules itself this far ahead in virtual time, so scanning, session progress and the
// messages all advance in 10 ms steps.
constexpr Time kPollPeriod = 10 * kNsPerMs;
const radio::Position kNear = {2, 0, 0};

// Gives a dialog's audio format the label used by poll() and report(); any value not listed here,
// unknown ones included, prints as "PCM".
const char *formatName(amaphone::AudioFormat format)
{
    switch (format)
    {
        case amaphone::MSBC:
            return "mSBC";
        case amaphone::OPUS_16KHZ_32KBPS_CBR_0_20MS:
            return "Opus 32 kbit/s";
        case amaphone::OPUS_16KHZ_16KBPS_CBR_0_20MS:
            return "Opus 16 kbit/s";
        default:
            return "PCM";
    }
}

} // namespace

CommandOption AmaPhoneRunner::option(std::optional<amaphone::Platform> &platform)
{
    // The parser writes through the captured reference, so the caller's platform must outlive
    // option parsing; an unknown value sets error and returns false, leaving platform unchanged.
    return {"--ama-phone", "<platform>",
            "an assistant app's phone (the accessory protocol over the voice service, BlueZ's\n"
            "host) 2 m from the board, which connects, pairs, listens and decodes the voice;\n"
            "its platform: android, ios or undefined",
            [&platform](const char *value, std::string &error)
            {
                const std::string v = value;
                if (v == "android")
                {
                    platform = amaphone::ANDROID;
                }
                else if (v == "ios")
                {
                    platform = amaphone::IOS;
                }
                else if (v == "undefined")
                {
                    platform = amaphone::UNDEFINED;
                }
                else
                {
                    error = "android, ios or undefined";
                    return false;
                }
                return true;
            }};
}

CommandOption AmaPhoneRunner::noMtuOption(bool &noMtu)
{
    // A flag without a value: it can only set noMtu to true, never back to false.
    return {"--ama-phone-no-mtu", "",
            "the assistant app's phone never exchanges the ATT MTU itself (the board must ask)",
            [&noMtu](const char *, std::string &)
            {
                noMtu = true;
                return true;
            }};
}

AmaPhoneRunner::AmaPhoneRunner(radio::Air &air, controller::Controller &board,
                               amaphone::Platform platform, std::vector<int16_t> clip,
                               bool exchangeMtu)
    : board_(board)
{
    // The Phone is created first because AmaPhone is handed *phone_; the first poll is scheduled
    // at time 0 on the phone's clock and captures this, so the runner must stay alive while that
    // clock can still run it.
    PhoneConfig pc;
    pc.name = "assistant phone";
    pc.position = kNear;
    phone_ = std::make_unique<Phone>(air, pc);
    peers::ama_phone::AmaPhoneConfig config;
    config.platform = platform;
    config.exchangeMtu = exchangeMtu;
    ama_ = std::make_unique<AmaPhone>(*phone_, std::move(clip), config);
    phone_->clock().schedule(0, [this] { poll(); });
}

AmaPhoneRunner::~AmaPhoneRunner() = default;

void AmaPhoneRunner::poll()
{
    Phone &p = *phone_;
    const std::string now = secondsText(p.clock().now());
    // The scan starts on the first poll where the phone is ready, and the board's report is only
    // looked for on later polls, so begin() runs at least one poll (10 ms) after scanning starts;
    // began_ makes it happen once.
    if (p.ready() && !began_)
    {
        Address board;
        board.type = Address::Type::Public;
        board.bytes = board_.publicAddress();
        if (!scanning_)
        {
            p.startScan(false);
            scanning_ = true;
        }
        else if (p.lastReportFrom(board))
        {
            p.stopScan();
            ama_->begin(board);
            began_ = true;
            std::fprintf(stderr, "ama-phone: heard the board at %s, connecting\n", now.c_str());
        }
    }
    // service() runs on every poll, also before begin() has been called.
    ama_->service();
    // reported_ holds the last session state seen, so each change is printed once; only Ready and
    // Failed produce a message.
    if (ama_->session() != reported_)
    {
        reported_ = ama_->session();
        if (reported_ == AmaPhone::Session::Ready)
        {
            std::fprintf(stderr, "ama-phone: paired, MTU %u, notifications on at %s\n",
                         p.link() ? p.link()->mtu : 0, now.c_str());
        }
        else if (reported_ == AmaPhone::Session::Failed)
        {
            std::fprintf(stderr, "ama-phone: %s failed at %s\n", ama_->failedStep().c_str(),
                         now.c_str());
        }
    }
    const auto &dialogs = ama_->dialogs();
    // dialogsSeen_ counts the dialogs already announced, so each new one is printed exactly once.
    for (; dialogsSeen_ < dialogs.size(); dialogsSeen_++)
    {
        std::fprintf(stderr, "ama-phone: speech request, dialog %u, %s, at %s\n",
                     dialogs[dialogsSeen_].id, formatName(dialogs[dialogsSeen_].format),
                     now.c_str());
    }
    // The loop stops at the first dialog not yet ended: if dialog 2 ends while dialog 1 is still
    // open, nothing prints until dialog 1 ends, then both endings print in order.
    for (; endedSeen_ < dialogs.size() && dialogs[endedSeen_].ended; endedSeen_++)
    {
        std::fprintf(stderr, "ama-phone: dialog %u ended at %s\n", dialogs[endedSeen_].id,
                     now.c_str());
    }
    // The next poll is scheduled relative to now, so the period stays 10 ms however long this poll
    // took.
    p.clock().schedule(p.clock().now() + kPollPeriod, [this] { poll(); });
}

void AmaPhoneRunner::report(const char *program) const
{
    // Summarises every dialog; the unasked-audio line appears only when that count is non-zero.
    for (const auto &d : ama_->dialogs())
    {
        const auto snr = ama_->snr(d);
        std::fprintf(stderr, "%s: ama-phone: dialog %u, %s: %zu frames (%zu bad), SNR %.1f dB\n",
                     program, d.id, formatName(d.format), d.frames, d.badFrames, snr.snrDb);
    }
    if (ama_->unaskedAudio() != 0)
    {
        std::fprintf(stderr, "%s: ama-phone: %zu voice frames came unasked\n", program,
                     ama_->unaskedAudio());
    }
}

} // namespace sim::boards
