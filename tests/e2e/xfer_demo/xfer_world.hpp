// Two images as a user runs them, xfer_server_demo and xfer_client_demo, each its runner
// process, on one medium in lockstep virtual time (lockstep_world.hpp); the client driven from its
// UART menu by a scenario, the server by one of its own where the run needs it. What comes back:
// both traces, the client's UART output, both HCI logs, and the MVDTP traffic the logs show,
// decoded here from the ATT values on the service's handles (l2cap_log.hpp; independently of the
// firmware's packet layer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "l2cap_log.hpp"

namespace xfere2e
{

using Bytes = std::vector<uint8_t>;

struct WorldConfig
{
    std::string name{};           // of the run's directory
    std::string clientScenario{}; // paths of the scenario files (empty: none)
    std::string serverScenario{};
    double loss = 0;       // the medium's share of frames lost
    unsigned seconds = 20; // virtual time the images run
};

struct World
{
    std::string dir;
    std::string clientTrace, serverTrace; // stdout of each runner
    std::string clientNotes, serverNotes; // stderr of each runner
    std::string uart;                     // the client's UART 0 output
    std::string clientLog, serverLog;     // btsnoop paths
    bool ok = false;                      // every process ended as it should
    std::string error;
};

// Runs the world; the files stay until removeWorld().
World runWorld(const WorldConfig &cfg);
void removeWorld(const World &w);

// ---- What the HCI logs show ----

using testsupport::AttPdu;
using testsupport::attPdus;
using testsupport::isAtt;

// An MVDTP packet as the receiving side's log shows it.
struct MvdtpPacket
{
    uint8_t type;
    uint8_t sn;
    Bytes payload;
    bool crcOk;
    uint64_t firstUs, lastUs; // log times of its first and last value
};

// The MVDTP packets a host received: its log's received values on the data
// handle reassembled, a packet in progress dropped when a resend request
// arrives on the ack handle (as the receiver's packet layer does).
// dataOpcode: 0x52 (the server receives writes) or 0x1B (the client
// receives notifications).
std::vector<MvdtpPacket> mvdtpReceived(const std::vector<AttPdu> &pdus, uint8_t dataOpcode,
                                       uint16_t dataHandle, uint8_t ackOpcode, uint16_t ackHandle);

// The ACK packets a host sent on the ack handle, by status.
std::vector<uint8_t> mvdtpAcksSent(const std::vector<AttPdu> &pdus, uint8_t ackOpcode,
                                   uint16_t ackHandle);

// The values of "throughput : %d Bytes/s" lines of a trace, in order.
std::vector<long> throughputLines(const std::string &trace);

// The link's parameters as a host's log shows them: the connection
// interval of the last LE Connection Complete or Connection Update
// Complete (1.25 ms units), the transmit octets of the last LE Data Length
// Change, and the ATT MTU agreed by an exchange (23 without one).
struct LinkParams
{
    uint16_t interval = 0;
    uint16_t maxTxOctets = 27;
    uint16_t mtu = 23;
};
LinkParams linkParams(const std::string &logPath);

} // namespace xfere2e
