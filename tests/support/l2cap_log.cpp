/*
 * Rebuilds the L2CAP frames in a btsnoop log from its ACL records, keeping a separate partial
 * frame for each direction and connection handle so that fragments of different links can
 * interleave. channelFrames keeps one channel's frames in the chosen direction, attPdus reads the
 * ATT channel, and isAtt checks a PDU byte for byte.
 */
#include "l2cap_log.hpp"

#include <map>
#include <utility>

#include "test_bytes.hpp"

namespace testsupport
{

std::vector<L2capFrame> l2capFrames(const std::vector<SnoopRecord> &records)
{
    constexpr uint8_t kAclIndicator = 0x02;
    constexpr size_t kAclHeader = 4, kL2capHeader = 4;
    std::vector<L2capFrame> out;
    // Frames in progress, by direction and connection handle.
    std::map<std::pair<bool, uint16_t>, Bytes> partial;
    for (const SnoopRecord &r : records)
    {
        const Bytes &b = r.bytes;
        if (r.type != kAclIndicator || b.size() < kAclHeader)
        {
            continue;
        }
        // A btsnoop flags value with bit 0 clear is a packet the host sent.
        const bool fromHost = (r.flags & 1) == 0;
        const uint16_t handle = get16(b, 0) & 0x0FFF;
        const bool start = (b[1] & 0x30) != 0x10; // not a continuing fragment
        Bytes &frame = partial[{fromHost, handle}];
        if (start)
        {
            // A new start drops whatever an earlier frame left behind when its fragments stopped
            // short.
            frame.clear();
        }
        frame.insert(frame.end(), b.begin() + kAclHeader, b.end());
        // A frame is whole once its 4-byte header and the length it declares are in; a length of 9
        // needs 13 bytes.
        if (frame.size() < kL2capHeader || frame.size() < kL2capHeader + get16(frame, 0))
        {
            continue;
        }
        const uint16_t len = get16(frame, 0);
        out.push_back({fromHost,
                       Bytes(frame.begin() + kL2capHeader, frame.begin() + kL2capHeader + len),
                       r.timeUs, handle, get16(frame, 2)});
        // Cleared so a later continuing fragment does not add to a finished frame.
        frame.clear();
    }
    return out;
}

std::vector<L2capFrame> channelFrames(const std::vector<SnoopRecord> &records, uint16_t cid,
                                      Direction direction)
{
    std::vector<L2capFrame> out;
    for (L2capFrame &f : l2capFrames(records))
    {
        const bool wanted = direction == Direction::Both ||
                            f.fromHost == (direction == Direction::FromHost);
        if (f.cid == cid && wanted)
        {
            out.push_back(std::move(f));
        }
    }
    return out;
}

std::vector<AttPdu> attPdus(const std::vector<SnoopRecord> &records)
{
    return channelFrames(records, kAttCid);
}

std::vector<AttPdu> attPdus(const std::string &logPath)
{
    std::vector<SnoopRecord> records;
    if (!readSnoop(logPath, records))
    {
        return {};
    }
    return attPdus(records);
}

bool isAtt(const AttPdu &p, uint8_t opcode, uint16_t handle, const std::vector<uint8_t> &value)
{
    // The PDU must be exactly the opcode, the little-endian handle and the value; opcode 0x1B,
    // handle 0x0010 and value {1} make 1B 10 00 01.
    return p.pdu == cat({{opcode}, le16(handle), value});
}

} // namespace testsupport
