/*
 * Orvane3 chip support library: everything in one include.
 */
#ifndef MV_HAL_ORVANE3_H
#define MV_HAL_ORVANE3_H

#include "mv_hal_status.h"
#include "mv_hal_debug.h"
#include "mv_hal_core.h"
#include "mv_hal_pwrctrl.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_cachectrl.h"
#include "mv_hal_mcuctrl.h"
#include "mv_hal_sysctrl.h"
#include "mv_hal_reset.h"
#include "mv_hal_burst.h"
#include "mv_hal_ctimer.h"
#include "mv_hal_stimer.h"
#include "mv_hal_systick.h"
#include "mv_hal_wdt.h"

#endif /* MV_HAL_ORVANE3_H */
