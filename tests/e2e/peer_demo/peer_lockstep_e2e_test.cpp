// peer_client_demo and peer_server_demo as a user runs them: two runner
// processes on one medium in lockstep virtual time, the client's buttons
// pressed by the scenarios in scenarios/. Both traces and both HCI logs are
// read back; what crossed the HCI is read from the logs (xfer_world.hpp),
// not from what the images say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_lines.hpp"
#include "xfer_world.hpp"

namespace
{

using namespace xfere2e;
using testsupport::occurrencesOf;

constexpr uint16_t kServerScCcc = 0x0013, kData = 0x0202, kDataCcc = 0x0203;
constexpr uint8_t kWriteReq = 0x12, kWriteCmd = 0x52, kNotify = 0x1B, kExchangeMtuReq = 0x02;
constexpr size_t kTextLen = 50;

World run(const std::string &name, const std::string &clientScenario, unsigned seconds)
{
    WorldConfig cfg;
    cfg.name = name;
    cfg.clientScenario = std::string(SCENARIO_DIR) + "/" + clientScenario;
    cfg.seconds = seconds;
    cfg.serverProgram = PEER_SERVER_DEMO;
    cfg.clientProgram = PEER_CLIENT_DEMO;
    return runWorld(cfg);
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
    const World w = run("peer-exchange", "exchange.client.scenario", 9);
    ASSERT_TRUE(w.ok) << w.error << "\n" << w.clientNotes << w.serverNotes;
    const std::vector<AttPdu> client = attPdus(w.clientLog);
    const std::vector<AttPdu> server = attPdus(w.serverLog);

    // Discovery and configuration as the server received them.
    EXPECT_EQ(1u, count(server, false, kWriteReq, kServerScCcc, {0x02, 0x00}));
    EXPECT_EQ(1u, count(server, false, kWriteReq, kDataCcc, {0x01, 0x00}));
    EXPECT_GE(negotiatedMtu(w.clientTrace), 53);
    size_t mtuRequests = 0;
    for (const AttPdu &p : client)
    {
        mtuRequests += (p.fromHost && !p.pdu.empty() && p.pdu[0] == kExchangeMtuReq) ? 1 : 0;
    }
    EXPECT_EQ(1u, mtuRequests);

    // The client's text reached the server's application.
    EXPECT_GE(occurrencesOf(w.serverTrace, "hello hello hello hello hello hello.....from datc\n"),
              1u);
    EXPECT_EQ(0u, occurrencesOf(w.clientTrace, ">>> Connection closed <<<"));
    EXPECT_EQ(0u, occurrencesOf(w.serverTrace, ">>> Connection closed <<<"));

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
        ASSERT_EQ(kData, p.pdu[1] | (p.pdu[2] << 8));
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
    removeWorld(w);
}

// The button selection cycles 2..8, 1 without a link ("ConnID") and with
// one ("ConnId"); button 1 closes the link, a new scan connects again, the
// row is discovered again and the next write reaches the server.
TEST(PeerLockstep, ButtonsCycleTheSelectionCloseAndConnectAgain)
{
    const World w = run("peer-buttons", "buttons.client.scenario", 10);
    ASSERT_TRUE(w.ok) << w.error << "\n" << w.clientNotes << w.serverNotes;
    std::vector<std::string> idle, linked;
    for (const std::string &line : testsupport::traceLinesOf(w.clientTrace))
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

    EXPECT_EQ(2u, occurrencesOf(w.clientTrace, ">>> Connection opened <<<"));
    EXPECT_EQ(1u, occurrencesOf(w.clientTrace, ">>> Connection closed <<<"));
    const std::vector<AttPdu> server = attPdus(w.serverLog);
    EXPECT_EQ(2u, count(server, false, kWriteReq, kDataCcc, {0x01, 0x00})) << "configured twice";
    // The write of the run (and the exchange it starts) came on the second
    // link, none on the first.
    const size_t closed = w.serverTrace.find(">>> Connection closed <<<\n");
    ASSERT_NE(std::string::npos, closed);
    const std::string text = "hello hello hello hello hello hello.....from datc\n";
    EXPECT_EQ(0u, occurrencesOf(w.serverTrace.substr(0, closed), text));
    EXPECT_TRUE(testsupport::tracedInOrder(w.serverTrace.substr(closed),
                                           {">>> Connection opened <<<\n", text}));
    if (::testing::Test::HasFailure())
    {
        std::cerr << "kept: " << w.dir << "\n";
        return;
    }
    removeWorld(w);
}

} // namespace
