// The phone's update client; see mvota_client.hpp.
#include "sim/peers/mvota_client.hpp"

#include <algorithm>
#include <cstdio>

#include "sim/controller/hci.hpp"

namespace sim::peers
{

namespace
{

using controller::le32;

// Formats bytes as two uppercase hex digits each, separated by single spaces, for log lines:
// {0x01, 0xAB} gives "01 AB". The four-byte buffer holds the optional space, two digits and the
// terminating NUL.
std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string out;
    for (uint8_t b : bytes)
    {
        char t[4];
        std::snprintf(t, sizeof(t), "%s%02X", out.empty() ? "" : " ", b);
        out += t;
    }
    return out;
}

// Label for a command byte in log and failure lines; any byte that is not one of the four commands
// shows as "?".
const char *commandName(uint8_t c)
{
    switch (c)
    {
        case MvotaClient::kHeader:
            return "HEADER";
        case MvotaClient::kData:
            return "DATA";
        case MvotaClient::kVerify:
            return "VERIFY";
        case MvotaClient::kReset:
            return "RESET";
        default:
            return "?";
    }
}

// The header's fwLength word.
constexpr size_t kFwLengthAt = 8;

} // namespace

// The common reflected CRC-32: start at all ones, shift out one bit at a time with the polynomial
// 0xEDB88320, invert at the end. An empty input gives 0.
uint32_t MvotaClient::crc32(const uint8_t *p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++)
    {
        crc ^= p[i];
        for (int bit = 0; bit < 8; bit++)
        {
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
        }
    }
    return ~crc;
}

// Packet layout: a two-byte little-endian length, the command byte, the payload, then the CRC-32
// of the payload alone, little-endian. The length counts payload plus CRC but not its own two
// bytes or the command, so the packet is length + 3 bytes: a 512-byte payload gives length 516 (04
// 02) and a 519-byte packet.
std::vector<uint8_t> MvotaClient::frame(uint8_t command, const std::vector<uint8_t> &payload)
{
    const size_t length = payload.size() + 4;
    std::vector<uint8_t> p = {uint8_t(length), uint8_t(length >> 8), command};
    p.insert(p.end(), payload.begin(), payload.end());
    const uint32_t crc = crc32(payload.data(), payload.size());
    for (int i = 0; i < 4; i++)
    {
        p.push_back(uint8_t(crc >> (8 * i)));
    }
    return p;
}

// A file passes only if it holds at least one byte after the header and the little-endian word at
// byte 8 of the header equals that remainder: a 48-byte header followed by 1000 bytes must carry
// 1000 there.
bool MvotaClient::validFile(const std::vector<uint8_t> &file, std::string &why)
{
    if (file.size() <= kHeaderBytes)
    {
        why = "an update file is a 48-byte header and the stored data";
        return false;
    }
    const uint32_t stored = le32(file.data() + kFwLengthAt);
    if (stored != file.size() - kHeaderBytes)
    {
        why = "the header says " + std::to_string(stored) + " stored bytes, the file has " +
              std::to_string(file.size() - kHeaderBytes);
        return false;
    }
    return true;
}

// An invalid file ends the process; otherwise the header and the stored data are kept apart, since
// they go out in different commands.
MvotaClient::MvotaClient(phone::Phone &phone, std::vector<uint8_t> updateFile, Config config)
    : phone_(phone), config_(config)
{
    std::string why;
    if (!validFile(updateFile, why))
    {
        std::fprintf(stderr, "mvota client: %s\n", why.c_str());
        std::abort();
    }
    header_.assign(updateFile.begin(), updateFile.begin() + kHeaderBytes);
    stored_.assign(updateFile.begin() + kHeaderBytes, updateFile.end());
    // A data size of 0 or above 524 falls back to 512 bytes per DATA packet.
    if (config_.dataBytes == 0 || config_.dataBytes > 524)
    {
        config_.dataBytes = 512;
    }
}

// Log lines are dropped when no onLine callback is set.
void MvotaClient::say(const std::string &line)
{
    if (onLine)
    {
        onLine(line);
    }
}

void MvotaClient::fail(const std::string &why)
{
    state_ = State::Failed;
    say("update failed: " + why);
}

// Counts the replies already received on the tx characteristic before sending, so poll skips older
// values and still sees a reply that arrives straight after the header.
void MvotaClient::start()
{
    repliesSeen_ = phone_.receivedOn(config_.tx).size();
    offset_ = 0;
    state_ = State::WaitHeader;
    say("update of " + std::to_string(stored_.size()) + " stored bytes starts");
    send(kHeader, header_);
}

