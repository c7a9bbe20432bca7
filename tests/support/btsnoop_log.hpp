// Reading back the btsnoop HCI logs the virtual boards write, and decoding
// them with btmon, for the tests that check a log end to end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{

struct SnoopRecord
{
    uint32_t flags;             // bit 0: towards the host
    uint8_t type;               // H4 packet indicator
    std::vector<uint8_t> bytes; // the packet, without the indicator
    uint64_t timeUs = 0;        // the record's timestamp (differences are virtual time)
};

// The records of a btsnoop log (H4 datalink); false when the file is not one
// or is cut short.
bool readSnoop(const std::string &path, std::vector<SnoopRecord> &out);

// A command (H4 indicator 1, opcode and length present) with this opcode.
bool isCommand(const SnoopRecord &r, uint16_t opcode);

// One report of an LE Advertising Report event a controller sent its host.
struct SnoopAdvReport
{
    uint64_t timeUs;
    uint8_t eventType; // 0 ADV_IND .. 4 SCAN_RSP
    uint8_t addressType;
    std::vector<uint8_t> address; // least significant byte first
    std::vector<uint8_t> data;
    int8_t rssi;
};

// The reports of every LE Advertising Report event in `records`, in order
// (an event cut short gives the reports it holds whole).
std::vector<SnoopAdvReport> advertisingReports(const std::vector<SnoopRecord> &records);

// btmon's text for a log; `found` is false (and the text empty) when btmon
// (Debian package bluez) is not installed. btmon runs with the adapter shim
// preloaded (btmon_adapter_shim.c); when it dies of a signal the text ends
// with "btmon: killed by signal N", which btmonBrokenPackets reports.
std::string btmonDecode(const std::string &path, bool &found);

// The markers of packets btmon could not decode that occur in `text`.
std::vector<std::string> btmonBrokenPackets(const std::string &text);

} // namespace testsupport
