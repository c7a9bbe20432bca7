// The main of the board images' runner executables; see image_runner.hpp
// and runner_part.hpp.
//
// The runner builds the board with its controller front end (on the
// orvane2_blue_evb the EM9304, on a medium of its own or in a lockstep world
// of several processes), applies the front end's options
// (controller_options.hpp), then the parts: the ones every runner has (the
// phone, the accessory-protocol phone, button codes, lost ACL packets, the
// radio falling silent, UART 0 on the orvane2_blue_evb, the BLE core's own
// options on the orvane3_evb) and the ones registered by the image's runner
// libraries. Each part gets the scenario lines of its verbs.
#include "sim/boards/image_runner.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/boards/ama_phone_runner.hpp"
#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/boards/orvane3_evb.hpp"
#include "sim/boards/phone_script.hpp"
#include "sim/boards/runner_part.hpp"
#include "sim/boards/uart_script.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/controller_options.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/peers/scanner.hpp"
#include "sim/radio/lockstep.hpp"
#include "sim/radio/medium.hpp"
#include "sim/runner.hpp"

// The framework's button entry, in images that have the application
// framework; null in the others.
extern "C" __attribute__((weak)) void AppUiBtnTest(uint8_t btn);
// The voice remote's clip (a WAV image), in the voice image; null in the
// others.
extern "C" __attribute__((weak)) const uint8_t voice_data[];

namespace sim::boards
{

namespace
{

// Prints the six address bytes from the last to the first, so a[5] comes out first; for example
// the bytes {1, 0, 0, 0, 0, 0} print as 00:00:00:00:00:01.
std::string addressText(const controller::BdAddr &a)
{
    // 17 characters plus the terminator fit in 24.
    char text[24];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", a[5], a[4], a[3], a[2], a[1],
                  a[0]);
    return text;
}

// What the Orvane3 board's BLE core adds to its runners: the patch session,
// a scanner beside the board and a core that stops answering.
class BleCorePart final : public RunnerPart
{
  public:
    // The part is kept only for the Orvane3 board, since partsFor drops it elsewhere; the
    // static_casts to Orvane3Evb in apply and finish rely on that.
    bool forBoard(BoardKind kind) const override { return kind == BoardKind::Orvane3Evb; }

    // Each handler only stores its value in a member. apply and finish read these members later,
    // after the command line has been parsed.
    std::vector<CommandOption> options() override
    {
        return {
            {"--patch-log", "<file>", "write the BLE core's patch sessions to a text file",
             [this](const char *value, std::string &)
             {
                 patchLog_ = value;
                 // An empty file name rejects the option.
                 return !patchLog_.empty();
             }},
            {"--scan", "",
             "a scanner beside the board reports the advertisers it hears (on stderr)",
             [this](const char *, std::string &)
             {
                 scan_ = true;
                 return true;
             }},
            {"--mute-core", "<time>",
             "the BLE core stops answering at <time>, until it is next powered off",
             [this](const char *value, std::string &)
             {
                 Time t = 0;
                 // A duration that does not parse rejects the option and leaves muteAt_ unset, so
                 // apply schedules no mute.
                 if (!parseDuration(value, t))
                 {
                     return false;
                 }
                 muteAt_ = t;
                 return true;
             }},
        };
    }

    bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &) override
    {
        orvane3::BleModel &core = static_cast<Orvane3Evb &>(ctx.evb).chip().ble();
        if (muteAt_)
        {
            Board &board = ctx.board;
            // muteAt_ is an absolute virtual time on the board's clock. When it is reached, the
            // core is set silent and stays so as far as this part is concerned.
            board.clock().schedule(*muteAt_,
                                   [&board, &core]
                                   {
                                       std::fprintf(stderr, "sim: BLE core muted at %s\n",
                                                    secondsText(board.clock().now()).c_str());
                                       core.setSilent(true);
                                   });
        }
        if (scan_)
        {
            // The scanner listens on the BLE core's own air, and each report it makes goes to
            // heard().
            scanner_ = std::make_unique<peers::Scanner>(core.air());
            scanner_->onReport = [this](const peers::Scanner::Report &r) { heard(r); };
            scanner_->start();
        }
        return true;
    }

