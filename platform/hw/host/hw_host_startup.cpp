// Host side of the start-up and fault seam.
//
// The program loader has set up .data and .bss before main, and the virtual
// CPU stacks no exception frames: a fault entry on the host reports the
// context the virtual board (or a test) describes with setFaultContext().
#include <cstdint>

#include "cmsis_cm4.h"
#include "hw_host_backend.hpp"

namespace hw
{
namespace
{
// What a fault entry sees when nobody described the frame: thread mode on
// the main stack, with a frame of zeros, so that a capture never reads
// through a wild pointer.
uint32_t g_zeroFrame[8] = {};
FaultContext g_faultContext{kExcReturnThreadMsp, reinterpret_cast<uintptr_t>(g_zeroFrame), 0};
uint32_t g_fpscr = 0;
} // namespace

void setFaultContext(const FaultContext &context)
{
    g_faultContext = context;
}

void clearFaultContext()
{
    g_faultContext = FaultContext{kExcReturnThreadMsp, reinterpret_cast<uintptr_t>(g_zeroFrame), 0};
}

} // namespace hw

extern "C"
{

    void hw_init_ram_sections(void) {}

    void hw_fault_context(uint32_t *exc_return, uintptr_t *msp_frame, uintptr_t *psp)
    {
        *exc_return = hw::g_faultContext.excReturn;
        *msp_frame = hw::g_faultContext.mspFrame;
        *psp = hw::g_faultContext.psp;
    }

    uint32_t __get_FPSCR(void)
    {
        return hw::g_fpscr;
    }
    void __set_FPSCR(uint32_t v)
    {
        hw::g_fpscr = v;
    }

} // extern "C"
