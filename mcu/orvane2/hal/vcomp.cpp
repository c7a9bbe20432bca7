// Voltage comparator power-down.
#include "mv_hal_vcomp.h"

#include "hw/hw_reg.h"
#include "orvane2_regs.h"

extern "C" void mv_hal_vcomp_disable(void)
{
    // A single write of the key value powers the comparator down.
    hw_write32(ORVANE2_VCOMP_PWDKEY_REG, ORVANE2_VCOMP_PWDKEY);
}