    bool finish(RunnerContext &ctx) override
    {
        // The scanner goes first, before the summary of what it heard is printed.
        scanner_.reset();
        orvane3::BleModel &core = static_cast<Orvane3Evb &>(ctx.evb).chip().ble();
        // The patch log is written only when --patch-log was given. A file that cannot be opened
        // is reported on stderr, but finish still returns true, so it does not change the exit
        // code.
        if (!patchLog_.empty())
        {
            std::FILE *f = std::fopen(patchLog_.c_str(), "w");
            if (f == nullptr)
            {
                std::fprintf(stderr, "%s: cannot write %s\n", ctx.program, patchLog_.c_str());
            }
            else
            {
                for (const std::string &line : core.patchLog())
                {
                    std::fprintf(f, "%s\n", line.c_str());
                }
                std::fclose(f);
                std::fprintf(stderr, "%s: patch sessions written to %s\n", ctx.program,
                             patchLog_.c_str());
            }
        }
        // One summary line per advertiser, in the map's key order, with the count of every report,
        // printed or not.
        for (const auto &[address, seen] : seen_)
        {
            std::fprintf(stderr, "sim: scanner heard %u advertising reports from %s\n", seen.count,
                         addressText(address).c_str());
        }
        return true;
    }

  private:
    // Per advertiser: the time of its last report, how many reports came, and the data of the last
    // one.
    struct Seen
    {
        Time last = 0;
        unsigned count = 0;
        std::vector<uint8_t> data;
    };

    // One line when an advertiser is first heard, when its data changes and
    // when it is heard again after a second of silence.
    void heard(const peers::Scanner::Report &r)
    {
        constexpr Time kSilence = kNsPerSec;
        // try_emplace adds a default Seen only for an address not yet in the map, so first is true
        // just once per address.
        auto [it, first] = seen_.try_emplace(r.address);
        Seen &s = it->second;
        // The first matching case wins. For reports with the same data at 0.0 s, 0.5 s and 1.7 s,
        // a line is printed at 0.0 s ("hears"), none at 0.5 s (gap 0.5 s) and one at 1.7 s (gap
        // 1.2 s, at least kSilence). A change of data is reported whatever the gap.
        const char *what = first                      ? "hears"
                           : r.data != s.data         ? "hears new data from"
                           : r.t - s.last >= kSilence ? "hears again"
                                                      : nullptr;
        if (what != nullptr)
        {
            std::string hex;
            // Each byte adds a space and two hex digits, so the bytes 0x02 0x01 become " 02 01"
            // right after the word "data".
            for (uint8_t b : r.data)
            {
                // Room for the space, the two digits and the terminator.
                char t[4];
                std::snprintf(t, sizeof(t), " %02X", b);
                hex += t;
            }
            // addressType 0 is shown as public; any other value is shown as random.
            std::fprintf(stderr, "sim: scanner %s %s (%s) at %s, RSSI %d dBm, data%s\n", what,
                         addressText(r.address).c_str(), r.addressType == 0 ? "public" : "random",
                         secondsText(r.t).c_str(), r.rssi, hex.c_str());
        }
        // Updated on every report, printed or not, so the one-second gap counts from the previous
        // report, not from the last printed line.
        s.last = r.t;
        s.count++;
        s.data = r.data;
    }

    std::string patchLog_;
    bool scan_ = false;
    std::optional<Time> muteAt_;
    std::unique_ptr<peers::Scanner> scanner_;
    std::map<controller::BdAddr, Seen> seen_;
};

// The phone beside the board, driven by the scenario's "phone" lines
// (phone_script.hpp).
class PhonePart final : public RunnerPart
{
  public:
    std::vector<CommandOption> options() override
    {
        return {
            {"--phone", "",
             "a phone (BlueZ's host) 2 m from the board, serving Immediate Alert and the\n"
             "notification center, driven by the scenario's \"<time> phone <action>\" lines",
             [this](const char *, std::string &)
             {
                 // --phone only sets the flag; the script itself is built in apply.
                 phone_ = true;
                 return true;
             }},
        };
    }

