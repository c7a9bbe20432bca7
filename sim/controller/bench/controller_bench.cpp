// Benchmark of the virtual controller and medium (not a test): how many
// virtual seconds run per wall-clock second for one advertiser, and for a
// connection moving data continuously in both directions.
//
//   sim-controller-bench [<advertising seconds>] [<data seconds>]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/command_line.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"

using namespace sim;
using namespace sim::controller;

namespace
{

// A number of virtual seconds: above 0, at most a year.
bool parseSeconds(const char *text, double &out)
{
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // Rejects empty text, trailing characters, NaN and infinity, values at or below zero, and
    // anything over 365 days.
    if (end == text || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 365.0 * 24 * 3600)
    {
        return false;
    }
    out = v;
    return true;
}

double wallSeconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void init(HciHost &h)
{
    h.cmd(op::kReset);
    h.cmd(op::kSetEventMask, {0x90, 0x88, 0x00, 0x02, 0x00, 0x80, 0x00, 0x20});
    h.cmd(op::kLeSetEventMask, {0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0});
    h.readBufferSize();
}

void benchAdvertiser(double seconds)
{
    Clock clock;
    radio::Medium medium(clock);
    ControllerConfig cfg;
    Controller adv(medium, cfg);
    HciHost h(adv);
    init(h);
    // Byte 0 is the length, 31, followed by 31 zero data bytes.
    std::vector<uint8_t> data(32, 0);
    data[0] = 31;
    // 0xA0 × 0.625 ms = 100 ms for both min and max. Channel map 7 uses all three advertising
    // channels.
    h.cmd(op::kLeSetAdvParams, {0xA0, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0}); // 100 ms
    h.cmd(op::kLeSetAdvData, data);
    h.cmd(op::kLeSetAdvEnable, {1});
    Time start = clock.now();
    auto wall = std::chrono::steady_clock::now();
    // Advancing the virtual clock runs every event scheduled up to the target time. That is the
    // work being timed.
    clock.advanceTo(start + static_cast<Time>(seconds * kNsPerSec));
    double w = wallSeconds(wall);
    std::printf("one advertiser (100 ms, 31 data bytes): %.0f virtual s in %.3f s wall: %.0f "
                "virtual s per wall s "
                "(%llu frames)\n",
                seconds, w, seconds / w, static_cast<unsigned long long>(medium.stats().frames));
}

void benchConnection(double seconds)
{
    Clock clock;
    radio::Medium medium(clock);
    ControllerConfig pc, cc;
    pc.bdAddr = {1, 2, 3, 4, 5, 6};
    cc.bdAddr = {7, 8, 9, 10, 11, 12};
    cc.seed = 2;
    // The two controllers get different addresses and seeds.
    Controller p(medium, pc, {0, 0, 0}), c(medium, cc, {1, 0, 0});
    HciHost hp(p), hc(c);
    init(hp);
    init(hc);
    for (HciHost *h : {&hp, &hc})
        h->cmd(op::kLeWriteDefaultDataLength, {251, 0, 0x48, 0x08});
    // 0x20 × 0.625 ms = 20 ms advertising interval.
    hp.cmd(op::kLeSetAdvParams, {0x20, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0});
    hp.cmd(op::kLeSetAdvEnable, {1});
    // Scan interval and window 16, no filter, public peer 1:2:3:4:5:6 (the peripheral), own type
    // 0. Connection interval min and max 6 × 1.25 ms = 7.5 ms, latency 0, timeout 100.
    std::vector<uint8_t> conn = {16, 0, 16, 0, 0, 0, 1,   2, 3, 4, 5, 6, 0,
                                 6,  0, 6,  0, 0, 0, 100, 0, 0, 0, 0, 0};
    hc.cmd(op::kLeCreateConn, conn);
    auto ec = hc.waitLe(evt::kLeEnhancedConnComplete, kNsPerSec);
    auto ep = hp.waitLe(evt::kLeEnhancedConnComplete, kNsPerSec);
    if (!ec || !ep)
    {
        std::printf("connection failed\n");
        return;
    }
    // The connection handle sits at bytes 2-3 of each completion event.
    uint16_t hC = le16(&ec->params[2]), hP = le16(&ep->params[2]);
    hc.waitLe(evt::kLeDataLengthChange, kNsPerSec);
    std::vector<uint8_t> payload(251, 0x5A);
    uint64_t bytes = 0;
    Time start = clock.now();
    Time end = start + static_cast<Time>(seconds * kNsPerSec);
    auto wall = std::chrono::steady_clock::now();
    hc.waitFor(
        [&]
        {
            // Both hosts queue ACL data until sendAcl refuses more. The predicate always returns
            // false, so it never ends the wait itself.
            while (hc.sendAcl(hC, payload))
            {
            }
            while (hp.sendAcl(hP, payload))
            {
            }
            return false;
        },
        end - start);
    // Throughput counts the payload received by both hosts.
    for (auto &a : hp.acl)
        bytes += a.data.size();
    for (auto &a : hc.acl)
        bytes += a.data.size();
    double w = wallSeconds(wall);
    // Virtual time is read from the clock, not taken from the requested duration.
    double virt = static_cast<double>(clock.now() - start) / kNsPerSec;
    std::printf("connection, 7.5 ms interval, 251-byte PDUs both ways: %.0f virtual s in %.3f s "
                "wall: %.1f virtual s "
                "per wall s (%.0f kbit/s of ACL data in virtual time)\n",
                virt, w, virt / w, static_cast<double>(bytes) * 8 / 1000 / virt);
}

} // namespace

int main(int argc, char **argv)
{
    double advSeconds = 3600;
    double connSeconds = 60;
    // Builds one validator per argument. Each writes to its own variable by reference, so an
    // absent argument keeps the default.
    const auto takeSeconds = [](double &out)
    {
        return [&out](const char *value, std::string &why)
        {
            if (parseSeconds(value, out))
            {
                return true;
            }
            why = "expected a number of seconds above 0, at most a year";
            return false;
        };
    };
    const sim::CommandLine parsed = sim::parseCommandLine(
        argc, argv, "sim-controller-bench",
        "Measures how many virtual seconds the virtual controller and radio medium run per\n"
        "wall-clock second: one advertiser, then a connection moving data both ways.",
        {
            {"<advertising seconds>", "", "virtual time of the advertiser (default 3600)",
             takeSeconds(advSeconds)},
            {"<data seconds>", "", "virtual time of the connection (default 60)",
             takeSeconds(connSeconds)},
        });
    // Any outcome other than Run exits with the parser's code, without benchmarking.
    if (parsed != sim::CommandLine::Run)
    {
        return sim::exitCode(parsed);
    }
    benchAdvertiser(advSeconds);
    benchConnection(connSeconds);
    return 0;
}
