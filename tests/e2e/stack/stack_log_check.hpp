// The checks every stack scenario makes of its logs: the HCI log is a whole
// btsnoop file with at least one packet, and btmon decodes it without a
// broken packet (when btmon is installed; otherwise it says so); what the
// HCI log shows of a command; and the test image's trace.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "btsnoop_log.hpp"
#include "test_bytes.hpp"

namespace stacke2e
{

inline void expectLogDecodes(const std::string &path)
{
    std::vector<testsupport::SnoopRecord> recs;
    ASSERT_TRUE(testsupport::readSnoop(path, recs)) << path << " is not a whole btsnoop log";
    EXPECT_FALSE(recs.empty()) << path;
    bool found = false;
    const std::string text = testsupport::btmonDecode(path, found);
    if (!found)
    {
        std::printf("btmon (Debian package bluez) is not installed: %s not decoded\n",
                    path.c_str());
        return;
    }
    EXPECT_EQ(testsupport::btmonBrokenPackets(text), std::vector<std::string>{}) << path << ":\n"
                                                                                 << text;
}

// True when the log shows the command with exactly these parameters sent
// to the controller and its Command Complete with success after it.
inline bool commandSucceeded(const std::string &path, uint16_t opcode,
                             const std::vector<uint8_t> &params)
{
    std::vector<testsupport::SnoopRecord> recs;
    if (!testsupport::readSnoop(path, recs))
    {
        return false;
    }
    constexpr uint8_t kCommand = 0x01, kEvent = 0x04, kCommandComplete = 0x0E;
    bool sent = false;
    for (const testsupport::SnoopRecord &r : recs)
    {
        const std::vector<uint8_t> &b = r.bytes;
        if (r.type == kCommand && b.size() == 3u + params.size() &&
            testsupport::get16(b, 0) == opcode &&
            std::equal(params.begin(), params.end(), b.begin() + 3))
        {
            sent = true;
        }
        // Event code, length, credits, opcode, status.
        else if (sent && r.type == kEvent && b.size() >= 6 && b[0] == kCommandComplete &&
                 testsupport::get16(b, 3) == opcode)
        {
            return b[5] == 0x00;
        }
    }
    return false;
}

// The test image's trace from its first reset on, where its script starts.
inline std::string scriptTrace(const std::string &console)
{
    const size_t at = console.find("DM_RESET_CMPL_IND\n");
    return at == std::string::npos ? console : console.substr(at);
}

// The RSSI the image printed (the radio model decides it), checked to be one
// a receiver reports; the trace then shows it as "rssi N".
inline std::string withRssiChecked(const std::string &trace)
{
    const std::regex rssi("rssi (-?[0-9]+)");
    std::smatch m;
    if (!std::regex_search(trace, m, rssi))
    {
        ADD_FAILURE() << "no RSSI in the trace:\n" << trace;
        return trace;
    }
    const int value = std::atoi(m[1].str().c_str());
    EXPECT_LT(value, 0) << trace;
    EXPECT_GT(value, -100) << trace;
    return std::regex_replace(trace, rssi, "rssi N");
}

// The peripheral script waits for a hardware error once its second reset,
// with the link open, has completed.
inline bool waitsForHardwareError(const std::string &console)
{
    const std::string reset = "DM_RESET_CMPL_IND\n";
    const size_t first = console.find(reset);
    return first != std::string::npos &&
           console.find(reset, first + reset.size()) != std::string::npos;
}

} // namespace stacke2e
