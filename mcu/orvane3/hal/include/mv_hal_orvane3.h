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
#include "mv_hal_gpio.h"
#include "mv_hal_vcomp.h"
#include "mv_hal_queue.h"
#include "mv_hal_itm.h"
#include "mv_hal_tpiu.h"
#include "mv_hal_scard.h"
#include "mv_hal_security.h"
#include "mv_hal_secure_ota.h"
#include "mv_hal_ble.h"

#endif /* MV_HAL_ORVANE3_H */