    std::vector<std::string> scenarioVerbs() override { return {"phone"}; }

    bool check(const ScenarioCommand &c, std::string &error) override
    {
        // Phone lines are checked before the board exists. Without --phone each phone line is an
        // error, so apply never gets lines while phone_ is false.
        if (!phone_)
        {
            error = "line " + std::to_string(c.line) + ": a phone line needs --phone";
            return false;
        }
        return PhoneScript::check(c, error);
    }

    bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &lines) override
    {
        if (phone_)
        {
            controller::Controller &board = ctx.controller;
            // The address is read through a lambda, so it is taken from the controller whenever
            // the script asks for it, not when the script is built.
            script_ =
                std::make_unique<PhoneScript>(ctx.air, [&board] { return board.publicAddress(); });
            script_->schedule(lines);
        }
        return true;
    }

    bool finish(RunnerContext &) override
    {
        // The script goes in finish, which main calls before the controller's world is torn down.
        script_.reset();
        return true;
    }

  private:
    bool phone_ = false;
    std::unique_ptr<PhoneScript> script_;
};

// "<time> button-code <code>": AppUiBtnTest(code) in the image, between two
// passes of its scheduler loop.
class ButtonCodePart final : public RunnerPart
{
  public:
    std::vector<std::string> scenarioVerbs() override { return {"button-code"}; }

    bool check(const ScenarioCommand &c, std::string &error) override
    {
        // Called with a null output pointer, parseCode only validates the line.
        if (!parseCode(c, nullptr))
        {
            error = "line " + std::to_string(c.line) + ": expected \"<time> button-code <0..255>\"";
            return false;
        }
        // AppUiBtnTest is a weak symbol and is null when the image lacks the framework. The check
        // makes every accepted line safe to call in apply.
        if (AppUiBtnTest == nullptr)
        {
            error = "line " + std::to_string(c.line) +
                    ": the image has no application framework to take button codes";
            return false;
        }
        return true;
    }

    bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &lines) override
    {
        Board &board = ctx.board;
        EvaluationBoard &evb = ctx.evb;
        for (const ScenarioCommand &c : lines)
        {
            uint8_t code = 0;
            parseCode(c, &code);
            // At c.at the call is only queued through callInImage. It then runs when the core next
            // sleeps with interrupts masked, and is retried each virtual millisecond until then,
            // so the code can reach the image later than c.at.
            board.clock().schedule(c.at,
                                   [&board, &evb, code]
                                   {
                                       std::fprintf(stderr, "sim: button code %u at %s\n", code,
                                                    secondsText(board.clock().now()).c_str());
                                       evb.callInImage([code] { AppUiBtnTest(code); },
                                                       "button code " + std::to_string(code));
                                   });
        }
        return true;
    }

  private:
    // Base 0 accepts decimal, 0x hex and leading-zero octal. For example "0x20" gives 32, "300" is
    // rejected as more than 0xFF, "12a" is rejected by the end check, and an empty string is
    // rejected explicitly.
    static bool parseCode(const ScenarioCommand &c, uint8_t *pCode)
    {
        if (c.args.size() != 1)
        {
            return false;
        }
        char *end = nullptr;
        const unsigned long v = std::strtoul(c.args[0].c_str(), &end, 0);
        if (c.args[0].empty() || *end != '\0' || v > 0xFF)
        {
            return false;
        }
        // A null pCode means "check only", as in check().
        if (pCode != nullptr)
        {
            *pCode = static_cast<uint8_t>(v);
        }
        return true;
    }
};

