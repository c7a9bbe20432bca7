// sim-controller: the virtual BLE controller as a process of its own,
// speaking H4 on Unix stream sockets, so that any HCI host can use it.
//
//   sim-controller --socket PATH [--bdaddr XX:XX:XX:XX:XX:XX] [--snoop FILE]
//                  [--socket PATH ...] [--clock host|realtime] [--seed N]
//                  [--once]
//
// Each --socket is one controller on the process's radio medium; the
// --bdaddr and --snoop that follow it are that controller's (public address,
// default 00:00:00:00:00:0N for the N-th; btsnoop log of its host
// interface). --clock host (the default) moves time only by the Advance
// vendor command (see sim/hci_link/include/sim/hci_link/h4_socket.hpp);
// --clock realtime runs at the wall clock's pace for hosts outside virtual
// time. With --once the process ends after every socket has had a host that
// went away again. It prints "sim-controller: ready" once it listens.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/hci_link/h4_socket.hpp"

namespace
{
void usage()
{
    std::fprintf(stderr,
                 "usage: sim-controller --socket PATH [--bdaddr XX:XX:XX:XX:XX:XX] [--snoop FILE]\n"
                 "                      [--socket PATH ...] [--clock host|realtime] [--seed N]\n"
                 "                      [--once]\n");
}

bool parseAddress(const char *text, sim::controller::BdAddr &out)
{
    unsigned v[6];
    char tail = 0;
    if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[5], &v[4], &v[3], &v[2], &v[1], &v[0],
                    &tail) != 6)
    {
        return false;
    }
    for (int i = 0; i < 6; i++)
    {
        out[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    std::vector<sim::hci_link::ServedController> controllers;
    sim::hci_link::ClockMode mode = sim::hci_link::ClockMode::Host;
    uint64_t seed = 1;
    bool once = false;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--socket" && hasValue)
        {
            sim::hci_link::ServedController c;
            c.socketPath = argv[++i];
            c.config.bdAddr = {static_cast<uint8_t>(controllers.size() + 1), 0, 0, 0, 0, 0};
            c.config.seed = controllers.size() + 1;
            controllers.push_back(c);
        }
        else if (arg == "--bdaddr" && hasValue && !controllers.empty())
        {
            if (!parseAddress(argv[++i], controllers.back().config.bdAddr))
            {
                std::fprintf(stderr, "sim-controller: bad address %s\n", argv[i]);
                return 2;
            }
        }
        else if (arg == "--snoop" && hasValue && !controllers.empty())
        {
            controllers.back().snoopPath = argv[++i];
        }
        else if (arg == "--clock" && hasValue)
        {
            const std::string m = argv[++i];
            if (m == "host")
            {
                mode = sim::hci_link::ClockMode::Host;
            }
            else if (m == "realtime")
            {
                mode = sim::hci_link::ClockMode::Realtime;
            }
            else
            {
                usage();
                return 2;
            }
        }
        else if (arg == "--seed" && hasValue)
        {
            seed = std::strtoull(argv[++i], nullptr, 10);
        }
        else if (arg == "--once")
        {
            once = true;
        }
        else
        {
            usage();
            return 2;
        }
    }
    if (controllers.empty())
    {
        usage();
        return 2;
    }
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
    std::fflush(stdout);
    if (!server.run(once))
    {
        std::fprintf(stderr, "sim-controller: %s\n", server.error().c_str());
        return 1;
    }
    return 0;
}
