// What the central scenarios read from an image's HCI log and trace: the
// commands it sent, the SMP PDUs its host sent over the air, and how often
// a line occurs in its trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "btsnoop_log.hpp"
#include "sim/controller/hci.hpp"
#include "trace_lines.hpp"

namespace centrale2e
{

// HCI opcodes and SMP codes the scenarios look for.
using sim::controller::op::kLeCreateConn;
using sim::controller::op::kLeLtkReply;
using sim::controller::op::kLeStartEncryption;
using sim::controller::op::kReset;
constexpr uint8_t kSmpPairingRequest = 0x01;
constexpr uint16_t kSmpCid = 0x0006;
constexpr uint16_t kAttCid = 0x0004;

inline std::vector<testsupport::SnoopRecord> readLog(const std::string &path)
{
    std::vector<testsupport::SnoopRecord> recs;
    EXPECT_TRUE(testsupport::readSnoop(path, recs)) << path;
    return recs;
}

// Commands with this opcode the host sent.
inline size_t commandCount(const std::vector<testsupport::SnoopRecord> &log, uint16_t opcode)
{
    size_t n = 0;
    for (const testsupport::SnoopRecord &r : log)
    {
        if (testsupport::isCommand(r, opcode))
        {
            n++;
        }
    }
    return n;
}

// SMP PDUs with this code the host sent (the start of an L2CAP frame on
// the SMP channel).
inline size_t smpSent(const std::vector<testsupport::SnoopRecord> &log, uint8_t code)
{
    size_t n = 0;
    for (const testsupport::SnoopRecord &r : log)
    {
        const std::vector<uint8_t> &b = r.bytes;
        const bool fromHost = (r.flags & 1) == 0;
        const bool start = b.size() >= 9 && (b[1] & 0x30) != 0x10;
        if (r.type == 0x02 && fromHost && start && (b[6] | (b[7] << 8)) == kSmpCid && b[8] == code)
        {
            n++;
        }
    }
    return n;
}

// The ATT PDUs (from their opcode on) a log holds in one direction: the
// host's own (fromHost) or those it received. Single-fragment frames only:
// the images' ATT MTU is the default.
inline std::vector<std::vector<uint8_t>> attPdus(const std::vector<testsupport::SnoopRecord> &log,
                                                 bool fromHost)
{
    std::vector<std::vector<uint8_t>> pdus;
    for (const testsupport::SnoopRecord &r : log)
    {
        const std::vector<uint8_t> &b = r.bytes;
        const bool start = b.size() >= 9 && (b[1] & 0x30) != 0x10;
        if (r.type == 0x02 && ((r.flags & 1) == 0) == fromHost && start &&
            (b[6] | (b[7] << 8)) == kAttCid)
        {
            pdus.emplace_back(b.begin() + 8, b.end());
        }
    }
    return pdus;
}

using testsupport::occurrencesOf;

} // namespace centrale2e
