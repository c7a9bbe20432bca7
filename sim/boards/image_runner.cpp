// The main of the board images' runner executables; see image_runner.hpp
// and runner_part.hpp.
//
// The runner builds the board with its controller front end, applies the
// front end's options (controller_options.hpp), then the parts: the ones
// every runner has (the phone, button codes, and on the Orvane3 board the
// BLE core's own options) and the ones registered by the image's runner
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

#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/boards/orvane3_evb.hpp"
#include "sim/boards/phone_script.hpp"
#include "sim/boards/runner_part.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/controller_options.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/peers/scanner.hpp"
#include "sim/radio/medium.hpp"
#include "sim/runner.hpp"

// The framework's button entry, in images that have the application
// framework; null in the others.
extern "C" __attribute__((weak)) void AppUiBtnTest(uint8_t btn);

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

// What the Orvane3 board's BLE core adds to its runners: the patch session,
// a scanner beside the board and a core that stops answering.
class BleCorePart final : public RunnerPart
{
  public:
    bool forBoard(BoardKind kind) const override { return kind == BoardKind::Orvane3Evb; }

    std::vector<CommandOption> options() override
    {
        return {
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

    bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &) override
    {
        orvane3::BleModel &core = static_cast<Orvane3Evb &>(ctx.evb).chip().ble();
        if (muteAt_)
        {
            Board &board = ctx.board;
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

    void finish(RunnerContext &ctx) override
    {
        scanner_.reset();
        orvane3::BleModel &core = static_cast<Orvane3Evb &>(ctx.evb).chip().ble();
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
             "a phone (BlueZ's host) 2 m from the board, serving Immediate Alert, driven by\n"
             "the scenario's \"<time> phone <action>\" lines",
             [this](const char *, std::string &)
             {
                 phone_ = true;
                 return true;
             }},
        };
    }

    std::vector<std::string> scenarioVerbs() override { return {"phone"}; }

    bool check(const ScenarioCommand &c, std::string &error) override
    {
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
            script_ =
                std::make_unique<PhoneScript>(ctx.air, [&board] { return board.publicAddress(); });
            script_->schedule(lines);
        }
        return true;
    }

    void finish(RunnerContext &) override { script_.reset(); }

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
        if (!parseCode(c, nullptr))
        {
            error = "line " + std::to_string(c.line) + ": expected \"<time> button-code <0..255>\"";
            return false;
        }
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
};

// The parts of this runner: the built-in ones, then the registered ones,
// those of other boards left out.
std::vector<std::unique_ptr<RunnerPart>> partsFor(BoardKind kind)
{
    std::vector<std::unique_ptr<RunnerPart>> parts;
    parts.push_back(std::make_unique<PhonePart>());
    parts.push_back(std::make_unique<ButtonCodePart>());
    parts.push_back(std::make_unique<BleCorePart>());
    for (RunnerPartFactory make : registeredRunnerParts())
    {
        parts.push_back(make());
    }
    std::erase_if(parts,
                  [kind](const std::unique_ptr<RunnerPart> &p) { return !p->forBoard(kind); });
    return parts;
}

// The board and its controller front end.
struct BuiltBoard
{
    std::unique_ptr<EvaluationBoard> evb;
    // orvane2_blue_evb: the EM9304 on a radio medium of its own.
    std::unique_ptr<radio::Medium> medium;
    std::unique_ptr<em9304::Em9304Model> em9304;
    radio::Air *air = nullptr;
    controller::Controller *controller = nullptr;
};

BuiltBoard buildBoard(Board &board, BoardKind kind)
{
    BuiltBoard b;
    if (kind == BoardKind::Orvane2BlueEvb)
    {
        auto evb = std::make_unique<Orvane2BlueEvb>(board);
        b.medium = std::make_unique<radio::Medium>(board.clock());
        b.em9304 = std::make_unique<em9304::Em9304Model>(evb->chip(), *b.medium);
        b.air = b.medium.get();
        b.controller = &b.em9304->controller();
        b.evb = std::move(evb);
    }
    else
    {
        auto evb = std::make_unique<Orvane3Evb>(board);
        b.air = &evb->chip().ble().air();
        b.controller = &evb->chip().ble().controller();
        b.evb = std::move(evb);
    }
    return b;
}

} // namespace

int runImageMain(int argc, char **argv, const char *program, BoardKind kind,
                 const hw_vector_t *table, std::size_t entries, uint32_t linkBase)
{
    RunnerOptions opts;
    std::vector<ButtonEvent> buttons;
    ControllerOptions controllerOptions;
    std::vector<std::unique_ptr<RunnerPart>> parts = partsFor(kind);
    std::vector<ScenarioCommand> lines;
    RunnerExtras extras;
    extras.options = controllerOptions.options();
    for (const auto &part : parts)
    {
        for (CommandOption &o : part->options())
        {
            extras.options.push_back(std::move(o));
        }
        for (std::string &verb : part->scenarioVerbs())
        {
            extras.scenarioVerbs.push_back(std::move(verb));
        }
    }
    extras.scenarioCommands = &lines;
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
    // Each part's lines, checked before anything starts.
    std::vector<std::vector<ScenarioCommand>> linesOf(parts.size());
    for (const ScenarioCommand &c : lines)
    {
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

    Board board;
    BuiltBoard built = buildBoard(board, kind);
    EvaluationBoard &evb = *built.evb;
    const bool frontEndReady =
        kind == BoardKind::Orvane2BlueEvb
            ? controllerOptions.apply(*built.em9304, program)
            : controllerOptions.apply(static_cast<Orvane3Evb &>(evb).chip().ble(), program);
    if (!frontEndReady)
    {
        return 2;
    }
    RunnerContext ctx{program, kind, board, evb, *built.air, *built.controller};
    for (size_t i = 0; i < parts.size(); i++)
    {
        if (!parts[i]->apply(ctx, linesOf[i]))
        {
            return 2;
        }
    }
    scheduleButtons(board, buttons,
                    [&evb, &board](unsigned button, bool pressed)
                    {
                        std::fprintf(stderr, "sim: button %u %s at %s\n", button,
                                     pressed ? "pressed" : "released",
                                     secondsText(board.clock().now()).c_str());
                        evb.setButton(button, pressed);
                    });

    board.console().echoTo(stdout, opts.timestamps);
    evb.loadImage(table, entries, linkBase);
    const Outcome o = evb.runImage(board.clock().now() + opts.runTime);
    const int code = reportRun(board, o);
    // The peers go before the board and its controller.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    {
        (*it)->finish(ctx);
    }
    if (built.em9304)
    {
        controllerOptions.finish(*built.em9304, program);
    }
    else
    {
        controllerOptions.finish(static_cast<Orvane3Evb &>(evb).chip().ble(), program);
    }
    return code;
}

} // namespace sim::boards
