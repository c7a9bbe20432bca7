// The runner part of the orvane2_blue_evb images linked above the multiboot
// bootloader (ota_server_demo, ota_blinky_demo): the bootloader model
// (sim/orvane2/multiboot_model.hpp) runs at every reset, before the image.
//
// The board's flash starts with the image's host stand-in at 0x8000 and its
// image record (as a production programmer leaves it), or with the flash a
// previous run kept (--flash-file) or handed over. At power-up the model
// installs a pending update and says which image boots; the stand-in there
// names the host build to run (tools/ota/ota_pack.py). At every reset
// (the image's own, or a power loss) RAM is lost (the board gives the
// firmware's statics their power-on contents) and the bootloader runs. When
// it boots this runner's own image, the image starts again here, the phone
// and the other peers beside the board going on as they were. When it
// boots another build, that build's runner is started in place of this
// process (exec), with the same command line, the flash handed over, the
// virtual time going on where it was (--resume-at) and the HCI log going on
// in the same file; the phone and the other peers start afresh there, and
// the scenario lines still to come are theirs.
//
// Options and scenario lines:
//   --flash-file <file>   the flash across runs: read at start when the file
//                         exists, written at the end and at each reset
//   --led                 report the board's LED (pad 29) going lit and dark
//   <time> power-loss     the board loses power at <time> (in the image's
//                         next sleep) and comes back
//   <time> power-fails install <pages> | flag-erase
//                         from <time> on, power fails once during the
//                         bootloader's next install: after it copied <pages>
//                         pages, or after it erased the flag page to rewrite
//                         the image record; the power-up after it goes on.
//
// Stand-ins and runners are found beside this runner: <dir>/<image>.standin.bin
// and <dir>/../<image>/<image>, as the build lays them out.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/boards/runner_part.hpp"
#include "sim/orvane2/multiboot_model.hpp"

namespace sim::boards
{

namespace
{

constexpr unsigned kLedPad = 29;
constexpr uint32_t kFlashBytes = 0x100000;
// Options this part gives the runner it starts in its place; the caller's
// own values of them are left out.
const char *const kHandOverOptions[] = {"--flash-file", "--handed-flash", "--resume-at", "--time",
                                        "--after-boot"};

std::string runnerDir()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
    {
        return ".";
    }
    path[n] = '\0';
    std::string p(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::optional<std::vector<uint8_t>> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return std::nullopt;
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return static_cast<bool>(out);
}

// Whether `arg` is one of the options this part hands over ("--x=v" or
// "--x" followed by its value); `takesNext` says the value is the next word.
bool handOverOption(const std::string &arg, bool &takesNext)
{
    for (const char *o : kHandOverOptions)
    {
        const std::string name = o;
        if (arg == name)
        {
            takesNext = name != "--after-boot";
            return true;
        }
        if (arg.rfind(name + "=", 0) == 0)
        {
            takesNext = false;
            return true;
        }
    }
    return false;
}

class MultibootPart final : public RunnerPart
{
  public:
    bool forBoard(BoardKind kind) const override { return kind == BoardKind::Orvane2BlueEvb; }

    std::vector<CommandOption> options() override
    {
        return {
            {"--flash-file", "<file>",
             "the board's flash across runs: read at start when it exists, written at the\n"
             "end and at each reset",
             [this](const char *value, std::string &)
             {
                 flashFile_ = value;
                 return !flashFile_.empty();
             }},
            {"--handed-flash", "<file>",
             "the flash a runner handed over at a reset (read, then removed)",
             [this](const char *value, std::string &)
             {
                 handedFlash_ = value;
                 return !handedFlash_.empty();
             }},
            {"--after-boot", "",
             "the bootloader already ran for this start (a runner handed over at a reset)",
             [this](const char *, std::string &)
             {
                 afterBoot_ = true;
                 return true;
             }},
            {"--led", "", "report the board's LED (pad 29) going lit and dark",
             [this](const char *, std::string &)
             {
                 led_ = true;
                 return true;
             }},
        };
    }

    std::vector<std::string> scenarioVerbs() override { return {"power-loss", "power-fails"}; }