// Keeps the whole framed packet in packets_, then writes it in pieces of MTU - 3 bytes (the write
// header takes 3); with no link, or an MTU under 23, pieces are 20 bytes. A 519-byte packet at MTU
// 247 goes out as 244, 244 and 31 bytes.
void MvotaClient::send(uint8_t command, const std::vector<uint8_t> &payload)
{
    const std::vector<uint8_t> packet = frame(command, payload);
    packets_.push_back(packet);
    const uint16_t mtu = phone_.link() ? phone_.link()->mtu : 23;
    const size_t chunk = std::max<size_t>(mtu, 23) - 3;
    for (size_t at = 0; at < packet.size(); at += chunk)
    {
        const size_t n = std::min(chunk, packet.size() - at);
        phone_.writeWithoutResponse(
            config_.rx, std::vector<uint8_t>(packet.begin() + at, packet.begin() + at + n));
    }
}

// The next slice starts at offset_, the place the board last named; the final slice may be shorter
// than dataBytes.
void MvotaClient::sendData()
{
    const size_t n = std::min<size_t>(config_.dataBytes, stored_.size() - offset_);
    send(kData, std::vector<uint8_t>(stored_.begin() + offset_, stored_.begin() + offset_ + n));
}

// Takes each reply not yet seen, in arrival order, and stops at the first failure or once the
// client has finished.
void MvotaClient::poll()
{
    const std::vector<phone::ReceivedValue> values = phone_.receivedOn(config_.tx);
    while (!finished() && repliesSeen_ < values.size())
    {
        Reply r;
        r.bytes = values[repliesSeen_++].value;
        // A reply needs at least length, command and status, and its length field plus 3 must
        // equal its size, as in frame: an 8-byte reply carries length 5.
        if (r.bytes.size() < 4 || size_t(r.bytes[0] | r.bytes[1] << 8) + 3 != r.bytes.size())
        {
            replies_.push_back(r);
            fail("a reply of the wrong length: " + hex(r.bytes));
            return;
        }
        r.command = r.bytes[2];
        r.status = r.bytes[3];
        // Only an 8-byte reply carries a little-endian offset after the status byte.
        if (r.bytes.size() == 8)
        {
            r.offset = le32(r.bytes.data() + 4);
        }
        replies_.push_back(r);
        say(std::string("reply to ") + commandName(r.command) + ": " + hex(r.bytes));

        // The state names the command the board should be answering; any other state, WaitReset
        // included, expects RESET.
        const uint8_t expected = state_ == State::WaitHeader   ? kHeader
                                 : state_ == State::WaitData   ? kData
                                 : state_ == State::WaitVerify ? kVerify
                                                               : kReset;
        if (r.command != expected || r.status != 0)
        {
            fail(std::string("the board answered ") + commandName(expected) + " with status " +
                 std::to_string(r.status));
            return;
        }
        if (expected == kHeader || expected == kData)
        {
            // HEADER and DATA replies must name a place no further than the end of the stored
            // data; the board's offset replaces offset_, so the next DATA starts wherever the
            // board asks.
            if (!r.offset || *r.offset > stored_.size())
            {
                fail("the reply names no place in the image");
                return;
            }
            offset_ = *r.offset;
            // Once the board has taken at least stopAfter bytes the update halts without VERIFY,
            // leaving the rest unsent.
            if (config_.stopAfter && offset_ >= *config_.stopAfter)
            {
                state_ = State::Stopped;
                say("update stopped after " + std::to_string(offset_) + " bytes");
                return;
            }
            // When the board has all the stored bytes, VERIFY goes with an empty payload.
            if (offset_ == stored_.size())
            {
                state_ = State::WaitVerify;
                send(kVerify, {});
            }
            else
            {
                state_ = State::WaitData;
                sendData();
            }
        }
        else if (expected == kVerify)
        {
            // Without sendReset a successful VERIFY ends the update.
            if (!config_.sendReset)
            {
                state_ = State::Done;
                say("update verified");
                return;
            }
            state_ = State::WaitReset;
            send(kReset, {});
        }
        else
        {
            // The RESET reply finishes the update.
            state_ = State::Done;
            say("update done, the board resets");
        }
    }
}

} // namespace sim::peers
