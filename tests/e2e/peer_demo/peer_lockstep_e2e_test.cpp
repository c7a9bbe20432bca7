// peer_client_demo and peer_server_demo as a user runs them: two runner
// processes on one medium in lockstep virtual time, the client's buttons
// pressed by the scenarios in scenarios/. Both traces and both HCI logs are
// read back; what crossed the HCI is read from the logs (l2cap_log.hpp),
// not from what the images say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l2cap_log.hpp"
#include "lockstep_world.hpp"
#include "test_bytes.hpp"
#include "trace_lines.hpp"

namespace
{

using testsupport::AttPdu;
using testsupport::attPdus;
using testsupport::Bytes;
using testsupport::get16;
using testsupport::isAtt;
using testsupport::occurrencesOf;
using testsupport::WorldRun;

constexpr uint16_t kServerScCcc = 0x0013, kData = 0x0202, kDataCcc = 0x0203;
constexpr uint8_t kWriteReq = 0x12, kWriteCmd = 0x52, kNotify = 0x1B, kExchangeMtuReq = 0x02;
constexpr size_t kTextLen = 50;

// The server at rank 0, the client at rank 1.
WorldRun run(const std::string &name, const std::string &clientScenario, unsigned seconds)
{
    return testsupport::runLockstepWorld(
        name,
        {{"server", PEER_SERVER_DEMO},
         {"client",
          PEER_CLIENT_DEMO,
          {"--scenario=" + std::string(SCENARIO_DIR) + "/" + clientScenario}}},
        seconds * sim::kNsPerSec);
}

size_t count(const std::vector<AttPdu> &pdus, bool fromHost, uint8_t opcode, uint16_t handle,
             const Bytes &value)
{
    size_t n = 0;
    for (const AttPdu &p : pdus)
    {
        n += (p.fromHost == fromHost && isAtt(p, opcode, handle, value)) ? 1 : 0;
    }
    return n;
}

// The largest MTU a "Negotiated MTU %d" line of the trace names (0: none).
long negotiatedMtu(const std::string &trace)
{
    long mtu = 0;
    for (const std::string &line : testsupport::traceLinesOf(trace))
    {
        if (line.rfind("Negotiated MTU ", 0) == 0)
        {
            mtu = std::max(mtu, std::stol(line.substr(15)));
        }
    }
    return mtu;
}

// Button 0 connects and configures, button 0 again starts the exchange,
// which runs for the rest of the fixed virtual time: both images run to the
// end, the link stays up, traffic flows both ways in the last second, and
// every write command and notification carries exactly the 50-byte text.
TEST(PeerLockstep, TheExchangeRunsBothWaysUntilTheEnd)
{
    const WorldRun w = run("peer-exchange", "exchange.client.scenario", 9);
    ASSERT_TRUE(w.ok) << w.error << "\n" << w.image("client").notes << w.image("server").notes;
    const std::vector<AttPdu> client = attPdus(w.image("client").hciLog);
    const std::vector<AttPdu> server = attPdus(w.image("server").hciLog);

    // Discovery and configuration as the server received them.
    EXPECT_EQ(1u, count(server, false, kWriteReq, kServerScCcc, {0x02, 0x00}));
    EXPECT_EQ(1u, count(server, false, kWriteReq, kDataCcc, {0x01, 0x00}));
    EXPECT_GE(negotiatedMtu(w.image("client").trace), 53);
    size_t mtuRequests = 0;
    for (const AttPdu &p : client)
    {
        mtuRequests += (p.fromHost && !p.pdu.empty() && p.pdu[0] == kExchangeMtuReq) ? 1 : 0;
    }
    EXPECT_EQ(1u, mtuRequests);

    // The client's text reached the server's application.
    EXPECT_GE(occurrencesOf(w.image("server").trace,
                            "hello hello hello hello hello hello.....from datc\n"),
              1u);
    EXPECT_EQ(0u, occurrencesOf(w.image("client").trace, ">>> Connection closed <<<"));
    EXPECT_EQ(0u, occurrencesOf(w.image("server").trace, ">>> Connection closed <<<"));

    // Every data PDU in the client's log: writes out, notifications in.
    size_t writes = 0, ntfs = 0, lastWrites = 0, lastNtfs = 0;
    const uint64_t end = client.empty() ? 0 : client.back().timeUs;
    for (const AttPdu &p : client)
    {
        if (p.pdu.empty() || (p.pdu[0] != kWriteCmd && p.pdu[0] != kNotify))
        {
            continue;
        }
        const bool write = p.pdu[0] == kWriteCmd;
        ASSERT_EQ(write, p.fromHost);
        ASSERT_EQ(3 + kTextLen, p.pdu.size());
        ASSERT_EQ(kData, get16(p.pdu, 1));
        ASSERT_EQ(0, p.pdu.back());
        (write ? writes : ntfs)++;
        if (p.timeUs + 1000000 >= end)
        {
            (write ? lastWrites : lastNtfs)++;
        }
    }
    EXPECT_GT(writes, 5u);
    EXPECT_GT(ntfs, 5u);
    EXPECT_GT(lastWrites, 0u) << "writes in the last second";
    EXPECT_GT(lastNtfs, 0u) << "notifications in the last second";
    if (::testing::Test::HasFailure())
    {
        std::cerr << "kept: " << w.dir << "\n";
        return;
    }
    testsupport::removeWorldFiles(w);
}

// The button selection cycles 2..8, 1 without a link ("ConnID") and with
// one ("ConnId"); button 1 closes the link, a new scan connects again, the
// row is discovered again and the next write reaches the server.
TEST(PeerLockstep, ButtonsCycleTheSelectionCloseAndConnectAgain)
{
    const WorldRun w = run("peer-buttons", "buttons.client.scenario", 10);
    ASSERT_TRUE(w.ok) << w.error << "\n" << w.image("client").notes << w.image("server").notes;
    std::vector<std::string> idle, linked;
    for (const std::string &line : testsupport::traceLinesOf(w.image("client").trace))
    {
        if (line.rfind("ConnID for Button Press: ", 0) == 0)
        {
            idle.push_back(line.substr(25));
        }
        if (line.rfind("ConnId for Button Press: ", 0) == 0)
        {
            linked.push_back(line.substr(25));
        }
    }
    const std::vector<std::string> cycle = {"2", "3", "4", "5", "6", "7", "8", "1"};
    EXPECT_EQ(cycle, idle);
    EXPECT_EQ(cycle, linked);

    EXPECT_EQ(2u, occurrencesOf(w.image("client").trace, ">>> Connection opened <<<"));
    EXPECT_EQ(1u, occurrencesOf(w.image("client").trace, ">>> Connection closed <<<"));
    const std::vector<AttPdu> server = attPdus(w.image("server").hciLog);
    EXPECT_EQ(2u, count(server, false, kWriteReq, kDataCcc, {0x01, 0x00})) << "configured twice";
    // The write of the run (and the exchange it starts) came on the second
    // link, none on the first.
    const size_t closed = w.image("server").trace.find(">>> Connection closed <<<\n");
    ASSERT_NE(std::string::npos, closed);
    const std::string text = "hello hello hello hello hello hello.....from datc\n";
    EXPECT_EQ(0u, occurrencesOf(w.image("server").trace.substr(0, closed), text));
    EXPECT_TRUE(testsupport::tracedInOrder(w.image("server").trace.substr(closed),
                                           {">>> Connection opened <<<\n", text}));
    if (::testing::Test::HasFailure())
    {
        std::cerr << "kept: " << w.dir << "\n";
        return;
    }
    testsupport::removeWorldFiles(w);
}

} // namespace
