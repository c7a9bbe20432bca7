// Fuzz target of the event parser: event packets as the H4 receiver hands
// them to the HCI handler, through hciEvtProcessMsg() and, while the reset
// sequence runs, hciCoreResetSequence(), with the scheduler running between
// events.
//
// Input: events one after another, each an event code, a length byte and
// that many parameter bytes (fewer at the end of the input: the length byte
// is then what is there, as the receiver guarantees). Each event sits in a
// heap block of exactly its size, so the address sanitizer sees any read
// past its parameters. At the end the command guard runs out (radio reboot
// and reset) and every pool buffer must be back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "hci_core.h"
#include "hci_evt.h"
#include "hci_fuzz_env.h"
#include "hci_main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    hciFuzzSetUp();
    size_t i = 0;
    while (size - i >= 2)
    {
        const uint8_t code = data[i];
        const size_t want = data[i + 1];
        const size_t len = want < size - i - 2 ? want : size - i - 2;
        std::unique_ptr<uint8_t[]> evt(new uint8_t[2 + len]);
        evt[0] = code;
        evt[1] = static_cast<uint8_t>(len);
        std::memcpy(evt.get() + 2, data + i + 2, len);
        i += 2 + len;

        // What the HCI handler does with an event packet.
        hciEvtProcessMsg(evt.get());
        if (hciCb.resetting)
        {
            hciCoreResetSequence(evt.get());
        }
        hciFuzzDispatch();
    }
    hciFuzzGuardTimeout();
    hciFuzzTearDown();
    return 0;
}
