/*
 * Handler names of the Orvane3 start-up unit (see mv_startup.h).
 *
 * Slots of the vector table that do not go to the default handler:
 *   1 Reset_Handler, 2 NMI_Handler, 3 HardFault_Handler (captured),
 *   4..7 the fault loop (BusFault_Handler, also named MemManage_Handler,
 *   UsageFault_Handler and SecureFault_Handler), 8..10 and 13 zero,
 *   28 mv_ble_isr, 30 mv_ctimer_isr (every image);
 *   11 SVC_Handler, 14 PendSV_Handler, 15 SysTick_Handler, 31 mv_uart_isr,
 *   39 mv_stimer_cmpr0_isr (RTOS images).
 * The handlers of every image must be defined by the image; in the RTOS
 * flavour the RTOS ones too. Every other name below is a weak alias of
 * mv_default_isr that an image may replace by defining it.
 */
#ifndef MV_STARTUP_ORVANE3_H
#define MV_STARTUP_ORVANE3_H

#include "mv_startup.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_STARTUP_HALT_NMI "NMI_Handler"
#define MV_STARTUP_HALT_FAULT_LOOP "BusFault_Handler"

    void Reset_Handler(void);
    void NMI_Handler(void);
    void HardFault_Handler(void);
    void BusFault_Handler(void);
    void MemManage_Handler(void);
    void UsageFault_Handler(void);
    void SecureFault_Handler(void);
    void SVC_Handler(void);
    void DebugMon_Handler(void);
    void PendSV_Handler(void);
    void SysTick_Handler(void);

    void mv_brownout_isr(void);     /* IRQ 0 */
    void mv_watchdog_isr(void);     /* IRQ 1 */
    void mv_rtc_isr(void);          /* IRQ 2 */
    void mv_vcomp_isr(void);        /* IRQ 3 */
    void mv_ioslave_ios_isr(void);  /* IRQ 4 */
    void mv_ioslave_acc_isr(void);  /* IRQ 5 */
    void mv_iomaster0_isr(void);    /* IRQ 6 */
    void mv_iomaster1_isr(void);    /* IRQ 7 */
    void mv_iomaster2_isr(void);    /* IRQ 8 */
    void mv_iomaster3_isr(void);    /* IRQ 9 */
    void mv_iomaster4_isr(void);    /* IRQ 10 */
    void mv_iomaster5_isr(void);    /* IRQ 11 */
    void mv_ble_isr(void);          /* IRQ 12: the BLE core */
    void mv_gpio_isr(void);         /* IRQ 13 */
    void mv_ctimer_isr(void);       /* IRQ 14 */
    void mv_uart_isr(void);         /* IRQ 15: UART 0 */
    void mv_uart1_isr(void);        /* IRQ 16 */
    void mv_scard_isr(void);        /* IRQ 17 */
    void mv_adc_isr(void);          /* IRQ 18 */
    void mv_pdm0_isr(void);         /* IRQ 19 */
    void mv_mspi0_isr(void);        /* IRQ 20 */
    void mv_software0_isr(void);    /* IRQ 21 */
    void mv_stimer_isr(void);       /* IRQ 22 */
    void mv_stimer_cmpr0_isr(void); /* IRQ 23 */
    void mv_stimer_cmpr1_isr(void); /* IRQ 24 */
    void mv_stimer_cmpr2_isr(void); /* IRQ 25 */
    void mv_stimer_cmpr3_isr(void); /* IRQ 26 */
    void mv_stimer_cmpr4_isr(void); /* IRQ 27 */
    void mv_stimer_cmpr5_isr(void); /* IRQ 28 */
    void mv_stimer_cmpr6_isr(void); /* IRQ 29 */
    void mv_stimer_cmpr7_isr(void); /* IRQ 30 */
    void mv_clkgen_isr(void);       /* IRQ 31 */

#ifdef __cplusplus
}
#endif

#endif /* MV_STARTUP_ORVANE3_H */
