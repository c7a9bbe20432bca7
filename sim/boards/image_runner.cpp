// The main of the board images' runner executables; see image_runner.hpp.
#include "sim/boards/image_runner.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/boards/ama_phone_runner.hpp"
#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/boards/orvane3_evb.hpp"
#include "sim/boards/phone_script.hpp"
#include "sim/boards/uart_script.hpp"
#include "sim/controller/btsnoop.hpp"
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

std::string addressText(const controller::BdAddr &a)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", a[5], a[4], a[3], a[2], a[1],
                  a[0]);
    return text;
}

// What the Orvane3 board's BLE core adds to the runner: its HCI log, an
// external controller, the patch session, a scanner beside the board and a
// core that stops answering.
class BleCoreOptions
{
  public:
    std::vector<CommandOption> options()
    {
        return {
            {"--hci-log", "<file>",
             "write the BLE core's HCI packets to a btsnoop file (btmon -r <file> decodes it)",
             [this](const char *value, std::string &)
             {
                 hciLog_ = value;
                 return !hciLog_.empty();
             }},
            h4ControllerOption(h4Controller_),
            {"--patch-log", "<file>", "write the BLE core's patch sessions to a text file",
             [this](const char *value, std::string &)
             {
                 patchLog_ = value;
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
                 if (!parseDuration(value, t))
                 {
                     return false;
                 }
                 muteAt_ = t;
                 return true;
             }},
        };
    }

    // False, with the reason on stderr, when the board cannot be set up so.
    bool apply(Board &board, orvane3::Chip &chip, const char *program)
    {
        orvane3::BleModel &core = chip.ble();
        if (!h4Controller_.empty())
        {
            std::string error;
            if (!core.useExternalController(h4Controller_, error))
            {
                std::fprintf(stderr, "%s: %s\n", program, error.c_str());
                return false;
            }
        }
        if (!hciLog_.empty())
        {
            if (!snoop_.open(hciLog_))
            {
                std::fprintf(stderr, "%s: cannot write %s\n", program, hciLog_.c_str());
                return false;
            }
            core.setSnoop(&snoop_);
        }
        if (muteAt_)
        {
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
            scanner_ = std::make_unique<peers::Scanner>(core.air());
            scanner_->onReport = [this](const peers::Scanner::Report &r) { heard(r); };
            scanner_->start();
        }
        return true;
    }

    // Before the board goes: the scanner is on the core's medium.
    void finish(orvane3::Chip &chip, const char *program)
    {
        scanner_.reset();
        chip.ble().setSnoop(nullptr);
        snoop_.close();
        if (!hciLog_.empty())
        {
            std::fprintf(stderr, "%s: HCI log written to %s\n", program, hciLog_.c_str());
        }
        if (!patchLog_.empty())
        {
            std::FILE *f = std::fopen(patchLog_.c_str(), "w");
            if (f == nullptr)
            {
                std::fprintf(stderr, "%s: cannot write %s\n", program, patchLog_.c_str());
            }
            else
            {
                for (const std::string &line : chip.ble().patchLog())
                {
                    std::fprintf(f, "%s\n", line.c_str());
                }
                std::fclose(f);
                std::fprintf(stderr, "%s: patch sessions written to %s\n", program,
                             patchLog_.c_str());
            }
        }
        for (const auto &[address, seen] : seen_)
        {
            std::fprintf(stderr, "sim: scanner heard %u advertising reports from %s\n", seen.count,
                         addressText(address).c_str());
        }
    }

