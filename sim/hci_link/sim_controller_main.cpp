// sim-controller: the virtual BLE controller as a process of its own,
// speaking H4 on Unix stream sockets, so that any HCI host can use it.
//
//   sim-controller --socket=<path> [--bdaddr=<address>] [--snoop=<file>]
//                  [--socket=<path> ...] [--clock=host|realtime] [--seed=<n>]
//                  [--once]
//
// `sim-controller --help` tells the rest; the Advance vendor command that
// keeps it in lockstep with a host is in
// sim/hci_link/include/sim/hci_link/h4_socket.hpp.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/command_line.hpp"
#include "sim/hci_link/h4_socket.hpp"

int main(int argc, char **argv)
{
    std::vector<sim::hci_link::ServedController> controllers;
    sim::hci_link::ClockMode mode = sim::hci_link::ClockMode::Host;
    unsigned long long seed = 1;
    bool once = false;
    // --bdaddr and --snoop modify controllers.back(), so they need an earlier --socket.
    auto needSocket = [&controllers](std::string &why)
    {
        if (controllers.empty())
        {
            why = "give it after the --socket it belongs to";
            return false;
        }
        return true;
    };
    const sim::CommandLine parsed = sim::parseCommandLine(
        argc, argv, "sim-controller",
        "Runs virtual BLE controllers on one radio medium, each speaking H4 to one host at a\n"
        "time on a Unix stream socket. With the host clock, time moves only when the host\n"
        "sends the Advance vendor command (0xFFF0); prints \"sim-controller: ready\" once it\n"
        "listens.",
        {
            {"--socket", "<path>",
             "one more controller, on this socket (--bdaddr and --snoop after it\n"
             "are its own)",
             [&controllers](const char *value, std::string &)
             {
                 sim::hci_link::ServedController c;
                 c.socketPath = value;
                 // The N-th socket (counting from 1) gets N in byte 0 of its address and N as its
                 // seed; for example, the third gets 3 for both. An empty path is still stored but
                 // is reported as an error.
                 c.config.bdAddr = {static_cast<uint8_t>(controllers.size() + 1), 0, 0, 0, 0, 0};
                 c.config.seed = controllers.size() + 1;
                 controllers.push_back(c);
                 return !c.socketPath.empty();
             }},
            {"--bdaddr", "<address>",
             "its public address, XX:XX:XX:XX:XX:XX (default 00:00:00:00:00:0N\n"
             "for the N-th)",
             [&](const char *value, std::string &why) {
                 // The address is parsed straight into the latest controller's config.
                 return needSocket(why) &&
                        sim::parseBdAddr(value, controllers.back().config.bdAddr.data());
             }},
            {"--snoop", "<file>", "write its host interface to a btsnoop file",
             [&](const char *value, std::string &why)
             {
                 if (!needSocket(why))
                 {
                     return false;
                 }
                 controllers.back().snoopPath = value;
                 return *value != '\0';
             }},
            {"--clock", "host|realtime",
             "host (default): time moves by the host's Advance; realtime: at\n"
             "the wall clock's pace, for hosts outside virtual time",
             [&mode](const char *value, std::string &)
             {
                 const std::string m = value;
                 // Any value other than realtime sets the host clock, but only the two known words
                 // are accepted.
                 mode = m == "realtime" ? sim::hci_link::ClockMode::Realtime
                                        : sim::hci_link::ClockMode::Host;
                 return m == "host" || m == "realtime";
             }},
            {"--seed", "<n>", "seed of the medium (default 1)",
             [&seed](const char *value, std::string &)
             {
                 // errno is reset so that ERANGE from strtoull shows up. Empty input, trailing
                 // characters and a leading '-' are refused; strtoull would otherwise wrap a
                 // negative number.
                 errno = 0;
                 char *end = nullptr;
                 seed = std::strtoull(value, &end, 10);
                 return end != value && *end == '\0' && errno == 0 && value[0] != '-';
             }},
            {"--once", "", "end once every socket has had a host that went away again",
             [&once](const char *, std::string &)
             {
                 once = true;
                 return true;
             }},
        });
    if (parsed != sim::CommandLine::Run)
    {
        // Help or a parse error ends here with the code sim::exitCode gives.
        return sim::exitCode(parsed);
    }
    if (controllers.empty())
    {
        std::fprintf(stderr, "sim-controller: missing --socket (see --help)\n");
        return 2;
    }
    // The constructor binds every socket; any failure exits with 1 before anything is printed.
    sim::hci_link::H4SocketServer server(controllers, mode, seed);
    if (!server.ok())
    {
        std::fprintf(stderr, "sim-controller: %s\n", server.error().c_str());
        return 1;
    }
    for (const auto &c : controllers)
    {
        std::printf("sim-controller: listening on %s\n", c.socketPath.c_str());
    }
    std::printf("sim-controller: ready\n");
    // The output is flushed so that a process reading the pipe sees "ready" before run() blocks.
    std::fflush(stdout);
    if (!server.run(once))
    {
        std::fprintf(stderr, "sim-controller: %s\n", server.error().c_str());
        return 1;
    }
    return 0;
}
