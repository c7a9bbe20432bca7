// The host stack under the fuzz targets of L2CAP and ATT: the real HCI
// layer, device manager, L2CAP and (when asked) ATT, brought up as the
// images do it, with two links: one where the peer connected to us
// (kPeripheralHandle, connection 1) and one we opened (kCentralHandle,
// connection 2).
//
// With security asked for, the controller answers every command as
// fuzz_controller.h does, so that the security service's calculations (a
// signed write's CMAC) finish.
//
// The controller driver checks everything the stack writes: whole commands
// and ACL packets, whole signalling commands on channel 5, and with ATT up,
// each ATT PDU whole and within its link's MTU before the target's own
// check sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "att_api.h"

namespace stackfuzz
{

constexpr uint16_t kPeripheralHandle = 0x0040;
constexpr uint16_t kCentralHandle = 0x0041;

// The target's check of each ATT PDU the stack sends on a link.
using AttPduCheck = void (*)(dmConnId_t connId, const uint8_t *pPdu, uint16_t len);

struct Options
{
    bool att = true;                // bring up ATT (else the target takes channel 4)
    attCback_t attCback = nullptr;  // with ATT: the application's ATT callback
    AttPduCheck attCheck = nullptr; // with ATT: the target's check of ATT PDUs
    dmCback_t appCback = nullptr;   // the application's DM callback (client 3 too), if any
    bool security = false;          // bring up the security service, DM security and SMP;
                                    // the controller then answers every command
    uint16_t aclBufSize = 251;      // the controller's ACL buffers
    uint8_t aclBufs = 8;
};

void setUp(const Options &options);
// Closes both links (ATT gives back what it holds for them) and checks that
// every pool buffer is back.
void tearDown();
void dispatch();
// A controller event through the parser, as the HCI handler gives it.
void controllerEvent(std::vector<uint8_t> evt);
// One ATT PDU from the peer on the link of handle (none when the pool has
// no buffer for it).
void peerPdu(uint16_t handle, const uint8_t *p, size_t len);
// Number of Completed Packets for everything outstanding on both links.
void completeAll();
// Scheduler time runs on.
void advanceMs(uint32_t ms);

// The targets' input: records one after another, each a selector byte and
// a length byte followed by that many bytes (fewer at the end); f(selector,
// bytes, length) for each.
template <typename F> void forEachRecord(const uint8_t *data, size_t size, F f)
{
    size_t i = 0;
    while (size - i >= 2)
    {
        const uint8_t sel = data[i];
        const size_t want = data[i + 1];
        const size_t len = want < size - i - 2 ? want : size - i - 2;
        f(sel, data + i + 2, len);
        i += 2 + len;
    }
}

} // namespace stackfuzz