  private:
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
        auto [it, first] = seen_.try_emplace(r.address);
        Seen &s = it->second;
        const char *what = first                      ? "hears"
                           : r.data != s.data         ? "hears new data from"
                           : r.t - s.last >= kSilence ? "hears again"
                                                      : nullptr;
        if (what != nullptr)
        {
            std::string hex;
            for (uint8_t b : r.data)
            {
                char t[4];
                std::snprintf(t, sizeof(t), " %02X", b);
                hex += t;
            }
            std::fprintf(stderr, "sim: scanner %s %s (%s) at %s, RSSI %d dBm, data%s\n", what,
                         addressText(r.address).c_str(), r.addressType == 0 ? "public" : "random",
                         secondsText(r.t).c_str(), r.rssi, hex.c_str());
        }
        s.last = r.t;
        s.count++;
        s.data = r.data;
    }

    std::string hciLog_;
    std::string h4Controller_;
    std::string patchLog_;
    bool scan_ = false;
    std::optional<Time> muteAt_;
    controller::BtsnoopWriter snoop_;
    std::unique_ptr<peers::Scanner> scanner_;
    std::map<controller::BdAddr, Seen> seen_;
};

// What the Orvane2 board's EM9304 adds to the runner: the controller on a
// radio medium of its own, or in a world of several processes in lockstep
// virtual time (the sim-medium process holds the medium), and its HCI log.
class Em9304Options
{
  public:
    std::vector<CommandOption> options()
    {
        return {
            {"--hci-log", "<file>",
             "write the EM9304's HCI packets to a btsnoop file (btmon -r <file> decodes it)",
             [this](const char *value, std::string &)
             {
                 hciLog_ = value;
                 return !hciLog_.empty();
             }},
            {"--medium", "<socket>",
             "put the EM9304 on the medium of a sim-medium process (a world of several\n"
             "images in lockstep virtual time) instead of a medium of its own",
             [this](const char *value, std::string &)
             {
                 mediumSocket_ = value;
                 return !mediumSocket_.empty();
             }},
            {"--rank", "<n>",
             "this image's place in the sim-medium world, 0..63 (default 0); each image\n"
             "of a world has its own",
             [this](const char *value, std::string &)
             {
                 char *end = nullptr;
                 const unsigned long v = std::strtoul(value, &end, 10);
                 rank_ = static_cast<uint32_t>(v);
                 return *value != '\0' && *end == '\0' && v < 64;
             }},
            {"--bdaddr", "<address>",
             "the EM9304's public address, XX:XX:XX:XX:XX:XX (default\n"
             "00:00:00:00:00:0N for rank N - 1)",
             [this](const char *value, std::string &)
             {
                 haveAddr_ = parseBdAddr(value, addr_.data());
                 return haveAddr_;
             }},
        };
    }

    bool apply(Board &board, orvane2::Chip &chip, const char *program)
    {
        if (!hciLog_.empty() && !snoop_.open(hciLog_))
        {
            std::fprintf(stderr, "%s: cannot write %s\n", program, hciLog_.c_str());
            return false;
        }
        if (!mediumSocket_.empty())
        {
            auto client =
                std::make_unique<radio::LockstepClient>(board.clock(), mediumSocket_, rank_);
            if (!client->connected())
            {
                std::fprintf(stderr, "%s: no sim-medium on %s\n", program, mediumSocket_.c_str());
                return false;
            }
            client_ = client.get();
            air_ = std::move(client);
        }
        else
        {
            air_ = std::make_unique<radio::Medium>(board.clock());
        }
        em9304::Em9304Config cfg;
        if (haveAddr_)
        {
            cfg.controller.bdAddr = addr_;
        }
        else
        {
            cfg.controller.bdAddr = {static_cast<uint8_t>(rank_ + 1), 0, 0, 0, 0, 0};
        }
        cfg.controller.seed = rank_ + 1;
        em_ = std::make_unique<em9304::Em9304Model>(chip, *air_, cfg);
        if (!hciLog_.empty())
        {
            em_->setSnoop(&snoop_);
        }
        return true;
    }

    radio::Air &air() { return *air_; }
    controller::Controller &controller() { return em_->controller(); }