    bool check(const ScenarioCommand &c, std::string &error) override
    {
        const auto &a = c.args;
        char *end = nullptr;
        const bool ok =
            c.verb == "power-loss"
                ? a.empty()
                : (a.size() == 1 && a[0] == "flag-erase") ||
                      (a.size() == 2 && a[0] == "install" && !a[1].empty() &&
                       (std::strtoul(a[1].c_str(), &end, 10), *end == '\0'));
        if (!ok)
        {
            error = "line " + std::to_string(c.line) +
                    ": expected \"<time> power-loss\" or "
                    "\"<time> power-fails install <pages> | flag-erase\"";
        }
        return ok;
    }

    bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &lines) override
    {
        program_ = ctx.program;
        argc_ = ctx.argc;
        argv_ = ctx.argv;
        board_ = &ctx.board;
        chip_ = &static_cast<Orvane2BlueEvb &>(ctx.evb).chip();
        model_ = std::make_unique<orvane2::MultibootModel>(chip_->flash());
        if (!loadFlash())
        {
            return false;
        }
        ctx.evb.setBootHook([this] { return boot(); });
        for (const ScenarioCommand &c : lines)
        {
            schedule(c);
        }
        if (led_)
        {
            chip_->gpio().addPadListener(
                [this](unsigned pad, bool level)
                {
                    if (pad == kLedPad)
                    {
                        std::fprintf(stderr, "sim: LED %s at %s\n", level ? "lit" : "dark",
                                     secondsText(board_->clock().now()).c_str());
                    }
                });
        }
        return true;
    }

    bool finish(RunnerContext &ctx) override
    {
        if (!flashFile_.empty() && !writeFile(flashFile_, flash()))
        {
            std::fprintf(stderr, "%s: cannot write %s\n", ctx.program, flashFile_.c_str());
            return false;
        }
        return true;
    }

  private:
    std::vector<uint8_t> flash() const { return chip_->flash().bytes(0, kFlashBytes); }

    bool loadFlash()
    {
        const std::string from = handedFlash_.empty() ? flashFile_ : handedFlash_;
        if (!from.empty())
        {
            const auto kept = readFile(from);
            if (!handedFlash_.empty())
            {
                std::remove(handedFlash_.c_str());
            }
            if (kept)
            {
                if (kept->size() != kFlashBytes)
                {
                    std::fprintf(stderr, "%s: %s is not a flash of %u bytes\n", program_,
                                 from.c_str(), kFlashBytes);
                    return false;
                }
                chip_->flash().load(0, *kept);
                return true;
            }
            if (!handedFlash_.empty())
            {
                std::fprintf(stderr, "%s: no flash in %s\n", program_, from.c_str());
                return false;
            }
        }
        const std::string standIn = runnerDir() + "/" + program_ + ".standin.bin";
        const auto image = readFile(standIn);
        if (!image)
        {
            std::fprintf(stderr, "%s: no host stand-in %s\n", program_, standIn.c_str());
            return false;
        }
        model_->flashImage(orvane2::MultibootModel::kAppBase, *image);
        std::fprintf(stderr, "sim: flash holds %s's stand-in at 0x8000 (%zu bytes)\n", program_,
                     image->size());
        return true;
    }

    void schedule(const ScenarioCommand &c)
    {
        if (c.verb == "power-loss")
        {
            board_->clock().schedule(c.at, [this] { powerLoss(); });
            return;
        }
        const std::vector<std::string> args = c.args;
        board_->clock().schedule(c.at,
                                 [this, args]
                                 {
                                     if (args.size() == 2)
                                     {
                                         pagesCut_ = unsigned(std::strtoul(args[1].c_str(), nullptr, 10));
                                     }
                                     else
                                     {
                                         flagEraseCut_ = true;
                                     }
                                 });
    }

    // The power goes while the image sleeps (between two passes of its
    // loop), so that no call of the image is left half done on the host.
    void powerLoss()
    {
        if (!board_->onFirmwareFibre() || !board_->cpu().sleeping())
        {
            board_->clock().schedule(board_->clock().now() + 100 * kNsPerUs,
                                     [this] { powerLoss(); });
            return;
        }
        std::fprintf(stderr, "sim: power lost at %s\n", secondsText(board_->clock().now()).c_str());
        board_->requestReset();
    }

