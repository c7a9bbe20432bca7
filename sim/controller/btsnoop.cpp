// btsnoop writer; see btsnoop.hpp.
#include "sim/controller/btsnoop.hpp"

#include <vector>

namespace sim::controller
{

namespace
{
// Microseconds from year 0 to 1970-01-01, as the format counts them, plus
// 2000-01-01 as the calendar base of virtual time zero.
constexpr uint64_t kEpochDeltaUs = 0x00dcddb30f2f8000ull;
// Virtual time zero is written as this timestamp. record adds the event time to it, converted from
// nanoseconds to whole microseconds.
constexpr uint64_t kBaseUs = kEpochDeltaUs + 946684800ull * 1000000ull;
constexpr uint32_t kDatalinkH4 = 1002;

// Appends v with its most significant octet first, which is how every btsnoop header and record
// field is written. be64 does the same for eight octets.
void be32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void be64(std::vector<uint8_t> &b, uint64_t v)
{
    for (int i = 7; i >= 0; i--)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
} // namespace

bool BtsnoopWriter::open(const std::string &path)
{
    // Any file already open is closed first, so one writer can be opened again. The new file is
    // truncated and starts with a 16-octet header.
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return false;
    // The header is the seven letters with a terminating zero, then version 1, then the datalink
    // type. openToContinue builds the same 16 octets to compare against.
    std::vector<uint8_t> hdr = {'b', 't', 's', 'n', 'o', 'o', 'p', 0};
    be32(hdr, 1);
    be32(hdr, kDatalinkH4);
    std::fwrite(hdr.data(), 1, hdr.size(), file_);
    return true;
}

// The existing file is appended to only when its first 16 octets equal that header exactly. A
// missing file, a shorter file or a different header goes through open, which truncates and
// restarts the file.
bool BtsnoopWriter::openToContinue(const std::string &path)
{
    close();
    std::vector<uint8_t> expected = {'b', 't', 's', 'n', 'o', 'o', 'p', 0};
    be32(expected, 1);
    be32(expected, kDatalinkH4);
    std::vector<uint8_t> hdr(expected.size());
    bool ours = false;
    if (std::FILE *in = std::fopen(path.c_str(), "rb"))
    {
        ours = std::fread(hdr.data(), 1, hdr.size(), in) == hdr.size() && hdr == expected;
        std::fclose(in);
    }
    if (!ours)
    {
        return open(path);
    }
    file_ = std::fopen(path.c_str(), "ab");
    return file_ != nullptr;
}

void BtsnoopWriter::close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void BtsnoopWriter::record(Time t, uint8_t h4Type, bool fromController, const uint8_t *data,
                           std::size_t len)
{
    if (!file_)
        return;
    std::vector<uint8_t> rec;
    // The length counts the H4 type octet plus the payload, so a 4-octet payload gives 5. It is
    // written twice, as original and as included length, because nothing is cut.
    uint32_t total = static_cast<uint32_t>(len + 1);
    be32(rec, total);
    be32(rec, total);
    // Bit 0: received (controller to host); bit 1: command or event.
    uint32_t flags = (fromController ? 1u : 0u) | ((h4Type == 1 || h4Type == 4) ? 2u : 0u);
    be32(rec, flags);
    // Cumulative drops are always written as zero.
    be32(rec, 0);
    be64(rec, kBaseUs + t / kNsPerUs);
    rec.push_back(h4Type);
    rec.insert(rec.end(), data, data + len);
    std::fwrite(rec.data(), 1, rec.size(), file_);
    // The stream is flushed after every record, so the file holds every record written so far even
    // if the process stops.
    std::fflush(file_);
    records_++;
}

} // namespace sim::controller
