// The L2CAP frames, and the ATT PDUs among them, that a btsnoop HCI log
// shows crossing the HCI: read from the ACL data independently of the
// firmware's own L2CAP and ATT layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "btsnoop_log.hpp"

namespace testsupport
{

// One L2CAP frame a host sent (fromHost) or received, reassembled from
// its ACL fragments.
struct L2capFrame
{
    bool fromHost;
    std::vector<uint8_t> pdu; // the frame's information payload
    uint64_t timeUs;          // of its last fragment in the log
    uint16_t handle = 0;      // the connection's
    uint16_t cid = 0;         // the channel's
};

// The whole frames of the records' ACL data, in log order (a frame whose
// fragments stop short is not given).
std::vector<L2capFrame> l2capFrames(const std::vector<SnoopRecord> &records);

// An ATT PDU: a frame on the ATT channel, its pdu from the opcode on.
using AttPdu = L2capFrame;
constexpr uint16_t kAttCid = 0x0004;
constexpr uint16_t kSmpCid = 0x0006;

// The frames on one channel, in one direction or both.
enum class Direction
{
    Both,
    FromHost,
    ToHost,
};
std::vector<L2capFrame> channelFrames(const std::vector<SnoopRecord> &records, uint16_t cid,
                                      Direction direction = Direction::Both);

// The ATT PDUs of the records, and of the log at `logPath` (none when it
// is not a whole log).
std::vector<AttPdu> attPdus(const std::vector<SnoopRecord> &records);
std::vector<AttPdu> attPdus(const std::string &logPath);

// The ATT PDU of a write (0x12 request, 0x52 command) or a notification
// (0x1B) on handle with value.
bool isAtt(const AttPdu &p, uint8_t opcode, uint16_t handle, const std::vector<uint8_t> &value);

} // namespace testsupport