    // Runs the image up to `deadline`: at once on a medium of its own; in a
    // lockstep world, up to each instant the medium grants, and on the air
    // until the deadline whatever the image does.
    Outcome run(EvaluationBoard &evb, Board &board, Time deadline)
    {
        if (client_ == nullptr)
        {
            return evb.runImage(deadline);
        }
        bool started = false;
        Outcome outcome = Outcome::Running;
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
            false);
        client_->runUntil(nullptr, deadline);
        client_->finish();
        return outcome;
    }

    // Before the board goes (the model is the chip's), after the peers on
    // the medium.
    void finish(const char *program)
    {
        if (em_)
        {
            em_->setSnoop(nullptr);
        }
        em_.reset();
        air_.reset();
        client_ = nullptr;
        snoop_.close();
        if (!hciLog_.empty())
        {
            std::fprintf(stderr, "%s: HCI log written to %s\n", program, hciLog_.c_str());
        }
    }

  private:
    std::string hciLog_;
    std::string mediumSocket_;
    uint32_t rank_ = 0;
    bool haveAddr_ = false;
    controller::BdAddr addr_{};
    std::unique_ptr<radio::Air> air_;
    radio::LockstepClient *client_ = nullptr;
    std::unique_ptr<em9304::Em9304Model> em_;
    controller::BtsnoopWriter snoop_;
};

// The phone beside the board and the scenario lines the runner acts on:
// "phone ..." (phone_script.hpp); "button-code <code>", which calls
// AppUiBtnTest(code) in the image between two passes of its loop; "uart"
// and "uart-when", typed on UART 0 (uart_script.hpp);
// "drop-acl to-host|from-host [<n>]", which makes the board's controller
// lose the next n (default 1) ACL packets to or from the image; and
// "radio off|on", the board's radio falling silent (links time out) or
// back.
class ScenarioPeers
{
  public:
    std::vector<CommandOption> options()
    {
        std::vector<CommandOption> o = {
            {"--phone", "",
             "a phone (BlueZ's host) 2 m from the board, serving Immediate Alert, driven by\n"
             "the scenario's \"<time> phone <action>\" lines",
             [this](const char *, std::string &)
             {
                 phone_ = true;
                 return true;
             }},
        };
        for (const CommandOption &u : uart_.options())
        {
            o.push_back(u);
        }
        return o;
    }

    static std::vector<std::string> verbs()
    {
        std::vector<std::string> v = {"phone", "button-code", "drop-acl", "radio"};
        for (const std::string &u : UartScript::verbs())
        {
            v.push_back(u);
        }
        return v;
    }
    std::vector<ScenarioCommand> &commands() { return commands_; }

    // False, with the reason on stderr, when a line cannot be acted on;
    // hasUart: the board has the UART model the uart lines type on.
    bool check(const char *program, bool hasUart)
    {
        for (const ScenarioCommand &c : commands_)
        {
            std::string error;
            if (c.verb == "phone" && !phone_)
            {
                error = "line " + std::to_string(c.line) + ": a phone line needs --phone";
            }
            else if (c.verb == "phone")
            {
                PhoneScript::check(c, error);
            }
            else if (c.verb == "button-code" && !parseCode(c, nullptr))
            {
                error =
                    "line " + std::to_string(c.line) + ": expected \"<time> button-code <0..255>\"";
            }
            else if (c.verb == "button-code" && AppUiBtnTest == nullptr)
            {
                error = "line " + std::to_string(c.line) +
                        ": the image has no application framework to take button codes";
            }
            else if (c.verb == "drop-acl" && !parseDrop(c, nullptr, nullptr))
            {
                error = "line " + std::to_string(c.line) +
                        ": expected \"<time> drop-acl to-host|from-host [<n>]\"";
            }
            else if (c.verb == "radio" &&
                     (c.args.size() != 1 || (c.args[0] != "off" && c.args[0] != "on")))
            {
                error = "line " + std::to_string(c.line) + ": expected \"<time> radio off|on\"";
            }
            else if ((c.verb == "uart" || c.verb == "uart-when") && !hasUart)
            {
                error = "line " + std::to_string(c.line) + ": this board has no UART to type on";
            }
            else if (c.verb == "uart" || c.verb == "uart-when")
            {
                UartScript::check(c, error);
            }
            if (!error.empty())
            {
                std::fprintf(stderr, "%s: --scenario: %s\n", program, error.c_str());
                return false;
            }
        }
        return true;
    }