    // Before every start of the image: at the first, the bootloader (unless
    // the runner that handed over ran it); at a reset, the bootloader, and
    // the image it boots: this runner's own starts again here, another's
    // runner starts in place of this one.
    bool boot()
    {
        if (starts_++ == 0 && afterBoot_)
        {
            std::fprintf(stderr, "sim: %s starts\n", program_);
            return true;
        }
        const std::optional<std::string> build = runBootloader();
        if (!build)
        {
            return false;
        }
        if (*build == program_)
        {
            // This runner's own image: the board's reset gives it its
            // power-on state here.
            if (starts_ == 1)
            {
                std::fprintf(stderr, "sim: %s starts\n", program_);
            }
            else
            {
                std::fprintf(stderr, "sim: %s starts in place of %s at %s\n", program_, program_,
                             secondsText(board_->clock().now()).c_str());
            }
            return true;
        }
        handOver(*build);
        return false;
    }

    // The bootloader's passes up to a start (power failing on the way as the
    // scenario says); the host build to start, if any.
    std::optional<std::string> runBootloader()
    {
        if (pagesCut_)
        {
            model_->cutPowerAfterInstalledPages(*pagesCut_);
            pagesCut_.reset();
        }
        if (flagEraseCut_)
        {
            model_->cutPowerAfterFlagPageErase();
            flagEraseCut_ = false;
        }
        for (;;)
        {
            const orvane2::MultibootModel::Boot b = model_->boot();
            for (const std::string &step : b.steps)
            {
                std::fprintf(stderr, "sim: bootloader: %s at %s\n", step.c_str(),
                             secondsText(board_->clock().now()).c_str());
            }
            using Kind = orvane2::MultibootModel::Boot::Kind;
            if (b.kind == Kind::PowerLost)
            {
                std::fprintf(stderr, "sim: power back\n");
                continue;
            }
            if (b.kind == Kind::NoImage)
            {
                return std::nullopt;
            }
            if (!b.hostBuild)
            {
                std::fprintf(stderr,
                             "sim: bootloader: the image at 0x%X is not a host stand-in; the "
                             "virtual board cannot run it\n",
                             b.address);
                return std::nullopt;
            }
            return b.hostBuild;
        }
    }

    // Replaces this process with the runner of `image`; returns only when
    // that fails.
    void handOver(const std::string &image)
    {
        std::string handed = flashFile_;
        if (handed.empty())
        {
            char name[] = "/tmp/multiboot_flash_XXXXXX";
            const int fd = mkstemp(name);
            if (fd < 0)
            {
                std::fprintf(stderr, "sim: no temporary flash file: %s\n", std::strerror(errno));
                return;
            }
            close(fd);
            handed = name;
        }
        if (!writeFile(handed, flash()))
        {
            std::fprintf(stderr, "sim: cannot write %s\n", handed.c_str());
            return;
        }
        const Time now = board_->clock().now();
        const Time deadline = board_->deadline();
        const std::string runner = runnerDir() + "/../" + image + "/" + image;
        std::vector<std::string> args = {runner};
        for (int i = 1; i < argc_; i++)
        {
            bool takesNext = false;
            if (handOverOption(argv_[i], takesNext))
            {
                i += takesNext ? 1 : 0;
                continue;
            }
            args.push_back(argv_[i]);
        }
        args.push_back((flashFile_.empty() ? "--handed-flash=" : "--flash-file=") + handed);
        args.push_back("--after-boot");
        args.push_back("--resume-at=" + std::to_string(now) + "ns");
        args.push_back("--time=" + std::to_string(deadline > now ? deadline - now : 0) + "ns");
        std::fprintf(stderr, "sim: %s starts in place of %s at %s\n", image.c_str(), program_,
                     secondsText(now).c_str());
        std::fflush(nullptr);
        std::vector<char *> argv;
        for (std::string &a : args)
        {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(runner.c_str(), argv.data());
        std::fprintf(stderr, "sim: cannot start %s: %s\n", runner.c_str(), std::strerror(errno));
    }

    std::string flashFile_;
    std::string handedFlash_;
    bool afterBoot_ = false;
    bool led_ = false;
    std::optional<unsigned> pagesCut_;
    bool flagEraseCut_ = false;
    unsigned starts_ = 0;
    const char *program_ = "";
    int argc_ = 0;
    char **argv_ = nullptr;
    Board *board_ = nullptr;
    orvane2::Chip *chip_ = nullptr;
    std::unique_ptr<orvane2::MultibootModel> model_;
};

SIM_RUNNER_PART(MultibootPart);

} // namespace

} // namespace sim::boards
