/* The seam's public headers are used from C applications: this unit only has
 * to compile as C (with -Wall -Wextra) to pass. */
#include "cmsis_cm4.h"
#include "hw/hw_bootrom.h"
#include "hw/hw_reg.h"

uint32_t seam_headers_c_probe(void);
uint32_t seam_headers_c_probe(void)
{
    return hw_field_put(3u, 0x0000FF00u) + hw_field_get(0x1200u, 0x0000FF00u) + CM4_NVIC_PRIO_BITS;
}
