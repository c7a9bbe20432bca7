// Fuzz target of the H4 receiver: the bytes a controller sends, through
// hciTrSerialRxIncoming() into the HCI core, the event parser, reassembly
// and the reset sequence, with the scheduler running between driver reads.
//
// Input: two setting bytes, then the controller's byte stream.
//   byte 0: bytes per driver read (0: the whole rest at once);
//   byte 1: the reassembly limit, 27 + byte % 242 (the largest that still
//           fits the biggest pool buffer with its headers);
//   rest:   H4 packets, garbage, anything.
// Whatever the receiver does not take is offered again after the scheduler
// has run, as a driver does; a receiver that takes nothing twice in a row
// while the scheduler is idle has stalled. At the end the command guard runs
// out (radio reboot and reset) and every pool buffer must be back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hci_core.h"
#include "hci_fuzz_env.h"
#include "hci_tr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
    {
        return 0;
    }
    hciFuzzSetUp();
    const size_t chunk = data[0] == 0 ? size : data[0];
    HciSetMaxRxAclLen(static_cast<uint16_t>(27 + data[1] % 242));

    // Each driver read is a block of exactly its size, so the address
    // sanitizer sees the receiver read past what it was offered.
    const uint8_t *p = data + 2;
    size_t left = size - 2;
    unsigned idleRefusals = 0;
    while (left != 0)
    {
        const size_t n = left < chunk ? left : chunk;
        const uint16_t offered = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
        std::vector<uint8_t> read(p, p + offered);
        const uint16_t taken = hciTrSerialRxIncoming(read.data(), offered);
        hciFuzzCheck(taken <= offered);
        p += taken;
        left -= taken;
        idleRefusals = taken == 0 ? idleRefusals + 1 : 0;
        hciFuzzCheck(idleRefusals < 2);
        hciFuzzDispatch();
    }
    hciFuzzGuardTimeout();
    hciFuzzTearDown();
    return 0;
}
