/*
 * Runs the server and client demo images together in one lockstep world and reads back what their
 * HCI logs and traces show. runWorld produces the world whose files the other helpers read, and
 * removeWorld deletes those files afterwards. mvdtpReceived rebuilds MVDTP packets from the ATT
 * values received on the data handle, and mvdtpAcksSent lists the ACK statuses a host wrote.
 * throughputLines and linkParams pull numbers out of a trace and out of a btsnoop log.
 */
#include "xfer_world.hpp"

#include <algorithm>

#include "lockstep_world.hpp"
#include "reference_crc32.hpp"
#include "test_bytes.hpp"

namespace xfere2e
{

using testsupport::get16;
using testsupport::get32;

World runWorld(const WorldConfig &cfg)
{
    // Index 0 is always the server and index 1 the client; the copy-back below relies on that
    // order, and only the client records its UART.
    std::vector<testsupport::WorldImage> images(2);
    images[0].name = "server";
    images[0].program = XFER_SERVER_DEMO;
    if (!cfg.serverScenario.empty())
    {
        images[0].args.push_back("--scenario=" + cfg.serverScenario);
    }
    images[1].name = "client";
    images[1].program = XFER_CLIENT_DEMO;
    images[1].uartLog = true;
    if (!cfg.clientScenario.empty())
    {
        images[1].args.push_back("--scenario=" + cfg.clientScenario);
    }
    const testsupport::WorldRun run = testsupport::runLockstepWorld(
        cfg.name, images, cfg.seconds * sim::kNsPerSec, cfg.loss);
    World w;
    w.dir = run.dir;
    w.ok = run.ok;
    w.error = run.error;
    // When the run does not report both images, only dir, ok and error are filled in, and the
    // traces, notes, logs and UART stay empty.
    if (run.images.size() == 2)
    {
        const testsupport::WorldImageRun &server = run.images[0], &client = run.images[1];
        w.serverTrace = server.trace;
        w.serverNotes = server.notes;
        w.serverLog = server.hciLog;
        w.clientTrace = client.trace;
        w.clientNotes = client.notes;
        w.clientLog = client.hciLog;
        w.uart = client.uart;
    }
    return w;
}

void removeWorld(const World &w)
{
    // removeWorldFiles is given a run that holds only the directory.
    testsupport::WorldRun run;
    run.dir = w.dir;
    testsupport::removeWorldFiles(run);
}

std::vector<MvdtpPacket> mvdtpReceived(const std::vector<AttPdu> &pdus, uint8_t dataOpcode,
                                       uint16_t dataHandle, uint8_t ackOpcode, uint16_t ackHandle)
{
    // Across values, body, length, header and firstUs carry a packet that spans several ATT values
    // until its declared length is reached.
    std::vector<MvdtpPacket> out;
    Bytes body;
    uint16_t length = 0;
    uint16_t header = 0;
    uint64_t firstUs = 0;
    bool inProgress = false;
    for (const AttPdu &p : pdus)
    {
        // Values this host sent are skipped, as are PDUs too short to hold an opcode and a 2-byte
        // handle.
        if (p.fromHost || p.pdu.size() < 3)
        {
            continue;
        }
        const uint16_t handle = get16(p.pdu, 1);
        const Bytes value(p.pdu.begin() + 3, p.pdu.end());
        if (p.pdu[0] == ackOpcode && handle == ackHandle)
        {
            // A resend request: the sender starts its packet again.
            if (value.size() >= 5 && (get16(value, 2) >> 12) == 3 && value[4] == 0)
            {
                inProgress = false;
            }
            continue;
        }
        if (p.pdu[0] != dataOpcode || handle != dataHandle)
        {
            continue;
        }
        size_t at = 0;
        // A new packet starts here: its first four bytes are the length (payload plus 4-byte CRC)
        // and the header, and the rest goes to body. For example, a 12-byte payload has length 16,
        // so the whole packet is a 20-byte value, which fits one value at MTU 23.
        if (!inProgress)
        {
            if (value.size() < 4)
            {
                continue;
            }
            length = get16(value, 0);
            header = get16(value, 2);
            body.clear();
            inProgress = true;
            firstUs = p.timeUs;
            at = 4;
        }
        body.insert(body.end(), value.begin() + static_cast<long>(at), value.end());
        // A length below 4 cannot hold the CRC, so that packet is dropped and the next value
        // starts afresh. Otherwise bytes keep piling up until the body holds length bytes; any
        // bytes beyond that are ignored.
        if (length < 4 || body.size() < length)
        {
            inProgress = length >= 4;
            continue;
        }
        MvdtpPacket m;
        m.type = static_cast<uint8_t>(header >> 12);
        // The serial number is header bits 8 to 11. Bits 0 to 7, which hold flags such as 0x40,
        // are not decoded.
        m.sn = static_cast<uint8_t>((header >> 8) & 0x0F);
        m.payload.assign(body.begin(), body.begin() + (length - 4));
        // The CRC is the last four of the length bytes and is checked against the reference CRC of
        // the payload alone.
        const uint32_t crc = get32(body, length - 4u);
        m.crcOk = crc == testsupport::referenceCrc32(m.payload.data(), m.payload.size());
        m.firstUs = firstUs;
        m.lastUs = p.timeUs;
        out.push_back(m);
        inProgress = false;
    }
    return out;
}

std::vector<uint8_t> mvdtpAcksSent(const std::vector<AttPdu> &pdus, uint8_t ackOpcode,
                                   uint16_t ackHandle)
{
    std::vector<uint8_t> statuses;
    for (const AttPdu &p : pdus)
    {
        // The size check needs 8 bytes: opcode, handle, then 2-byte length, 2-byte header and a
        // status byte. Type 2 in the header marks an ACK, so the header 0x2000 of a client's ACK
        // SUCCESS yields status 0 from pdu[7].
        if (p.fromHost && p.pdu.size() >= 3 + 5 && p.pdu[0] == ackOpcode &&
            get16(p.pdu, 1) == ackHandle && (get16(p.pdu, 5) >> 12) == 2)
        {
            statuses.push_back(p.pdu[7]);
        }
    }
    return statuses;
}

std::vector<long> throughputLines(const std::string &trace)
{
    std::vector<long> values;
    const std::string key = "throughput : ";
    // The search resumes one byte after each match. strtol reads the digits after the key and
    // gives 0 if there are none.
    for (size_t at = trace.find(key); at != std::string::npos; at = trace.find(key, at + 1))
    {
        values.push_back(std::strtol(trace.c_str() + at + key.size(), nullptr, 10));
    }
    return values;
}

LinkParams linkParams(const std::string &logPath)
{
    LinkParams p;
    std::vector<testsupport::SnoopRecord> recs;
    // An unreadable log leaves the defaults: interval 0, 27 octets and MTU 23.
    if (!testsupport::readSnoop(logPath, recs))
    {
        return p;
    }
    for (const testsupport::SnoopRecord &r : recs)
    {
        const Bytes &b = r.bytes;
        // LE Meta events: Connection Complete (1), Update Complete (3), Data
        // Length Change (7).
        if (r.type == 0x04 && b.size() >= 3 && b[0] == 0x3E)
        {
            // The bytes are event code 0x3E, parameter length, then subevent at b[2]. In
            // Connection Complete, status is b[3], then handle, role, peer address type and the
            // 6-byte address, so the interval sits at b[14]. Update Complete puts it at b[6] after
            // status and handle. Data Length Change has no status byte, and maxTxOctets follows
            // its handle at b[5].
            if (b[2] == 0x01 && b.size() >= 3 + 13 && b[3] == 0)
            {
                p.interval = get16(b, 3 + 11);
            }
            else if (b[2] == 0x03 && b.size() >= 3 + 9 && b[3] == 0)
            {
                p.interval = get16(b, 3 + 3);
            }
            else if (b[2] == 0x07 && b.size() >= 3 + 10)
            {
                p.maxTxOctets = get16(b, 3 + 2);
            }
        }
    }
    for (const AttPdu &a : attPdus(logPath))
    {
        // Exchange MTU response: the server's MTU; the agreed MTU is the
        // smaller of the two.
        if (a.pdu.size() == 3 && (a.pdu[0] == 0x02 || a.pdu[0] == 0x03))
        {
            // Requests (0x02) and responses (0x03) are both taken. A stored 23 counts as "none
            // yet", so the first value replaces it; for example, 247 then 65 gives min(247, 65) =
            // 65.
            p.mtu = std::min<uint16_t>(p.mtu == 23 ? 0xFFFF : p.mtu, get16(a.pdu, 1));
        }
    }
    return p;
}

} // namespace xfere2e
