/*
 * Orvane2 chip support library: everything in one include.
 */
#ifndef MV_HAL_H
#define MV_HAL_H

#include "orvane2_regs.h"

#include "mv_hal_cachectrl.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_ctimer.h"
#include "mv_hal_debug.h"
#include "mv_hal_flash.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_iom.h"
#include "mv_hal_itm.h"
#include "mv_hal_mcuctrl.h"
#include "mv_hal_pwrctrl.h"
#include "mv_hal_reset.h"
#include "mv_hal_rtc.h"
#include "mv_hal_stimer.h"
#include "mv_hal_sysctrl.h"
#include "mv_hal_tpiu.h"
#include "mv_hal_uart.h"
#include "mv_hal_vcomp.h"

#endif /* MV_HAL_H */