    // `uart` is the board's UART 0 (null: a board without the UART model).
    void apply(Board &board, EvaluationBoard &evb, radio::Air *air,
               controller::Controller *controller, orvane2::UartModel *uart)
    {
        if (uart != nullptr)
        {
            uart_.apply(board, *uart, board.console(), commands_);
        }
        if (phone_ && air != nullptr && controller != nullptr)
        {
            script_ = std::make_unique<PhoneScript>(*air, [controller]
                                                    { return controller->publicAddress(); });
            std::vector<ScenarioCommand> phoneLines;
            for (const ScenarioCommand &c : commands_)
            {
                if (c.verb == "phone")
                {
                    phoneLines.push_back(c);
                }
            }
            script_->schedule(phoneLines);
        }
        for (const ScenarioCommand &c : commands_)
        {
            uint8_t code = 0;
            if (c.verb == "button-code" && parseCode(c, &code))
            {
                board.clock().schedule(c.at,
                                       [&board, &evb, code]
                                       {
                                           std::fprintf(stderr, "sim: button code %u at %s\n", code,
                                                        secondsText(board.clock().now()).c_str());
                                           evb.callInImage([code] { AppUiBtnTest(code); });
                                       });
            }
            if (c.verb == "radio" && controller != nullptr)
            {
                const bool off = c.args[0] == "off";
                board.clock().schedule(c.at,
                                       [&board, controller, off]
                                       {
                                           std::fprintf(stderr, "sim: the radio goes %s at %s\n",
                                                        off ? "silent" : "back on",
                                                        secondsText(board.clock().now()).c_str());
                                           controller->setRadioSilent(off);
                                       });
            }
            bool toHost = false;
            unsigned n = 0;
            if (c.verb == "drop-acl" && controller != nullptr && parseDrop(c, &toHost, &n))
            {
                board.clock().schedule(c.at,
                                       [&board, controller, toHost, n]
                                       {
                                           std::fprintf(stderr,
                                                        "sim: the controller drops %u ACL "
                                                        "packet(s) %s the host at %s\n",
                                                        n, toHost ? "to" : "from",
                                                        secondsText(board.clock().now()).c_str());
                                           if (toHost)
                                           {
                                               controller->dropAclToHost(n);
                                           }
                                           else
                                           {
                                               controller->dropAclFromHost(n);
                                           }
                                       });
            }
        }
    }

    // False when the UART output could not be written.
    bool finish(const char *program)
    {
        script_.reset();
        return uart_.finish(program);
    }

  private:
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
        if (pCode != nullptr)
        {
            *pCode = static_cast<uint8_t>(v);
        }
        return true;
    }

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

    bool phone_ = false;
    std::vector<ScenarioCommand> commands_;
    std::unique_ptr<PhoneScript> script_;
    UartScript uart_;
};

// The voice image's clip as samples: the PCM of its WAV image (the data
// chunk's length at byte 40, the samples from byte 44); empty without one.
std::vector<int16_t> imageClip()
{
    std::vector<int16_t> pcm;
    if (voice_data == nullptr)
    {
        return pcm;
    }
    const uint32_t bytes = voice_data[40] | (voice_data[41] << 8) | (voice_data[42] << 16) |
                           (static_cast<uint32_t>(voice_data[43]) << 24);
    for (uint32_t at = 44; at + 1 < 44 + bytes; at += 2)
    {
        pcm.push_back(static_cast<int16_t>(voice_data[at] | (voice_data[at + 1] << 8)));
    }
    return pcm;
}

} // namespace

