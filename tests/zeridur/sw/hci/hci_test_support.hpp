// Test support of the HCI layer: a scripted test driver standing in for the
// controller (it records every packet the host writes and, in auto mode,
// answers commands the way a controller would), test doubles of the radio
// reboot calls, logs of everything the layer hands up to the host, and
// helpers that build controller packets byte by byte.
//
// The scheduler runs for real: packets the driver feeds go through the H4
// receiver to the HCI handler when the test dispatches.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "hci_api.h"
#include "hci_core.h"
#include "hci_drv.h"
#include "hci_evt.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "test_bytes.hpp"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace hcitest
{

using Bytes = std::vector<uint8_t>;

// ---- Packet builders (controller to host, with the H4 indicator) ----

Bytes evt(uint8_t code, const Bytes &params);
Bytes cmdCmpl(uint16_t opcode, const Bytes &ret, uint8_t numPkts = 1);
Bytes cmdStatus(uint8_t status, uint16_t opcode, uint8_t numPkts = 1);
Bytes leMeta(uint8_t subevent, const Bytes &params);
Bytes acl(uint16_t handleField, const Bytes &data);
Bytes numCmplPkts(std::initializer_list<std::pair<uint16_t, uint16_t>> entries);
// LE Connection Complete, status 0 unless given.
Bytes leConnCmpl(uint16_t handle, uint8_t status = 0);
Bytes disconnectCmpl(uint16_t handle, uint8_t status = 0, uint8_t reason = 0x13);
using testsupport::cat;
using testsupport::le16;

// ---- What the host wrote ----

struct Written
{
    uint8_t type;
    Bytes bytes; // header and payload, without the indicator
    uint16_t opcode() const { return testsupport::get16(bytes, 0); }
};

// LE Encrypt as a controller does it (OpenSSL's AES-128): key and
// plaintext as the command carries them, the ciphertext as its completion
// does (least significant byte first).
Bytes leEncrypt(const Bytes &key, const Bytes &plaintext);
// What auto mode answers to a command the host wrote (its Command Complete
// or Command Status, with the H4 indicator); empty for other packets.
Bytes answerTo(const Written &command);

// ---- What came up ----

enum class Dest
{
    Evt,
    Sec
};

struct Record
{
    Dest dest;
    hciEvt_t evt; // the record's bytes (its table size), rest zero
    Bytes data;   // what pData pointed at, for reports
};

// ---- Scripted controller ----

struct ControllerScript
{
    uint8_t bdAddr[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    uint16_t aclBufSize = 27;
    uint8_t aclBufCount = 8;
    uint8_t leStates[8] = {0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0};
    uint8_t whiteListSize = 12;
    uint16_t leFeatures = 0x0065; // encryption, LE ping, data length, privacy
    uint8_t resListSize = 4;
    uint16_t maxTxOctets = 251;
    uint16_t maxTxTime = 2120;
    uint16_t maxRxOctets = 251;
    uint16_t maxRxTime = 2120;
};

struct Driver
{
    // Answer every command at once (Command Complete fed back through H4).
    bool autoAnswer = false;
    // Commands not answered in auto mode (a controller that went silent).
    std::vector<uint16_t> silentOpcodes;
    bool silent = false;
    // Bytes per hciTrSerialRxIncoming() call when feeding.
    uint16_t chunk = 0xFFFF;
    // The on-chip driver queues the BD-address command when it writes HCI
    // Reset.
    bool queueBdAddrOnReset = false;
    // Result of hciDrvWrite(): the length, unless this is set.
    bool refuseWrites = false;

    ControllerScript script;
    uint8_t randCounter = 0;

    std::vector<Written> writes;
    std::vector<std::string> calls; // radio and device manager calls, in order
    std::vector<Record> records;
    std::vector<Bytes> aclRx;
    std::vector<std::pair<uint16_t, bool>> flow;
    unsigned bdAddrHookCalls = 0;
};

extern Driver drv;

// Fresh scheduler, pools, HCI layer and test driver; the HCI handler is
// registered (id 0) and the test's callbacks are installed.
void setUp();
// Scheduler and pools back to zero; everything the layer held is gone.
void tearDown();

// The image pool table (2928 bytes) or a larger one for traffic tests.
void useStandardPools();
void useLargePools();

// Feeds controller bytes through the H4 receiver the way a driver does
// (re-offering what was not consumed) and runs the scheduler.
void feed(const Bytes &bytes);
// Only the H4 receiver, no dispatch; returns bytes consumed.
uint16_t feedRaw(const Bytes &bytes);
void dispatch();
// Advances scheduler time and runs what is due.
void advanceMs(uint32_t ms);

// Opcodes of the commands written, in order.
std::vector<uint16_t> writtenOpcodes();
// Commands written since index `from`.
std::vector<uint16_t> writtenOpcodesFrom(size_t from);
// ACL packets written, in order.
std::vector<Written> writtenAcl();

// Free buffers of the whole pool table (every buffer, every pool).
unsigned freeBuffers();
unsigned totalBuffers();
// Frees what the layer legitimately holds (queues, a packet being framed,
// fragment and reassembly buffers, pending security requests) and returns
// how many buffers are still missing: leaks count positive, double frees
// negative.
int unaccountedBuffers();

// Runs the whole reset sequence against the scripted controller.
void resetController();
// Reset with the script, then a connection on handle.
void resetAndConnect(uint16_t handle);

// Records of one callback event code.
std::vector<Record> recordsOf(uint8_t code);

// Every test starts on a fresh layer and ends by checking that each pool
// buffer came back exactly once.
class HciTest : public ::testing::Test
{
  protected:
    void SetUp() override { setUp(); }
    void TearDown() override
    {
        EXPECT_EQ(0, unaccountedBuffers()) << "buffers leaked (positive) or freed twice (negative)";
        tearDown();
    }
};

} // namespace hcitest
