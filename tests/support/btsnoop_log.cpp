/*
 * Parses btsnoop HCI logs into records, pulls the contents of LE Advertising Report events out of
 * those records, and runs btmon on a log to get its text decode and then scans that text for signs
 * of packets btmon could not decode. readSnoop produces the SnoopRecord list that isCommand and
 * advertisingReports work on. btmonDecode and btmonBrokenPackets work from the file path and
 * btmon's text instead, so the two paths share only the log file itself.
 */
#include "btsnoop_log.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "test_bytes.hpp"

namespace testsupport
{

bool readSnoop(const std::string &path, std::vector<SnoopRecord> &out)
{
    // Read at once: tests read a growing log again at every step of a run.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    // Opened at its end (ios::ate), tellg gives the file's size; a file that cannot be opened
    // gives -1, and the read is refused.
    const std::streamoff size = f ? static_cast<std::streamoff>(f.tellg()) : -1;
    if (size < 0)
    {
        return false;
    }
    std::vector<uint8_t> b(static_cast<std::size_t>(size));
    f.seekg(0);
    f.read(reinterpret_cast<char *>(b.data()), static_cast<std::streamsize>(b.size()));
    // gcount trims the buffer when fewer bytes arrive than tellg promised, so a log that shrank
    // between the two calls is parsed only as far as it was read.
    b.resize(static_cast<std::size_t>(f.gcount()));
    // The 16-byte file header is the 8-byte magic followed, at offset 12, by the big-endian
    // datalink type, which must be 1002 (H4); bytes 8 to 11 are not checked.
    if (b.size() < 16 || std::memcmp(b.data(), "btsnoop\0", 8) != 0 || getBe32(b, 12) != 1002)
    {
        return false;
    }
    std::size_t o = 16;
    while (o < b.size())
    {
        // Each record has a 24-byte header: the included length at offset 4, flags at 8, and a
        // 64-bit timestamp split into high and low words at 16 and 20, all big-endian. Records
        // pushed before a record that is cut short stay in `out` even though false is returned.
        if (b.size() - o < 24)
        {
            return false;
        }
        const uint32_t len = getBe32(b, o + 4);
        // A zero length would leave no H4 indicator byte. The subtraction cannot wrap because at
        // least 24 bytes are known to remain. For example, len 4 at o 16 needs a 44-byte file,
        // gives type b[40] and bytes b[41..43], and moves o to 44.
        if (len == 0 || b.size() - o - 24 < len)
        {
            return false;
        }
        const uint64_t time = (uint64_t{getBe32(b, o + 16)} << 32) | getBe32(b, o + 20);
        out.push_back({getBe32(b, o + 8), b[o + 24],
                       std::vector<uint8_t>(b.begin() + static_cast<long>(o + 25),
                                            b.begin() + static_cast<long>(o + 24 + len)),
                       time});
        o += 24 + len;
    }
    return true;
}

bool isCommand(const SnoopRecord &r, uint16_t opcode)
{
    // Three bytes cover the two opcode bytes and the parameter-length byte; 0x01 is the H4 command
    // indicator.
    return r.type == 0x01 && r.bytes.size() >= 3 && get16(r.bytes, 0) == opcode;
}

std::string btmonDecode(const std::string &path, bool &found)
{
    found = ::access("/usr/bin/btmon", X_OK) == 0;
    std::string out;
    if (!found)
    {
        return out;
    }
    // btmon asks for the local adapter before it registers a connection;
    // the shim answers where there is no adapter (btmon_adapter_shim.c).
    std::string preload;
    // Without a readable shim, btmon still runs, unpatched, and may die where the host has no
    // adapter; that death then shows up as the signal marker.
    if (::access(BTMON_ADAPTER_SHIM, R_OK) == 0)
    {
        preload = std::string("LD_PRELOAD='") + BTMON_ADAPTER_SHIM + "' ";
    }
    // stderr is merged into the text so that btmon's own error messages reach btmonBrokenPackets.
    FILE *p = ::popen((preload + "/usr/bin/btmon -r '" + path + "' 2>&1").c_str(), "r");
    if (p == nullptr)
    {
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    {
        out.append(buf, n);
    }
    const int status = ::pclose(p);
    // A crash is not a clean decode: say so where the broken packets are
    // looked for.
    if (status != -1 && WIFSIGNALED(status))
    {
        out += "\nbtmon: killed by signal " + std::to_string(WTERMSIG(status)) + "\n";
    }
    return out;
}

std::vector<std::string> btmonBrokenPackets(const std::string &text)
{
    // What btmon prints for a packet it cannot take apart.
    static const char *const kMarkers[] = {"roken",
                                           "too short",
                                           "short packet",
                                           "alformed",
                                           "invalid packet size",
                                           "Invalid packet",
                                           "Unknown packet type",
                                           "killed by signal"};
    std::vector<std::string> seen;
    // Each marker is reported once, in table order, however often it occurs. Markers drop their
    // first letter, so "roken" matches both Broken and broken, and "alformed" matches both
    // Malformed and malformed.
    for (const char *m : kMarkers)
    {
        if (text.find(m) != std::string::npos)
        {
            seen.emplace_back(m);
        }
    }
    return seen;
}

std::vector<SnoopAdvReport> advertisingReports(const std::vector<SnoopRecord> &records)
{
    std::vector<SnoopAdvReport> out;
    for (const SnoopRecord &r : records)
    {
        // LE Meta (3E), length, Advertising Report (02), count; then each
        // report: event type, address type, address, data length, data, RSSI.
        const std::vector<uint8_t> &b = r.bytes;
        // Only H4 events (0x04) that are LE Meta events with subevent 0x02 are kept; b[3] is the
        // report count. The event's length byte b[1] is never compared with the record's size.
        if (r.type != 0x04 || b.size() < 4 || b[0] != 0x3E || b[2] != 0x02)
        {
            continue;
        }
        size_t at = 4;
        // The loop ends at the stated count, or sooner once a report's nine fixed bytes (types,
        // address, data length) no longer fit.
        for (uint8_t i = 0; i < b[3] && at + 9 <= b.size(); i++)
        {
            const size_t len = b[at + 8];
            // The data and the trailing RSSI byte must also fit. For example, one report with 3
            // data bytes starts at 4, needs a 17-byte event, and the next report would start at
            // 17.
            if (at + 9 + len + 1 > b.size())
            {
                break;
            }
            const auto p = b.begin() + static_cast<long>(at);
            out.push_back({r.timeUs,
                           b[at],
                           b[at + 1],
                           {p + 2, p + 8},
                           {p + 9, p + 9 + static_cast<long>(len)},
                           static_cast<int8_t>(b[at + 9 + len])});
            at += 9 + len + 1;
        }
    }
    return out;
}

} // namespace testsupport
