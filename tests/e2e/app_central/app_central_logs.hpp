// What the central scenarios read from an image's HCI log and trace: the
// commands it sent, the SMP PDUs its host sent over the air, and how often
// a line occurs in its trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "btsnoop_log.hpp"
#include "l2cap_log.hpp"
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
using testsupport::kAttCid;
using testsupport::kSmpCid;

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

// SMP PDUs with this code the host sent.
inline size_t smpSent(const std::vector<testsupport::SnoopRecord> &log, uint8_t code)
{
    size_t n = 0;
    for (const testsupport::L2capFrame &f :
         testsupport::channelFrames(log, kSmpCid, testsupport::Direction::FromHost))
    {
        n += !f.pdu.empty() && f.pdu[0] == code ? 1 : 0;
    }
    return n;
}

// The ATT PDUs (from their opcode on) a log holds in one direction: the
// host's own (fromHost) or those it received.
inline std::vector<std::vector<uint8_t>> attPdus(const std::vector<testsupport::SnoopRecord> &log,
                                                 bool fromHost)
{
    std::vector<std::vector<uint8_t>> pdus;
    for (const testsupport::L2capFrame &f :
         testsupport::channelFrames(log, kAttCid,
                                    fromHost ? testsupport::Direction::FromHost
                                             : testsupport::Direction::ToHost))
    {
        pdus.push_back(f.pdu);
    }
    return pdus;
}

using testsupport::occurrencesOf;

} // namespace centrale2e
