// The host stack under the ATT fuzz targets: the real HCI layer, device
// manager, L2CAP and ATT (server, notifications, client), brought up as the
// images do it, with two links: one where the peer connected to us
// (kPeripheralHandle, connection 1) and one we opened (kCentralHandle,
// connection 2). Every ATT PDU the stack writes is checked to be whole and
// within its link's MTU, and then given to the target's own check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "att_api.h"

namespace attfuzz
{

constexpr uint16_t kPeripheralHandle = 0x0040;
constexpr uint16_t kCentralHandle = 0x0041;

// The target's check of each ATT PDU the stack sends on a link.
using PduCheck = void (*)(dmConnId_t connId, const uint8_t *pPdu, uint16_t len);

void setUp(attCback_t attCback, PduCheck check);
// Closes both links (ATT gives back what it holds for them) and checks
// that every pool buffer is back.
void tearDown();
void dispatch();
// One ATT PDU from the peer on the link of handle.
void peerPdu(uint16_t handle, const uint8_t *p, size_t len);
// Number of Completed Packets for everything outstanding on both links.
void completeAll();
// Scheduler time runs on.
void advanceMs(uint32_t ms);

} // namespace attfuzz