int runImageMain(int argc, char **argv, const char *program, BoardKind kind,
                 const hw_vector_t *table, std::size_t entries, uint32_t linkBase)
{
    RunnerOptions opts;
    std::vector<ButtonEvent> buttons;
    BleCoreOptions ble;
    Em9304Options em;
    ScenarioPeers peers;
    RunnerExtras extras;
    if (kind == BoardKind::Orvane3Evb)
    {
        extras.options = ble.options();
    }
    else
    {
        extras.options = em.options();
    }
    for (const CommandOption &o : peers.options())
    {
        extras.options.push_back(o);
    }
    std::optional<amaphone::Platform> amaPlatform;
    extras.options.push_back(AmaPhoneRunner::option(amaPlatform));
    extras.scenarioVerbs = ScenarioPeers::verbs();
    extras.scenarioCommands = &peers.commands();
    const CommandLine parsed = parseBoardRunnerOptions(argc, argv, program, opts, buttons, extras);
    if (parsed != CommandLine::Run)
    {
        return exitCode(parsed);
    }
    for (const ButtonEvent &e : buttons)
    {
        if (e.button >= EvaluationBoard::kButtons)
        {
            std::fprintf(stderr, "%s: the board has buttons 0..%u, not %u\n", program,
                         EvaluationBoard::kButtons - 1, e.button);
            return 2;
        }
    }

    if (!peers.check(program, kind == BoardKind::Orvane2BlueEvb))
    {
        return 2;
    }

    Board board;
    std::unique_ptr<EvaluationBoard> evb;
    Orvane3Evb *o3 = nullptr;
    radio::Air *air = nullptr;
    controller::Controller *controller = nullptr;
    if (kind == BoardKind::Orvane2BlueEvb)
    {
        auto board2 = std::make_unique<Orvane2BlueEvb>(board);
        if (!em.apply(board, board2->chip(), program))
        {
            return 2;
        }
        air = &em.air();
        controller = &em.controller();
        evb = std::move(board2);
    }
    else
    {
        auto board3 = std::make_unique<Orvane3Evb>(board);
        o3 = board3.get();
        evb = std::move(board3);
        if (!ble.apply(board, o3->chip(), program))
        {
            return 2;
        }
        air = &o3->chip().ble().air();
        controller = &o3->chip().ble().controller();
    }
    EvaluationBoard &b = *evb;
    orvane2::UartModel *uart = kind == BoardKind::Orvane2BlueEvb
                                   ? &static_cast<Orvane2BlueEvb &>(b).chip().uart(0)
                                   : nullptr;
    peers.apply(board, b, air, controller, uart);
    std::unique_ptr<AmaPhoneRunner> amaPhone;
    if (amaPlatform && air != nullptr && controller != nullptr)
    {
        amaPhone = std::make_unique<AmaPhoneRunner>(*air, *controller, *amaPlatform, imageClip());
    }
    scheduleButtons(board, buttons,
                    [&b, &board](unsigned button, bool pressed)
                    {
                        std::fprintf(stderr, "sim: button %u %s at %s\n", button,
                                     pressed ? "pressed" : "released",
                                     secondsText(board.clock().now()).c_str());
                        b.setButton(button, pressed);
                    });

    board.console().echoTo(stdout, opts.timestamps);
    b.loadImage(table, entries, linkBase);
    const Time deadline = board.clock().now() + opts.runTime;
    const Outcome o =
        kind == BoardKind::Orvane2BlueEvb ? em.run(b, board, deadline) : b.runImage(deadline);
    int code = reportRun(board, o);
    if (amaPhone)
    {
        amaPhone->report(program);
        amaPhone.reset();
    }
    if (!peers.finish(program) && code == 0)
    {
        code = 2;
    }
    if (o3 != nullptr)
    {
        ble.finish(o3->chip(), program);
    }
    else
    {
        em.finish(program);
    }
    return code;
}

} // namespace sim::boards
