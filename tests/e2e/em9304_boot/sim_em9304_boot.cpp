// Runner of the EM9304 boot test image on the virtual orvane2_blue_evb: the
// Orvane2 chip with the EM9304 on SPI master 5.
//
//   sim_em9304_boot [--hci-log=<file>] [--rev=0x20|0x22] [--part05]
//                   [--time=<n>[ns|us|ms|s]] [--timestamps]
//
// --hci-log writes every HCI packet crossing the EM9304's host interface to
// a btsnoop file (btmon -r <file> decodes it); --rev sets the MCU's silicon
// revision (0x22, full-duplex SPI headers, by default); --part05 gives the
// MCU a part number whose top byte is 0x05 (the MCU clocks the EM9304).
// Exit code 0 when the image ran its reset sequence to the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "em9304_boot_image.h"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/runner.hpp"

namespace
{
constexpr const char *kProgram = "sim_em9304_boot";

void usage()
{
    std::fprintf(stderr,
                 "usage: %s [--hci-log=<file>] [--rev=0x20|0x22] [--part05] "
                 "[--time=<n>[ns|us|ms|s]] [--timestamps]\n",
                 kProgram);
}
} // namespace

int main(int argc, char **argv)
{
    std::string hciLog;
    uint32_t revision = 0x22;
    bool part05 = false;
    std::vector<char *> rest = {argv[0]};
    for (int i = 1; i < argc; i++)
    {
        const char *arg = argv[i];
        if (std::strncmp(arg, "--hci-log=", 10) == 0 && arg[10] != '\0')
        {
            hciLog = arg + 10;
        }
        else if (std::strcmp(arg, "--rev=0x20") == 0 || std::strcmp(arg, "--rev=0x22") == 0)
        {
            revision = static_cast<uint32_t>(std::strtoul(arg + 6, nullptr, 16));
        }
        else if (std::strcmp(arg, "--part05") == 0)
        {
            part05 = true;
        }
        else
        {
            rest.push_back(argv[i]);
        }
    }
    sim::RunnerOptions opts;
    if (!sim::parseRunnerOptions(static_cast<int>(rest.size()), rest.data(), kProgram, opts))
    {
        usage();
        return 2;
    }

    sim::Board board;
    sim::orvane2::ChipConfig config;
    config.chipRevision = revision;
    if (part05)
    {
        config.partNumber = 0x05000000u | (config.partNumber & 0x00FFFFFFu);
    }
    sim::orvane2::Chip chip(board, config);
    sim::em9304::Em9304Model em9304(chip);
    sim::controller::BtsnoopWriter snoop;
    if (!hciLog.empty())
    {
        if (!snoop.open(hciLog))
        {
            std::fprintf(stderr, "%s: cannot write %s\n", kProgram, hciLog.c_str());
            return 2;
        }
        em9304.setSnoop(&snoop);
    }

    int code = sim::runImage(board, opts, [] { em9304_boot_main(); });
    em9304.setSnoop(nullptr);
    snoop.close();
    if (code == 0 && !em9304_boot_reset_complete())
    {
        std::fprintf(stderr, "%s: the reset sequence did not complete\n", kProgram);
        code = 1;
    }
    if (!hciLog.empty())
    {
        std::fprintf(stderr, "%s: HCI log written to %s\n", kProgram, hciLog.c_str());
    }
    return code;
}