// The voice image's clip as samples: the PCM of its WAV image (the data
// chunk's length at byte 40, the samples from byte 44); empty without one.
std::vector<int16_t> imageClip()
{
    // voice_data is a weak symbol, so an image without the clip gets an empty vector.
    std::vector<int16_t> pcm;
    if (voice_data == nullptr)
    {
        return pcm;
    }
    // A little-endian 32-bit byte count: the bytes 0x10 0x00 0x00 0x00 give 16, which makes 8
    // samples.
    const uint32_t bytes = voice_data[40] | (voice_data[41] << 8) | (voice_data[42] << 16) |
                           (static_cast<uint32_t>(voice_data[43]) << 24);
    // Whole pairs are taken only while at + 1 is below the end. With a count of 5 the loop reads
    // at 44 and 46 and stops at 48, giving 2 samples; the odd last byte is dropped.
    for (uint32_t at = 44; at + 1 < 44 + bytes; at += 2)
    {
        // Two bytes, low byte first, read as one signed 16-bit sample.
        pcm.push_back(static_cast<int16_t>(voice_data[at] | (voice_data[at + 1] << 8)));
    }
    return pcm;
}

// The accessory-protocol phone beside the board (ama_phone_runner.hpp).
class AmaPhonePart final : public RunnerPart
{
  public:
    std::vector<CommandOption> options() override
    {
        // platform_ is filled only through the first option. When it is empty, apply builds no
        // accessory-protocol phone.
        return {AmaPhoneRunner::option(platform_), AmaPhoneRunner::noMtuOption(noMtu_)};
    }

    bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &) override
    {
        if (platform_)
        {
            // The clip is read here, so an image without voice data hands the phone an empty clip.
            // The last argument is the negation of noMtu_.
            phone_ = std::make_unique<AmaPhoneRunner>(ctx.air, ctx.controller, *platform_,
                                                      imageClip(), !noMtu_);
        }
        return true;
    }

    bool finish(RunnerContext &ctx) override
    {
        if (phone_)
        {
            // The phone reports under the program's name before it is destroyed, which happens
            // before the world and the controller go.
            phone_->report(ctx.program);
            phone_.reset();
        }
        return true;
    }

  private:
    std::optional<amaphone::Platform> platform_;
    bool noMtu_ = false;
    std::unique_ptr<AmaPhoneRunner> phone_;
};

// "<time> drop-acl to-host|from-host [<n>]": the board's controller loses
// the next n (default 1) ACL packets to or from the image.
class DropAclPart final : public RunnerPart
{
  public:
    std::vector<std::string> scenarioVerbs() override { return {"drop-acl"}; }

    bool check(const ScenarioCommand &c, std::string &error) override
    {
        if (!parseDrop(c, nullptr, nullptr))
        {
            error = "line " + std::to_string(c.line) +
                    ": expected \"<time> drop-acl to-host|from-host [<n>]\"";
            return false;
        }
        return true;
    }

    bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &lines) override
    {
        Board &board = ctx.board;
        controller::Controller &controller = ctx.controller;
        for (const ScenarioCommand &c : lines)
        {
            bool toHost = false;
            unsigned n = 0;
            // check has already validated each line, so this second parse only fills toHost and n.
            parseDrop(c, &toHost, &n);
            board.clock().schedule(c.at,
                                   [&board, &controller, toHost, n]
                                   {
                                       std::fprintf(stderr,
                                                    "sim: the controller drops %u ACL "
                                                    "packet(s) %s the host at %s\n",
                                                    n, toHost ? "to" : "from",
                                                    secondsText(board.clock().now()).c_str());
                                       if (toHost)
                                       {
                                           // The direction picks the controller call: to-host
                                           // lines use dropAclToHost and from-host lines use
                                           // dropAclFromHost, each with the count n.
                                           controller.dropAclToHost(n);
                                       }
                                       else
                                       {
                                           controller.dropAclFromHost(n);
                                       }
                                   });
        }
        return true;
    }

  private:
    // "to-host" gives toHost true and n 1; "from-host 3" gives false and 3. "to-host 0", "to-host
    // 1001" and the base-16 form "0x3" are rejected, since the count is read in base 10.
    static bool parseDrop(const ScenarioCommand &c, bool *pToHost, unsigned *pN)
    {
        if (c.args.empty() || c.args.size() > 2 ||
            (c.args[0] != "to-host" && c.args[0] != "from-host"))
        {
            return false;
        }
        unsigned long n = 1;
        if (c.args.size() == 2)
        {
            char *end = nullptr;
            n = std::strtoul(c.args[1].c_str(), &end, 10);
            if (c.args[1].empty() || *end != '\0' || n == 0 || n > 1000)
            {
                return false;
            }
        }
        if (pToHost != nullptr)
        {
            *pToHost = c.args[0] == "to-host";
            *pN = static_cast<unsigned>(n);
        }
        return true;
    }
};

