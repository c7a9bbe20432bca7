// The main of the board images' runner executables; see image_runner.hpp.
#include "sim/boards/image_runner.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/boards/orvane3_evb.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/peers/scanner.hpp"
#include "sim/runner.hpp"

namespace sim::boards
{

namespace
{

std::string seconds(Time t)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%llu.%06llu s",
                  static_cast<unsigned long long>(t / kNsPerSec),
                  static_cast<unsigned long long>((t % kNsPerSec) / kNsPerUs));
    return text;
}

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
                                                    seconds(board.clock().now()).c_str());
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
                         seconds(r.t).c_str(), r.rssi, hex.c_str());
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

} // namespace

int runImageMain(int argc, char **argv, const char *program, BoardKind kind,
                 const hw_vector_t *table, std::size_t entries, uint32_t linkBase)
{
    RunnerOptions opts;
    std::vector<ButtonEvent> buttons;
    BleCoreOptions ble;
    RunnerExtras extras;
    if (kind == BoardKind::Orvane3Evb)
    {
        extras.options = ble.options();
    }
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

    Board board;
    std::unique_ptr<EvaluationBoard> evb;
    Orvane3Evb *o3 = nullptr;
    if (kind == BoardKind::Orvane2BlueEvb)
    {
        evb = std::make_unique<Orvane2BlueEvb>(board);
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
    }
    EvaluationBoard &b = *evb;
    scheduleButtons(board, buttons,
                    [&b, &board](unsigned button, bool pressed)
                    {
                        std::fprintf(stderr, "sim: button %u %s at %s\n", button,
                                     pressed ? "pressed" : "released",
                                     seconds(board.clock().now()).c_str());
                        b.setButton(button, pressed);
                    });

    board.console().echoTo(stdout, opts.timestamps);
    b.loadImage(table, entries, linkBase);
    const Outcome o = b.runImage(board.clock().now() + opts.runTime);
    const int code = reportRun(board, o);
    if (o3 != nullptr)
    {
        ble.finish(o3->chip(), program);
    }
    return code;
}

} // namespace sim::boards
