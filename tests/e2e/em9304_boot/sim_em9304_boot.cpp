// Runner of the EM9304 boot test image on the virtual orvane2_blue_evb: the
// Orvane2 chip with the EM9304 on SPI master 5.
// `sim_em9304_boot --help` lists the options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "em9304_boot_image.h"
#include "sim/controller_options.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/runner.hpp"

namespace
{
constexpr const char *kProgram = "sim_em9304_boot";
} // namespace

int main(int argc, char **argv)
{
    sim::ControllerOptions controllerOptions;
    // The default 0x22 is used unless --rev names 0x20; only those two exact strings pass the
    // check below, and either is parsed as hex.
    uint32_t revision = 0x22;
    bool part05 = false;
    sim::RunnerExtras extras;
    extras.summary =
        "Runs the EM9304 boot test image on the virtual orvane2_blue_evb: it boots and\n"
        "patches the EM9304, then runs the HCI reset sequence. Exit code 0 when the\n"
        "sequence ran to its end.";
    extras.options = controllerOptions.options();
    extras.options.insert(
        extras.options.end(),
        {
            {"--rev", "0x20|0x22",
             "the MCU's silicon revision (default 0x22: full-duplex SPI headers)",
             [&revision](const char *value, std::string &)
             {
                 if (std::strcmp(value, "0x20") != 0 && std::strcmp(value, "0x22") != 0)
                 {
                     return false;
                 }
                 revision = static_cast<uint32_t>(std::strtoul(value, nullptr, 16));
                 return true;
             }},
            {"--part05", "", "a part number whose top byte is 0x05 (the MCU clocks the EM9304)",
             [&part05](const char *, std::string &)
             {
                 part05 = true;
                 return true;
             }},
        });
    sim::RunnerOptions opts;
    const sim::CommandLine parsed = sim::parseRunnerOptions(argc, argv, kProgram, opts, extras);
    // Help output or a bad option ends here with the parser's exit code; the board is never built.
    if (parsed != sim::CommandLine::Run)
    {
        return sim::exitCode(parsed);
    }

    sim::Board board;
    sim::orvane2::ChipConfig config;
    config.chipRevision = revision;
    if (part05)
    {
        // Keeps the configured low 24 bits and puts 0x05 in the top byte: 0x12345678 becomes
        // 0x05345678.
        config.partNumber = 0x05000000u | (config.partNumber & 0x00FFFFFFu);
    }
    sim::orvane2::Chip chip(board, config);
    sim::em9304::Em9304Model em9304(chip);
    // The EM9304's vendor commands stay with it; the rest of its HCI goes to
    // the external controller.
    if (!controllerOptions.apply(em9304, kProgram))
    {
        // A failed controller setup exits with 2 before the image runs.
        return 2;
    }

    int code = sim::runImage(board, opts, [] { em9304_boot_main(); });
    // Called whatever runImage returned, so the controller link is closed even after a failed run.
    controllerOptions.finish(em9304, kProgram);
    // A clean exit from the runner is not enough: the image must also have seen its reset-complete
    // record, otherwise the exit code becomes 1.
    if (code == 0 && !em9304_boot_reset_complete())
    {
        std::fprintf(stderr, "%s: the reset sequence did not complete\n", kProgram);
        code = 1;
    }
    return code;
}
