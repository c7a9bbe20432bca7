// The MVDTP server and client profiles over stand-ins for what they call of
// the stack and the framework: notifications and write commands are logged
// and their completion events (ATTS_HANDLE_VALUE_CNF, ATTC_WRITE_CMD_RSP)
// queued with a status the test chooses; the ATT MTU per link and the
// framework's open connection are settable; discovery requests are logged.
// The scheduler, its timers and the packet layer are the real ones, in
// virtual time: the profiles' ACK timers expire through the scheduler into
// the handler of each profile, which passes the message to its profile.
//
// The stand-ins are defined in the test program, so no module of the stack
// or the framework is linked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "att_api.h"
#include "mvdtp_common.h"

namespace mvdtprig
{

using Bytes = std::vector<uint8_t>;

// One notification or write command the profiles sent.
struct Sent
{
    dmConnId_t connId;
    uint16_t handle;
    Bytes value;
};

struct DiscCall
{
    dmConnId_t connId;
    Bytes uuid;
    std::vector<std::pair<Bytes, uint8_t>> chars; // UUID and settings
    uint16_t *pHdlList;
};

// What the stand-ins were asked and answer.
struct World
{
    std::vector<Sent> notified; // AttsHandleValueNtf
    std::vector<Sent> written;  // AttcWriteCmd
    std::vector<DiscCall> disc; // AppDiscFindService
    std::map<dmConnId_t, uint16_t> mtu;
    dmConnId_t openConn = 1;     // AppConnIsOpen
    uint8_t ntfStatus = 0;       // status of the next confirmations
    uint8_t writeStatus = 0;     // status of the next write command events
    std::deque<attEvt_t> events; // completions waiting for delivery
};

World &world();

// What each profile's application saw.
struct App
{
    std::vector<Bytes> received;         // recvCback
    std::vector<eMvdtpStatus_t> results; // transCback
};
App &serverApp();
App &clientApp();

// Trace output since the rig started.
std::string &traces();
std::vector<std::string> traceLines();

// The profiles' scheduler handlers.
wsfHandlerId_t serverHandler();
wsfHandlerId_t clientHandler();

// Virtual ms since the rig started.
uint32_t nowMs();

// Delivers the queued completion events in order (each to its profile)
// until none is left; returns how many.
unsigned completeAll();
// Delivers only the oldest completion; false when none.
bool completeOne();
// Moves virtual time by ms, running the timers that expire (each expiry at
// its own time, completions delivered after it).
void advanceMs(uint32_t ms);

// Events into the profiles as the application's handler would pass them.
void serverMsg(uint8_t event, uint16_t param = 1, uint8_t status = 0);
void clientMsg(uint8_t event, uint16_t param = 1, uint8_t status = 0);
// A value written by the peer to the server (its write callback).
void peerWrites(uint16_t handle, const Bytes &value, dmConnId_t connId = 1);
// A notification from the peer to the client.
void peerNotifies(uint16_t handle, const Bytes &value, dmConnId_t connId = 1);

// Wire bytes of a packet (reference framing, independent of MvdtpBuildPkt).
Bytes frame(uint8_t type, uint8_t sn, const Bytes &payload, bool encrypted = false,
            bool enableAck = false);
Bytes ackFrame(uint8_t status);
// An ACK as this system's receiver sends it (MVDTP_HDR_ACK_SN set, naming
// serial number sn).
Bytes checkedAck(uint8_t status, uint8_t sn = 0);
// n bytes of a pattern that differs with seed.
Bytes pattern(size_t n, uint8_t seed = 1);
Bytes resendFrame(uint8_t sn);

// A fresh scheduler, stand-ins and both profiles initialised (not started).
class MvdtpProfileTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace mvdtprig
