// The MVDTP benchmark (not a test): xfer_server_demo and xfer_client_demo in
// lockstep virtual time, the client driven from its menu, each direction in
// a run of its own; the rate at which MVDTP payload is delivered, from the
// receiver's HCI log, against what the link layer could carry with the
// link's parameters as negotiated (connection interval, data length, ATT
// MTU): every connection event full of PDUs as long as one ATT value lets
// them be, each answered by the peer's empty PDU, on the 1M PHY.
//
//   mvdtp-bench [<seconds of transfer>]   (default 20)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xfer_world.hpp"

namespace
{

using namespace xfere2e;

// On the 1M PHY: preamble 1, access address 4, header 2, CRC 3 bytes
// around each PDU's payload, 8 us a byte; 150 us between packets; the
// peer's empty PDU answers each one.
constexpr double kPduOverheadBytes = 10;
constexpr double kUsPerByte = 8;
constexpr double kIfsUs = 150;
constexpr double kEmptyPduUs = kPduOverheadBytes * kUsPerByte;

struct Result
{
    LinkParams link;
    double payloadRate = 0; // MVDTP payload bytes per second delivered
    double limit = 0;       // ATT value bytes per second at the limit
    unsigned perEvent = 0;  // PDUs per connection event at the limit
    size_t packets = 0;
    size_t payloadBytes = 0;
    double seconds = 0;
};

Result measure(const std::string &name, const std::string &scenario, bool clientSends)
{
    Result r;
    const World w = runWorld({name, std::string(BENCH_DIR) + "/" + scenario, "", 0, 32});
    if (!w.ok)
    {
        std::fprintf(stderr, "%s: the run failed: %s\n", name.c_str(), w.error.c_str());
        std::exit(1);
    }
    const std::string &receiverLog = clientSends ? w.serverLog : w.clientLog;
    const std::string &senderLog = clientSends ? w.clientLog : w.serverLog;
    const std::vector<AttPdu> pdus = attPdus(receiverLog);
    const std::vector<MvdtpPacket> received = clientSends
                                                  ? mvdtpReceived(pdus, 0x52, 0x0802, 0x52, 0x0807)
                                                  : mvdtpReceived(pdus, 0x1B, 0x0804, 0x1B, 0x0807);
    // The test packets (the client's test control is 4 bytes).
    std::vector<MvdtpPacket> test;
    for (const MvdtpPacket &p : received)
    {
        if (p.crcOk && (!clientSends || p.payload.size() != 4))
        {
            test.push_back(p);
        }
    }
    if (test.size() < 2)
    {
        std::fprintf(stderr, "%s: too few packets (%zu)\n", name.c_str(), test.size());
        std::exit(1);
    }
    // From the first packet's start to the last one's end; the first
    // packet's bytes count, the time before it does not.
    for (const MvdtpPacket &p : test)
    {
        r.payloadBytes += p.payload.size();
    }
    r.packets = test.size();
    r.seconds = double(test.back().lastUs - test.front().firstUs) / 1e6;
    r.payloadRate = double(r.payloadBytes) / r.seconds;

    r.link = linkParams(senderLog);
    const double intervalUs = r.link.interval * 1250.0;
    // One ATT value a PDU: its L2CAP frame (4 + MTU), as much as the data
    // length lets one PDU carry.
    const unsigned pduPayload = std::min<unsigned>(r.link.maxTxOctets, r.link.mtu + 4u);
    const unsigned valueBytes = pduPayload - 4u - 3u;
    const double exchangeUs =
        (kPduOverheadBytes + pduPayload) * kUsPerByte + kIfsUs + kEmptyPduUs + kIfsUs;
    r.perEvent = unsigned(intervalUs / exchangeUs);
    r.limit = r.perEvent * valueBytes * 1e6 / intervalUs;
    removeWorld(w);
    return r;
}

void print(const char *direction, const Result &r)
{
    std::printf("| %s | %.2f ms | %u | %u | %u | %.0f | %zu in %.1f s | %.0f | %.1f %% |\n",
                direction, r.link.interval * 1.25, r.link.maxTxOctets, r.link.mtu, r.perEvent,
                r.limit, r.packets, r.seconds, r.payloadRate, 100.0 * r.payloadRate / r.limit);
}

} // namespace

int main(int, char **)
{
    const Result toServer = measure("mvdtp-bench-to-server", "client_sends.scenario", true);
    const Result toClient = measure("mvdtp-bench-to-client", "server_sends.scenario", false);
    std::printf("| Direction | Interval | Data length (octets) | ATT MTU | PDUs per event at the "
                "limit | Limit (ATT value bytes/s) | MVDTP packets | MVDTP payload (bytes/s) | "
                "Share of the limit |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    print("client to server (236-byte packets)", toServer);
    print("server to client (MTU - 11 bytes a packet)", toClient);
    return 0;
}
