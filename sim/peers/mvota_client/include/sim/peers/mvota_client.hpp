// The phone as update client of the images linked above the multiboot
// bootloader: it sends an update file (tools/ota/ota_pack.py: the 48-byte
// update header, then the stored data) to the board's MVOTA service, one
// command at a time, each answered by a notification on Tx.
//
// The framing and the CRC are this client's own, written from the protocol
// and not from the firmware: a packet is the length (payload + 4, LE16), the
// command, the payload and the standard CRC-32 of the payload (reflected,
// polynomial 0x04C11DB7, from 0xFFFFFFFF, final XOR; LE32), cut into Write
// Commands of the link's MTU - 3 bytes. A reply is the length (1 + data,
// LE16), the command, the status and, for header and data, the image bytes
// the board took so far (LE32).
//
// The order: FW_HEADER (the reply says where to go on: 0 for a new update,
// the bytes already taken when the board resumes one), FW_DATA packets of
// up to 512 bytes from there, FW_VERIFY, FW_RESET. Any status but success
// ends the update as failed. The client needs the phone connected, the
// board's Tx notifications on and the link encrypted.
//
//     MvotaClient client(phone, file);
//     client.start();
//     phone.runUntil([&] { client.poll(); return client.finished(); }, 60 * kNsPerSec);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/peers/phone/phone.hpp"

namespace sim::peers
{

class MvotaClient
{
  public:
    static constexpr uint16_t kRxHandle = 0x0302;
    static constexpr uint16_t kTxHandle = 0x0304;
    static constexpr size_t kHeaderBytes = 48;

    enum Command : uint8_t
    {
        kHeader = 1,
        kData = 2,
        kVerify = 3,
        kReset = 4,
    };

    enum class State
    {
        Idle,
        WaitHeader,
        WaitData,
        WaitVerify,
        WaitReset,
        Done,    // RESET answered with success
        Failed,  // a reply other than success, or one that makes no sense
        Stopped, // stopped on purpose (stopAfter)
    };

    struct Config
    {
        uint16_t rx = kRxHandle;
        uint16_t tx = kTxHandle;
        uint16_t dataBytes = 512; // image bytes per FW_DATA packet
        // Stop (state Stopped) once the board has taken at least this many
        // bytes, as a phone that loses the board in the middle would.
        std::optional<uint32_t> stopAfter;
        bool sendReset = true; // after a passed VERIFY
    };

    struct Reply
    {
        std::vector<uint8_t> bytes;
        uint8_t command = 0;
        uint8_t status = 0xFF;
        std::optional<uint32_t> offset;
    };

    MvotaClient(phone::Phone &phone, std::vector<uint8_t> updateFile, Config config);
    MvotaClient(phone::Phone &phone, std::vector<uint8_t> updateFile)
        : MvotaClient(phone, std::move(updateFile), Config{})
    {
    }

    // A file that is not at least a header and one stored byte, or whose
    // header's length disagrees with it, makes no client: check first.
    static bool validFile(const std::vector<uint8_t> &file, std::string &why);

    // Sends the header.
    void start();
    // Takes the replies that arrived and sends what follows; call often.
    void poll();

    State state() const { return state_; }
    bool finished() const
    {
        return state_ == State::Done || state_ == State::Failed || state_ == State::Stopped;
    }
    const std::vector<Reply> &replies() const { return replies_; }
    // Every packet as sent (before it is cut into writes).
    const std::vector<std::vector<uint8_t>> &packets() const { return packets_; }
    uint32_t offset() const { return offset_; }

    // The packet of a command as this client frames it.
    static std::vector<uint8_t> frame(uint8_t command, const std::vector<uint8_t> &payload);
    // The standard CRC-32 (as zlib's crc32).
    static uint32_t crc32(const uint8_t *p, size_t n);
    // What the client did, line by line, as it happens.
    std::function<void(const std::string &)> onLine;

  private:
    void send(uint8_t command, const std::vector<uint8_t> &payload);
    void sendData();
    void fail(const std::string &why);
    void say(const std::string &line);

    phone::Phone &phone_;
    std::vector<uint8_t> header_;
    std::vector<uint8_t> stored_;
    Config config_;
    State state_ = State::Idle;
    size_t repliesSeen_ = 0;
    uint32_t offset_ = 0;
    std::vector<Reply> replies_;
    std::vector<std::vector<uint8_t>> packets_;
};

} // namespace sim::peers
