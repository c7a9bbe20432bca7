// Software power-on-initialisation reset.
#include "mv_hal_reset.h"

#include "hw/hw_reg.h"
#include "orvane2_regs.h"

// Writes the key to the software power-on-initialisation reset register in a single store.
extern "C" void mv_hal_reset_poi(void)
{
    hw_write32(ORVANE2_RSTGEN_SWPOI, ORVANE2_RSTGEN_POI_KEY);
}
