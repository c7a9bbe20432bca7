/*
 * Handler names of the Orvane2 start-up unit (see mv_startup.h).
 *
 * Slots of the vector table that do not go to the default handler:
 *   1 mv_reset_isr, 2 mv_nmi_isr, 3..6 mv_fault_isr (all four fault classes
 *   are captured), 7..10 and 13 zero,
 *   27 mv_iomaster5_isr, 28 mv_gpio_isr, 29 mv_ctimer_isr (every image);
 *   11 mv_svcall_isr, 14 mv_pendsv_isr, 15 mv_systick_isr, 30 mv_uart_isr,
 *   35 mv_stimer_cmpr0_isr (RTOS images).
 * The handlers of every image must be defined by the image; in the RTOS
 * flavour the RTOS ones too. Every other name below is a weak alias of
 * mv_default_isr that an image may replace by defining it.
 */
#ifndef MV_STARTUP_ORVANE2_H
#define MV_STARTUP_ORVANE2_H

#include "mv_startup.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_STARTUP_HALT_NMI "mv_nmi_isr"

    void mv_reset_isr(void);
    void mv_nmi_isr(void);
    void mv_fault_isr(void);
    void mv_svcall_isr(void);
    void mv_debugmon_isr(void);
    void mv_pendsv_isr(void);
    void mv_systick_isr(void);

    void mv_brownout_isr(void);     /* IRQ 0 */
    void mv_watchdog_isr(void);     /* IRQ 1 */
    void mv_clkgen_isr(void);       /* IRQ 2: clock generator and RTC */
    void mv_vcomp_isr(void);        /* IRQ 3 */
    void mv_ioslave_ios_isr(void);  /* IRQ 4 */
    void mv_ioslave_acc_isr(void);  /* IRQ 5 */
    void mv_iomaster0_isr(void);    /* IRQ 6 */
    void mv_iomaster1_isr(void);    /* IRQ 7 */
    void mv_iomaster2_isr(void);    /* IRQ 8 */
    void mv_iomaster3_isr(void);    /* IRQ 9 */
    void mv_iomaster4_isr(void);    /* IRQ 10 */
    void mv_iomaster5_isr(void);    /* IRQ 11: the EM9304 link */
    void mv_gpio_isr(void);         /* IRQ 12 */
    void mv_ctimer_isr(void);       /* IRQ 13 */
    void mv_uart_isr(void);         /* IRQ 14: UART 0 */
    void mv_uart1_isr(void);        /* IRQ 15 */
    void mv_adc_isr(void);          /* IRQ 16 */
    void mv_pdm_isr(void);          /* IRQ 17 */
    void mv_stimer_isr(void);       /* IRQ 18 */
    void mv_stimer_cmpr0_isr(void); /* IRQ 19 */
    void mv_stimer_cmpr1_isr(void); /* IRQ 20 */
    void mv_stimer_cmpr2_isr(void); /* IRQ 21 */
    void mv_stimer_cmpr3_isr(void); /* IRQ 22 */
    void mv_stimer_cmpr4_isr(void); /* IRQ 23 */
    void mv_stimer_cmpr5_isr(void); /* IRQ 24 */
    void mv_stimer_cmpr6_isr(void); /* IRQ 25 */
    void mv_stimer_cmpr7_isr(void); /* IRQ 26 */
    void mv_flash_isr(void);        /* IRQ 27 */
    void mv_software0_isr(void);    /* IRQ 28 */
    void mv_software1_isr(void);    /* IRQ 29 */
    void mv_software2_isr(void);    /* IRQ 30 */
    void mv_software3_isr(void);    /* IRQ 31 */

#ifdef __cplusplus
}
#endif

#endif /* MV_STARTUP_ORVANE2_H */