// "<time> radio off|on": the board's radio falls silent (links time out) or
// comes back.
class RadioPart final : public RunnerPart
{
  public:
    std::vector<std::string> scenarioVerbs() override { return {"radio"}; }

    bool check(const ScenarioCommand &c, std::string &error) override
    {
        // After this check, args[0] always exists, so apply reads it without testing the size.
        if (c.args.size() != 1 || (c.args[0] != "off" && c.args[0] != "on"))
        {
            error = "line " + std::to_string(c.line) + ": expected \"<time> radio off|on\"";
            return false;
        }
        return true;
    }

    bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &lines) override
    {
        Board &board = ctx.board;
        controller::Controller &controller = ctx.controller;
        for (const ScenarioCommand &c : lines)
        {
            const bool off = c.args[0] == "off";
            board.clock().schedule(c.at,
                                   [&board, &controller, off]
                                   {
                                       std::fprintf(stderr, "sim: the radio goes %s at %s\n",
                                                    off ? "silent" : "back on",
                                                    secondsText(board.clock().now()).c_str());
                                       // "off" makes the radio silent and "on" ends the silence.
                                       controller.setRadioSilent(off);
                                   });
        }
        return true;
    }
};

// UART 0 of the orvane2_blue_evb driven from the scenario's "uart" and
// "uart-when" lines and recorded (uart_script.hpp).
class UartPart final : public RunnerPart
{
  public:
    // Kept only on the Orvane2 board, which the static_cast in apply relies on.
    bool forBoard(BoardKind kind) const override { return kind == BoardKind::Orvane2BlueEvb; }
    std::vector<CommandOption> options() override { return uart_.options(); }
    std::vector<std::string> scenarioVerbs() override { return UartScript::verbs(); }
    bool check(const ScenarioCommand &c, std::string &error) override
    {
        return UartScript::check(c, error);
    }
    bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &lines) override
    {
        // Hands the script UART 0 of the chip and the board's console, together with this part's
        // lines.
        uart_.apply(ctx.board, static_cast<Orvane2BlueEvb &>(ctx.evb).chip().uart(0),
                    ctx.board.console(), lines);
        return true;
    }
    // A false result turns an exit code of 0 into 2 in runImageMain.
    bool finish(RunnerContext &ctx) override { return uart_.finish(ctx.program); }

  private:
    UartScript uart_;
};

// Where the orvane2_blue_evb's EM9304 is on the air: a medium of its own, or
// the medium of a sim-medium process, as one device of a world of several
// processes in lockstep virtual time.
class Orvane2World
{
  public:
    // runImageMain adds these options only for the Orvane2 board.
    std::vector<CommandOption> options()
    {
        return {
            {"--medium", "<socket>",
             "put the EM9304 on the medium of a sim-medium process (a world of several\n"
             "images in lockstep virtual time) instead of a medium of its own",
             [this](const char *value, std::string &)
             {
                 mediumSocket_ = value;
                 // An empty socket path rejects the option.
                 return !mediumSocket_.empty();
             }},
            {"--rank", "<n>",
             "this image's place in the sim-medium world, 0..63 (default 0); each image\n"
             "of a world has its own",
             [this](const char *value, std::string &)
             {
                 char *end = nullptr;
                 // Base 10 over the whole non-empty value and below 64: "7" is accepted, while
                 // "64" and "7x" are rejected.
                 const unsigned long v = std::strtoul(value, &end, 10);
                 rank_ = static_cast<uint32_t>(v);
                 return *value != '\0' && *end == '\0' && v < 64;
             }},
            {"--bdaddr", "<address>",
             "the EM9304's public address, XX:XX:XX:XX:XX:XX (default\n"
             "00:00:00:00:00:0N for rank N - 1)",
             [this](const char *value, std::string &)
             {
                 // parseBdAddr writes into addr_, and haveAddr_ records whether it succeeded,
                 // which build uses to pick the address.
                 haveAddr_ = parseBdAddr(value, addr_.data());
                 return haveAddr_;
             }},
        };
    }

