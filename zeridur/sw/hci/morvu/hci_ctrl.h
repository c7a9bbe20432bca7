// Facts of the controller kind an HCI layer build serves. The layer is
// compiled once per kind (see the CMakeLists): EM9304 on SPI, or the on-chip
// BLE core.
#pragma once

#include <cstdint>

namespace hci_ctrl
{

#if defined(HCI_CONTROLLER_ONCHIP)
// The on-chip core resumes a stopped connection later; L2CAP gets going again
// with more of its buffers still queued.
inline constexpr uint8_t kAclQueueLo = 3;
// One of the core's ACL buffers is kept back from the host.
inline constexpr uint8_t kAclBufsReserved = 1;
#elif defined(HCI_CONTROLLER_EM9304)
inline constexpr uint8_t kAclQueueLo = 1;
inline constexpr uint8_t kAclBufsReserved = 0;
#else
#error "Build the HCI layer with HCI_CONTROLLER_EM9304 or HCI_CONTROLLER_ONCHIP"
#endif

} // namespace hci_ctrl
