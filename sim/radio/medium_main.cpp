// The medium process of a two-process world: sim-medium SOCKET CLIENTS
// [--seed N] [--loss RATE]. Runs until every client has finished.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/radio/lockstep.hpp"

int main(int argc, char **argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s SOCKET CLIENTS [--seed N] [--loss RATE]\n", argv[0]);
        return 2;
    }
    std::string path = argv[1];
    long clients = std::strtol(argv[2], nullptr, 10);
    if (clients < 1 || clients > 64)
    {
        std::fprintf(stderr, "CLIENTS must be 1..64\n");
        return 2;
    }
    uint64_t seed = 1;
    double loss = 0;
    for (int i = 3; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--loss") == 0)
            loss = std::strtod(argv[i + 1], nullptr);
    }
    sim::radio::MediumServer server(path, static_cast<unsigned>(clients), seed);
    server.medium().setLossRate(loss);
    if (!server.run())
    {
        std::fprintf(stderr, "sim-medium: %s\n", server.error().c_str());
        return 1;
    }
    return 0;
}