    // The medium and the EM9304 on it; false, with the reason on stderr, when
    // there is no sim-medium to join.
    bool build(Board &board, orvane2::Chip &chip, const char *program)
    {
        // A socket given on the command line selects the lockstep world. A sim-medium that cannot
        // be reached fails the build.
        if (!mediumSocket_.empty())
        {
            auto client =
                std::make_unique<radio::LockstepClient>(board.clock(), mediumSocket_, rank_);
            if (!client->connected())
            {
                std::fprintf(stderr, "%s: no sim-medium on %s\n", program, mediumSocket_.c_str());
                return false;
            }
            // client_ is a non-owning view of the client. air_ owns it as a radio::Air, and run
            // uses client_ to tell the two cases apart.
            client_ = client.get();
            air_ = std::move(client);
        }
        else
        {
            // Otherwise the EM9304 gets a medium of its own on the board's clock, and client_
            // stays null.
            air_ = std::make_unique<radio::Medium>(board.clock());
        }
        em9304::Em9304Config cfg;
        if (haveAddr_)
        {
            cfg.controller.bdAddr = addr_;
        }
        else
        {
            // Default address: rank + 1 in byte 0 and zeros in the others. For rank 0 this prints
            // as 00:00:00:00:00:01.
            cfg.controller.bdAddr = {static_cast<uint8_t>(rank_ + 1), 0, 0, 0, 0, 0};
        }
        // The seed follows the rank, so the images of one world, which have different ranks, get
        // different seeds.
        cfg.controller.seed = rank_ + 1;
        // The model is built on the chip and on air_, which must already exist.
        em_ = std::make_unique<em9304::Em9304Model>(chip, *air_, cfg);
        return true;
    }

    // Both accessors dereference members set by a successful build.
    radio::Air &air() { return *air_; }
    em9304::Em9304Model &em9304() { return *em_; }

    // Runs the image up to `deadline`: at once on a medium of its own; in a
    // lockstep world, up to each instant the medium grants, and on the air
    // until the deadline whatever the image does.
    Outcome run(EvaluationBoard &evb, Board &board, Time deadline)
    {
        if (client_ == nullptr)
        {
            // On a medium of its own, the image runs straight to the deadline with the default
            // restart count.
            return evb.runImage(deadline);
        }
        bool started = false;
        Outcome outcome = Outcome::Running;
        // The medium calls this with each granted instant. The first grant starts the image with
        // runImage(t) and later ones resume it. Once the image has stopped with another outcome,
        // only the clock moves, so this device still keeps in step with the world.
        client_->setAdvance(
            [&](Time t)
            {
                if (outcome != Outcome::Running && outcome != Outcome::Deadline)
                {
                    board.clock().advanceTo(t);
                    return;
                }
                outcome = started ? board.resume(t) : evb.runImage(t);
                started = true;
            },
            false, [&] { return started && board.cpu().sleeping(); });
        // The outcome of the last grant is returned. If no instant is ever granted, it stays
        // Running.
        client_->runUntil(nullptr, deadline);
        client_->finish();
        return outcome;
    }

    // Before the board goes (the model is the chip's), after the peers on
    // the medium.
    void finish()
    {
        // The model goes before the air it was built on. client_ is cleared because the object it
        // pointed to went with air_.
        em_.reset();
        air_.reset();
        client_ = nullptr;
    }

  private:
    std::string mediumSocket_;
    uint32_t rank_ = 0;
    bool haveAddr_ = false;
    controller::BdAddr addr_{};
    std::unique_ptr<radio::Air> air_;
    radio::LockstepClient *client_ = nullptr;
    std::unique_ptr<em9304::Em9304Model> em_;
};

