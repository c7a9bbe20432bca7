#include "voice_test_support.hpp"

#include <cstdio>
#include <cstring>

#include "att_api.h"
#include "firmware_state.hpp"
#include "mv_app_KWD_AMA.h"
#include "mv_bsp.h"
#include "mv_util_stdio.h"
#include "svc_mvvole.h"
#include "vole_api.h"
#include "voles_api.h"

namespace volestest
{

namespace
{

Stack gStack;
std::string gTrace;

void capture(char *pStr)
{
    gTrace += pStr;
}

} // namespace

Stack &stack()
{
    return gStack;
}

void VoiceTest::SetUp()
{
    // The board model is made before powerOn because the LED pads it models are what powerOn's
    // board and application set-up act on and what ledsOn and ledsOff read.
    evb = std::make_unique<sim::boards::Orvane3Evb>(board);
    powerOn();
}

void VoiceTest::powerOn()
{
    // The firmware is reset first and the recorded state cleared next. The trace sink is hooked
    // before the power-on steps below, so their output is captured too.
    testsupport::resetFirmwareState();
    gStack = Stack{};
    taken_ = 0;
    gTrace.clear();
    mv_util_stdio_printf_init(capture);
    // As on the board: its support parks the LED pads undriven, then the
    // application takes them and gives the profile its clip and sink.
    mv_bsp_low_power_init();
    VoleIoInit();
    g_AmaConnId = 1; // the phone turned TX notifications on
}

void VoiceTest::TearDown()
{
    // The sink is unhooked before the reset so nothing the reset prints lands in gTrace after the
    // test.
    mv_util_stdio_printf_init(nullptr);
    testsupport::resetFirmwareState();
    evb.reset();
}

void VoiceTest::phoneWrites(const Bytes &frame)
{
    // A buffer of exactly the frame's size: reading past it is an ASan report.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[frame.size() + (frame.empty() ? 1 : 0)]);
    if (!frame.empty())
    {
        std::memcpy(buf.get(), frame.data(), frame.size());
    }
    EXPECT_EQ(mvvole_write_cback(1, MVVOLE_RX_HDL, 0, 0, static_cast<uint16_t>(frame.size()),
                                 buf.get(), nullptr),
              ATT_SUCCESS);
}

// Returns everything appended since taken_ and moves taken_ to the end, so each notification is
// taken once. A later confirmAll starts after them.
std::vector<Notification> VoiceTest::takeNotifications()
{
    std::vector<Notification> out(gStack.notifications.begin() + static_cast<long>(taken_),
                                  gStack.notifications.end());
    taken_ = gStack.notifications.size();
    return out;
}

void VoiceTest::confirm(uint8_t status)
{
    // The confirmation comes on connection 1 for the TX value, the only handle the profile sends
    // voice on.
    attEvt_t cnf{};
    cnf.hdr.event = ATTS_HANDLE_VALUE_CNF;
    cnf.hdr.status = status;
    cnf.hdr.param = 1;
    cnf.handle = MVVOLE_TX_HDL;
    voles_proc_msg(&cnf.hdr);
}

// The loop bound is read again each turn, so a batch appended by a confirmation is confirmed in
// its turn. With mSBC, the one batch sent at start leads to 179 confirmations and 179
// notifications; the last confirmation runs the end-of-clip step. With a limit of 10, the loop
// stops after 10 confirmations. The batch the tenth one brought stays untaken, so
// takeNotifications still returns it.
std::vector<Notification> VoiceTest::confirmAll(uint8_t status, size_t limit)
{
    std::vector<Notification> confirmed;
    size_t next = taken_;
    while (next < gStack.notifications.size() && confirmed.size() < limit)
    {
        confirmed.push_back(gStack.notifications[next++]);
        confirm(status);
    }
    taken_ = next;
    return confirmed;
}

std::string VoiceTest::trace() const
{
    return gTrace;
}

void VoiceTest::clearTrace()
{
    gTrace.clear();
}

// An LED counts only when its pad is driven. A parked, undriven pad is neither on nor off, so
// ledsOff is not simply the negation of ledsOn.
bool VoiceTest::ledsOn()
{
    // The board's LED indexes 0..3 are pads 10, 30, 15 and 14.
    for (unsigned i = 0; i < 4; i++)
    {
        if (!evb->ledDriven(i) || !evb->ledLevel(i))
        {
            return false;
        }
    }
    return true;
}

bool VoiceTest::ledsOff()
{
    for (unsigned i = 0; i < 4; i++)
    {
        if (!evb->ledDriven(i) || evb->ledLevel(i))
        {
            return false;
        }
    }
    return true;
}

amaphone::ControlEnvelope controlOf(const Notification &n)
{
    amaphone::ControlEnvelope envelope;
    EXPECT_GE(n.value.size(), 3u) << hex(n.value);
    // On a frame shorter than the header, the failure is reported and a default envelope is
    // returned, so the caller's checks fail instead of reading past the frame.
    if (n.value.size() < 3)
    {
        return envelope;
    }
    EXPECT_EQ(n.value[0], 0x10) << hex(n.value);
    EXPECT_EQ(n.value[1], 0x00) << hex(n.value);
    EXPECT_EQ(n.value[2], n.value.size() - 3) << hex(n.value);
    EXPECT_TRUE(envelope.ParseFromArray(n.value.data() + 3, static_cast<int>(n.value.size() - 3)))
        << hex(n.value);
    return envelope;
}

Bytes controlFrame(const amaphone::ControlEnvelope &envelope)
{
    const std::string body = envelope.SerializeAsString();
    // Header 10 00 marks a control frame, and the third byte holds the body's length.
    Bytes frame = {0x10, 0x00, static_cast<uint8_t>(body.size())};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::string hex(const Bytes &bytes)
{
    std::string out;
    char b[4];
    for (uint8_t v : bytes)
    {
        // b has room for a space, two hex digits and the terminator. Only the first byte is
        // written without a leading space.
        std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", v);
        out += b;
    }
    return out;
}

} // namespace volestest

// ---- Stand-ins of the host stack's calls ----

extern "C" void AttsHandleValueNtf(dmConnId_t connId, uint16_t handle, uint16_t len,
                                   uint8_t *pValue)
{
    // Keeps a copy of the value and also the caller's pointer, so tests can compare which buffer
    // frames were sent from.
    volestest::gStack.notifications.push_back(
        {connId, handle, volestest::Bytes(pValue, pValue + len), pValue});
}

extern "C" dmConnId_t AppConnIsOpen(void)
{
    // Answers DM_CONN_ID_NONE when a test sets openConn to it, which is how tests model a closed
    // link.
    return volestest::gStack.openConn;
}

extern "C" void DmConnUpdate(dmConnId_t connId, hciConnSpec_t *pConnSpec)
{
    // The spec is copied at the call, so the recorded request stays valid after the caller's
    // struct goes away.
    volestest::gStack.connUpdates.emplace_back(connId, *pConnSpec);
}

extern "C" uint8_t *HciGetBdAddr(void)
{
    return volestest::gStack.bdAddr;
}
