/*
 * Gives the fuzz targets an abort-on-failure check, a one-word interrupt mask behind the core
 * intrinsics, a check that every pool buffer is free again, and a byte reader for the address
 * sanitizer; the radio, vendor address and security random calls do nothing. fuzzResetPrimask
 * clears the mask at the start of each input.
 */
#include "fuzz_stand_ins.h"

#include <cstdlib>

#include "cmsis_cm4.h"
#include "hci_buffer_accounting.hpp"
#include "hci_drv.h"
#include "sec_main.h"

namespace
{

// Only 0 or 1 is ever stored: __set_PRIMASK keeps bit 0 alone, and the other writers store 0 or 1.
uint32_t primask;

} // namespace

void hciFuzzCheck(bool ok)
{
    if (!ok)
    {
        std::abort();
    }
}

void fuzzResetPrimask()
{
    primask = 0;
}

void fuzzCheckPoolsBack(const wsfBufPoolDesc_t *pools, unsigned numPools)
{
    unsigned total = 0;
    for (unsigned i = 0; i < numPools; i++)
    {
        total += pools[i].num;
    }
    // The expected count is the sum of every pool's num, e.g. 16+16+16+32 = 80 for the HCI
    // environment's table.
    hciFuzzCheck(testsupport::freePoolBuffers() == total);
}

void fuzzTouch(const uint8_t *p, unsigned n)
{
    // volatile forces each of the n bytes to really be loaded, so a read past the block's end is
    // not optimised away.
    volatile uint8_t sink = 0;
    for (unsigned i = 0; i < n; i++)
    {
        sink = static_cast<uint8_t>(sink + p[i]);
    }
}

extern "C" uint32_t __get_PRIMASK(void)
{
    return primask;
}

extern "C" void __set_PRIMASK(uint32_t v)
{
    primask = v & 1u;
}

extern "C" void __disable_irq(void)
{
    primask = 1;
}

extern "C" void __enable_irq(void)
{
    primask = 0;
}

extern "C" void HciDrvRadioBoot(bool_t) {}

extern "C" void HciDrvRadioShutdown(void) {}

extern "C" void HciVsEM_SetBDAddress(void) {}

// The controller's random numbers seed the generator, which fuzz targets
// replace by a counter (or do without).
void secRandHciEvt(hciEvt_t *) {}
void secRandResetStarted(void) {}