// The parts of this runner: the built-in ones, then the registered ones,
// those of other boards left out.
std::vector<std::unique_ptr<RunnerPart>> partsFor(BoardKind kind)
{
    // The order matters: runImageMain gives each scenario line to the first part that claims its
    // verb, and finishes the parts in reverse order.
    std::vector<std::unique_ptr<RunnerPart>> parts;
    parts.push_back(std::make_unique<PhonePart>());
    parts.push_back(std::make_unique<AmaPhonePart>());
    parts.push_back(std::make_unique<ButtonCodePart>());
    parts.push_back(std::make_unique<DropAclPart>());
    parts.push_back(std::make_unique<RadioPart>());
    parts.push_back(std::make_unique<UartPart>());
    parts.push_back(std::make_unique<BleCorePart>());
    for (RunnerPartFactory make : registeredRunnerParts())
    {
        parts.push_back(make());
    }
    // Parts whose forBoard rejects this board are removed, after the registered ones have been
    // added.
    std::erase_if(parts,
                  [kind](const std::unique_ptr<RunnerPart> &p) { return !p->forBoard(kind); });
    return parts;
}

// The board and its controller front end.
struct BuiltBoard
{
    std::unique_ptr<EvaluationBoard> evb;
    // Non-owning pointers into the world or the board's chip, set by buildBoard.
    radio::Air *air = nullptr;
    controller::Controller *controller = nullptr;
};

// False, with the reason on stderr, when the board cannot be built so.
bool buildBoard(Board &board, BoardKind kind, Orvane2World &world, const char *program,
                BuiltBoard &b)
{
    // For the Orvane2 board, the air and controller are the world's EM9304. When the world cannot
    // be built, b is left untouched and the new board is destroyed.
    if (kind == BoardKind::Orvane2BlueEvb)
    {
        auto evb = std::make_unique<Orvane2BlueEvb>(board);
        if (!world.build(board, evb->chip(), program))
        {
            return false;
        }
        b.air = &world.air();
        b.controller = &world.em9304().controller();
        b.evb = std::move(evb);
    }
    else
    {
        auto evb = std::make_unique<Orvane3Evb>(board);
        // For the Orvane3 board, the chip's own BLE core provides both the air and the controller.
        b.air = &evb->chip().ble().air();
        b.controller = &evb->chip().ble().controller();
        b.evb = std::move(evb);
    }
    return true;
}

} // namespace

