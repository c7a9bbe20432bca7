// The one table from the two sides' I/O capabilities, out-of-band flags
// and authentication requirements to the pairing method.
//
// Out-of-band data decide first (legacy: both sides must have it; Secure
// Connections: either side having it is enough); without it, a pairing in
// which neither side asks for MITM protection is Just Works; otherwise the
// I/O capabilities choose, with numeric comparison in place of some
// passkey entries when both sides do Secure Connections.

#include "smp_main.h"

namespace
{

constexpr uint8_t JW = SMP_METHOD_JUST_WORKS;
constexpr uint8_t RD = SMP_METHOD_PASSKEY_RESP_DISP;
constexpr uint8_t ID = SMP_METHOD_PASSKEY_INIT_DISP;
constexpr uint8_t BE = SMP_METHOD_PASSKEY_BOTH_ENTER;
constexpr uint8_t NC = SMP_METHOD_NUMERIC;

struct Entry
{
    uint8_t legacy;
    uint8_t sc;
};

// [responder's I/O capability][initiator's]: display only, display yes/no,
// keyboard only, no input no output, keyboard display.
constexpr Entry kMethods[5][5] = {
    /* display only    */ {{JW, JW}, {JW, JW}, {RD, RD}, {JW, JW}, {RD, RD}},
    /* display yes/no  */ {{JW, JW}, {JW, NC}, {RD, RD}, {JW, JW}, {RD, NC}},
    /* keyboard only   */ {{ID, ID}, {ID, ID}, {BE, BE}, {JW, JW}, {ID, ID}},
    /* no in, no out   */ {{JW, JW}, {JW, JW}, {JW, JW}, {JW, JW}, {JW, JW}},
    /* keyboard display*/ {{ID, ID}, {ID, NC}, {RD, RD}, {JW, JW}, {ID, NC}},
};

} // namespace

uint8_t smpPairingMethod(bool_t sc, const uint8_t *pPreq, const uint8_t *pPres)
{
    // Pairing Request and Response: code, I/O capability, OOB flag, auth.
    const bool iOob = pPreq[2] == SMP_OOB_DATA_PRESENT;
    const bool rOob = pPres[2] == SMP_OOB_DATA_PRESENT;
    if (sc ? (iOob || rOob) : (iOob && rOob))
    {
        return SMP_METHOD_OOB;
    }
    if (((pPreq[3] | pPres[3]) & SMP_AUTH_MITM_FLAG) == 0)
    {
        return SMP_METHOD_JUST_WORKS;
    }
    const uint8_t iIo = pPreq[1];
    const uint8_t rIo = pPres[1];
    if (iIo > SMP_IO_KEY_DISP || rIo > SMP_IO_KEY_DISP)
    {
        return SMP_METHOD_JUST_WORKS;
    }
    const Entry &e = kMethods[rIo][iIo];
    return sc ? e.sc : e.legacy;
}

bool_t smpDisplaysPasskey(uint8_t method, bool_t initiator)
{
    return (method == SMP_METHOD_PASSKEY_RESP_DISP && !initiator) ||
           (method == SMP_METHOD_PASSKEY_INIT_DISP && initiator);
}
