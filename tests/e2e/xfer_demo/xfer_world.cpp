#include "xfer_world.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "reference_crc32.hpp"
#include "sim/radio/lockstep.hpp"
#include "spawned_program.hpp"

namespace xfere2e
{

using testsupport::exitedCleanly;
using testsupport::spawnToFiles;

namespace
{

uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

const char *const kFiles[] = {"client.txt", "client.err",     "server.txt",    "server.err",
                              "uart.txt",   "client.btsnoop", "server.btsnoop"};

} // namespace

World runWorld(const WorldConfig &cfg)
{
    World w;
    w.dir = "/tmp/" + cfg.name + "-" + std::to_string(::getpid());
    ::mkdir(w.dir.c_str(), 0700);
    const std::string socket = w.dir + "/medium.sock";
    const std::string time = "--time=" + std::to_string(cfg.seconds) + "s";
    w.clientLog = w.dir + "/client.btsnoop";
    w.serverLog = w.dir + "/server.btsnoop";

    // This process is the medium: it listens before the images start.
    sim::radio::MediumServer medium(socket, 2);
    if (!medium.error().empty())
    {
        w.error = medium.error();
        return w;
    }
    medium.medium().setLossRate(cfg.loss);
    std::vector<std::string> serverArgs = {"--medium=" + socket, "--rank=0", time,
                                           "--hci-log=" + w.serverLog};
    if (!cfg.serverScenario.empty())
    {
        serverArgs.push_back("--scenario=" + cfg.serverScenario);
    }
    std::vector<std::string> clientArgs = {"--medium=" + socket, "--rank=1", time,
                                           "--hci-log=" + w.clientLog,
                                           "--uart-log=" + w.dir + "/uart.txt"};
    if (!cfg.clientScenario.empty())
    {
        clientArgs.push_back("--scenario=" + cfg.clientScenario);
    }
    const std::string serverProgram =
        cfg.serverProgram.empty() ? XFER_SERVER_DEMO : cfg.serverProgram;
    const std::string clientProgram =
        cfg.clientProgram.empty() ? XFER_CLIENT_DEMO : cfg.clientProgram;
    const pid_t server =
        spawnToFiles(serverProgram, serverArgs, w.dir + "/server.txt", w.dir + "/server.err");
    const pid_t client =
        spawnToFiles(clientProgram, clientArgs, w.dir + "/client.txt", w.dir + "/client.err");
    const bool mediumOk = server > 0 && client > 0 && medium.run();
    const bool serverOk = exitedCleanly(server);
    const bool clientOk = exitedCleanly(client);
    w.ok = serverOk && clientOk && mediumOk;
    w.clientTrace = testsupport::readWholeFile(w.dir + "/client.txt");
    w.clientNotes = testsupport::readWholeFile(w.dir + "/client.err");
    w.serverTrace = testsupport::readWholeFile(w.dir + "/server.txt");
    w.serverNotes = testsupport::readWholeFile(w.dir + "/server.err");
    w.uart = testsupport::readWholeFile(w.dir + "/uart.txt");
    if (!w.ok)
    {
        w.error = "exits: server " + std::to_string(serverOk) + ", client " +
                  std::to_string(clientOk) + ", medium " + std::to_string(mediumOk) +
                  "; medium: " + medium.error();
    }
    return w;
}

void removeWorld(const World &w)
{
    for (const char *f : kFiles)
    {
        std::remove((w.dir + "/" + f).c_str());
    }
    std::remove((w.dir + "/medium.sock").c_str());
    ::rmdir(w.dir.c_str());
}

std::vector<AttPdu> attPdus(const std::string &logPath)
{
    std::vector<testsupport::SnoopRecord> recs;
    std::vector<AttPdu> out;
    if (!testsupport::readSnoop(logPath, recs))
    {
        return out;
    }
    // L2CAP frames in progress, by direction and connection handle.
    std::map<std::pair<bool, uint16_t>, Bytes> partial;
    for (const testsupport::SnoopRecord &r : recs)
    {
        const Bytes &b = r.bytes;
        if (r.type != 0x02 || b.size() < 4)
        {
            continue;
        }
        const bool fromHost = (r.flags & 1) == 0;
        const uint16_t handle = le16(b.data()) & 0x0FFF;
        const bool start = (b[1] & 0x30) != 0x10;
        Bytes &frame = partial[{fromHost, handle}];
        if (start)
        {
            frame.clear();
        }
        frame.insert(frame.end(), b.begin() + 4, b.end());
        if (frame.size() < 4 || frame.size() < 4u + le16(frame.data()))
        {
            continue;
        }
        const uint16_t len = le16(frame.data());
        if (le16(frame.data() + 2) == 0x0004) // the ATT channel
        {
            out.push_back({fromHost, Bytes(frame.begin() + 4, frame.begin() + 4 + len), r.timeUs});
        }
        frame.clear();
    }
    return out;
}

bool isAtt(const AttPdu &p, uint8_t opcode, uint16_t handle, const Bytes &value)
{
    Bytes expected = {opcode, uint8_t(handle), uint8_t(handle >> 8)};
    expected.insert(expected.end(), value.begin(), value.end());
    return p.pdu == expected;
}

std::vector<MvdtpPacket> mvdtpReceived(const std::vector<AttPdu> &pdus, uint8_t dataOpcode,
                                       uint16_t dataHandle, uint8_t ackOpcode, uint16_t ackHandle)
{
    std::vector<MvdtpPacket> out;
    Bytes body;
    uint16_t length = 0;
    uint16_t header = 0;
    uint64_t firstUs = 0;
    bool inProgress = false;
    for (const AttPdu &p : pdus)
    {
        if (p.fromHost || p.pdu.size() < 3)
        {
            continue;
        }
        const uint16_t handle = le16(p.pdu.data() + 1);
        const Bytes value(p.pdu.begin() + 3, p.pdu.end());
        if (p.pdu[0] == ackOpcode && handle == ackHandle)
        {
            // A resend request: the sender starts its packet again.
            if (value.size() >= 5 && (le16(value.data() + 2) >> 12) == 3 && value[4] == 0)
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
        if (!inProgress)
        {
            if (value.size() < 4)
            {
                continue;
            }
            length = le16(value.data());
            header = le16(value.data() + 2);
            body.clear();
            inProgress = true;
            firstUs = p.timeUs;
            at = 4;
        }
        body.insert(body.end(), value.begin() + static_cast<long>(at), value.end());
        if (length < 4 || body.size() < length)
        {
            inProgress = length >= 4;
            continue;
        }
        MvdtpPacket m;
        m.type = static_cast<uint8_t>(header >> 12);
        m.sn = static_cast<uint8_t>((header >> 8) & 0x0F);
        m.payload.assign(body.begin(), body.begin() + (length - 4));
        const uint32_t crc = uint32_t(body[length - 4]) | (uint32_t(body[length - 3]) << 8) |
                             (uint32_t(body[length - 2]) << 16) |
                             (uint32_t(body[length - 1]) << 24);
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
        if (p.fromHost && p.pdu.size() >= 3 + 5 && p.pdu[0] == ackOpcode &&
            le16(p.pdu.data() + 1) == ackHandle && (le16(p.pdu.data() + 5) >> 12) == 2)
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
            if (b[2] == 0x01 && b.size() >= 3 + 13 && b[3] == 0)
            {
                p.interval = le16(b.data() + 3 + 11);
            }
            else if (b[2] == 0x03 && b.size() >= 3 + 9 && b[3] == 0)
            {
                p.interval = le16(b.data() + 3 + 3);
            }
            else if (b[2] == 0x07 && b.size() >= 3 + 10)
            {
                p.maxTxOctets = le16(b.data() + 3 + 2);
            }
        }
    }
    for (const AttPdu &a : attPdus(logPath))
    {
        // Exchange MTU response: the server's MTU; the agreed MTU is the
        // smaller of the two.
        if (a.pdu.size() == 3 && (a.pdu[0] == 0x02 || a.pdu[0] == 0x03))
        {
            p.mtu = std::min<uint16_t>(p.mtu == 23 ? 0xFFFF : p.mtu, le16(a.pdu.data() + 1));
        }
    }
    return p;
}

} // namespace xfere2e