int runImageMain(int argc, char **argv, const char *program, BoardKind kind,
                 const hw_vector_t *table, std::size_t entries, uint32_t linkBase)
{
    RunnerOptions opts;
    std::vector<ButtonEvent> buttons;
    ControllerOptions controllerOptions;
    Orvane2World world;
    std::vector<std::unique_ptr<RunnerPart>> parts = partsFor(kind);
    std::vector<ScenarioCommand> lines;
    RunnerExtras extras;
    // Options are gathered in order: the controller front end, the world (Orvane2 only), each
    // part, and last --resume-at.
    extras.options = controllerOptions.options();
    if (kind == BoardKind::Orvane2BlueEvb)
    {
        for (CommandOption &o : world.options())
        {
            extras.options.push_back(std::move(o));
        }
    }
    for (const auto &part : parts)
    {
        for (CommandOption &o : part->options())
        {
            extras.options.push_back(std::move(o));
        }
        for (std::string &verb : part->scenarioVerbs())
        {
            // The parser is given every part's verbs, so scenario lines with these verbs are
            // collected into lines.
            extras.scenarioVerbs.push_back(std::move(verb));
        }
    }
    Time resumeAt = 0;
    extras.options.push_back(
        {"--resume-at", "<time>",
         "go on with a run from <time> (an image started in place of another): the\n"
         "virtual time starts there, scenario lines before it are dropped and the HCI\n"
         "log goes on",
         [&resumeAt, &controllerOptions](const char *value, std::string &)
         {
             // Resuming also makes the controller options continue the HCI log.
             controllerOptions.continueLog(true);
             return parseDuration(value, resumeAt);
         }});
    extras.scenarioCommands = &lines;
    // Any result other than Run, such as help or a bad option, ends with the exit code from
    // exitCode.
    const CommandLine parsed = parseBoardRunnerOptions(argc, argv, program, opts, buttons, extras);
    if (parsed != CommandLine::Run)
    {
        return exitCode(parsed);
    }
    for (const ButtonEvent &e : buttons)
    {
        // Checked here so a bad button stops the run with code 2 before the board is built;
        // setButton would abort on it later.
        if (e.button >= EvaluationBoard::kButtons)
        {
            std::fprintf(stderr, "%s: the board has buttons 0..%u, not %u\n", program,
                         EvaluationBoard::kButtons - 1, e.button);
            return 2;
        }
    }
    // Each part's lines, checked before anything starts.
    std::vector<std::vector<ScenarioCommand>> linesOf(parts.size());
    for (const ScenarioCommand &c : lines)
    {
        // Lines before the resume time are dropped: with --resume-at 5s, a line at 3 s never
        // reaches a part.
        if (c.at < resumeAt)
        {
            continue;
        }
        // The first part that claims the verb takes the line. A failed check stops the run before
        // anything starts; a line no part claims is simply not forwarded.
        for (size_t i = 0; i < parts.size(); i++)
        {
            const auto verbs = parts[i]->scenarioVerbs();
            if (std::find(verbs.begin(), verbs.end(), c.verb) == verbs.end())
            {
                continue;
            }
            std::string error;
            if (!parts[i]->check(c, error))
            {
                std::fprintf(stderr, "%s: --scenario: %s\n", program, error.c_str());
                return 2;
            }
            linesOf[i].push_back(c);
            break;
        }
    }

    // The board is built only after every option and line has passed its checks.
    Board board;
    BuiltBoard built;
    if (!buildBoard(board, kind, world, program, built))
    {
        return 2;
    }
    EvaluationBoard &evb = *built.evb;
    // Front-end options go to the EM9304 model on Orvane2, or to the chip's BLE core on Orvane3.
    const bool frontEndReady =
        kind == BoardKind::Orvane2BlueEvb
            ? controllerOptions.apply(world.em9304(), program)
            : controllerOptions.apply(static_cast<Orvane3Evb &>(evb).chip().ble(), program);
    if (!frontEndReady)
    {
        return 2;
    }
    // The clock is moved to the resume time before the parts schedule their events, so the
    // absolute c.at times of the kept lines still lie ahead.
    board.clock().advanceTo(resumeAt);
    RunnerContext ctx{program, kind, board, evb, *built.air, *built.controller, argc, argv};
    for (size_t i = 0; i < parts.size(); i++)
    {
        if (!parts[i]->apply(ctx, linesOf[i]))
        {
            return 2;
        }
    }
    // Button events before the resume time are dropped, like the scenario lines.
    std::erase_if(buttons, [resumeAt](const ButtonEvent &e) { return e.at < resumeAt; });
    scheduleButtons(board, buttons,
                    [&evb, &board](unsigned button, bool pressed)
                    {
                        std::fprintf(stderr, "sim: button %u %s at %s\n", button,
                                     pressed ? "pressed" : "released",
                                     secondsText(board.clock().now()).c_str());
                        evb.setButton(button, pressed);
                    });

    board.console().echoTo(stdout, opts.timestamps);
    // The image is loaded after the parts are applied; loadImage aborts when the table has no
    // reset handler.
    evb.loadImage(table, entries, linkBase);
    // The run time counts from the resume time: resuming at 5 s with a run time of 10 s ends at 15
    // s.
    const Time deadline = board.clock().now() + opts.runTime;
    const Outcome o = kind == BoardKind::Orvane2BlueEvb ? world.run(evb, board, deadline)
                                                        : evb.runImage(deadline);
    int code = reportRun(board, o);
    // The peers go before the board and its controller.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    {
        // Every part is finished, in reverse order. A failing finish raises the code to 2 only
        // when the run itself reported 0.
        if (!(*it)->finish(ctx) && code == 0)
        {
            code = 2;
        }
    }
    if (kind == BoardKind::Orvane2BlueEvb)
    {
        // The front end's finish comes after the parts and before the world is torn down, since it
        // still uses the EM9304.
        controllerOptions.finish(world.em9304(), program);
        world.finish();
    }
    else
    {
        controllerOptions.finish(static_cast<Orvane3Evb &>(evb).chip().ble(), program);
    }
    return code;
}

} // namespace sim::boards
