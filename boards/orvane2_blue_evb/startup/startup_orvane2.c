/*
 * Start-up unit of the Orvane2 images (see mv_startup.h and
 * mv_startup_orvane2.h). MV_STARTUP_RTOS=1 builds the RTOS flavour, whose
 * supervisor call, PendSV, SysTick, UART 0 and system-timer compare 0
 * handlers must come from the RTOS port and the image.
 */
#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_startup_orvane2.h"
#include "mv_util_faultisr.h"

#ifndef MV_STARTUP_RTOS
#define MV_STARTUP_RTOS 0
#endif

#define MV_DEFAULT __attribute__((weak, alias("mv_default_isr")))
#if MV_STARTUP_RTOS
#define MV_RTOS_HANDLER
#else
#define MV_RTOS_HANDLER MV_DEFAULT
#endif

void mv_svcall_isr(void) MV_RTOS_HANDLER;
void mv_pendsv_isr(void) MV_RTOS_HANDLER;
void mv_systick_isr(void) MV_RTOS_HANDLER;
void mv_uart_isr(void) MV_RTOS_HANDLER;
void mv_stimer_cmpr0_isr(void) MV_RTOS_HANDLER;

void mv_debugmon_isr(void) MV_DEFAULT;
void mv_brownout_isr(void) MV_DEFAULT;
void mv_watchdog_isr(void) MV_DEFAULT;
void mv_clkgen_isr(void) MV_DEFAULT;
void mv_vcomp_isr(void) MV_DEFAULT;
void mv_ioslave_ios_isr(void) MV_DEFAULT;
void mv_ioslave_acc_isr(void) MV_DEFAULT;
void mv_iomaster0_isr(void) MV_DEFAULT;
void mv_iomaster1_isr(void) MV_DEFAULT;
void mv_iomaster2_isr(void) MV_DEFAULT;
void mv_iomaster3_isr(void) MV_DEFAULT;
void mv_iomaster4_isr(void) MV_DEFAULT;
void mv_uart1_isr(void) MV_DEFAULT;
void mv_adc_isr(void) MV_DEFAULT;
void mv_pdm_isr(void) MV_DEFAULT;
void mv_stimer_isr(void) MV_DEFAULT;
void mv_stimer_cmpr1_isr(void) MV_DEFAULT;
void mv_stimer_cmpr2_isr(void) MV_DEFAULT;
void mv_stimer_cmpr3_isr(void) MV_DEFAULT;
void mv_stimer_cmpr4_isr(void) MV_DEFAULT;
void mv_stimer_cmpr5_isr(void) MV_DEFAULT;
void mv_stimer_cmpr6_isr(void) MV_DEFAULT;
void mv_stimer_cmpr7_isr(void) MV_DEFAULT;
void mv_flash_isr(void) MV_DEFAULT;
void mv_software0_isr(void) MV_DEFAULT;
void mv_software1_isr(void) MV_DEFAULT;
void mv_software2_isr(void) MV_DEFAULT;
void mv_software3_isr(void) MV_DEFAULT;

__attribute__((section(".vectors"), used))
const hw_vector_t __vector_table[MV_VECTOR_TABLE_WORDS] = {
    (hw_vector_t)(void *)&pui32Stack[MV_STARTUP_STACK_BYTES / 4u], /* 0: initial stack pointer */
    mv_reset_isr,                                                  /* 1 */
    mv_nmi_isr,                                                    /* 2 */
    mv_fault_isr,                                                  /* 3: hard fault */
    mv_fault_isr,                                                  /* 4: memory management */
    mv_fault_isr,                                                  /* 5: bus fault */
    mv_fault_isr,                                                  /* 6: usage fault */
    0,                                                             /* 7..10 reserved */
    0,
    0,
    0,
    mv_svcall_isr,       /* 11 */
    mv_debugmon_isr,     /* 12 */
    0,                   /* 13 reserved */
    mv_pendsv_isr,       /* 14 */
    mv_systick_isr,      /* 15 */
    mv_brownout_isr,     /* IRQ 0 */
    mv_watchdog_isr,     /* IRQ 1 */
    mv_clkgen_isr,       /* IRQ 2 */
    mv_vcomp_isr,        /* IRQ 3 */
    mv_ioslave_ios_isr,  /* IRQ 4 */
    mv_ioslave_acc_isr,  /* IRQ 5 */
    mv_iomaster0_isr,    /* IRQ 6 */
    mv_iomaster1_isr,    /* IRQ 7 */
    mv_iomaster2_isr,    /* IRQ 8 */
    mv_iomaster3_isr,    /* IRQ 9 */
    mv_iomaster4_isr,    /* IRQ 10 */
    mv_iomaster5_isr,    /* IRQ 11 */
    mv_gpio_isr,         /* IRQ 12 */
    mv_ctimer_isr,       /* IRQ 13 */
    mv_uart_isr,         /* IRQ 14 */
    mv_uart1_isr,        /* IRQ 15 */
    mv_adc_isr,          /* IRQ 16 */
    mv_pdm_isr,          /* IRQ 17 */
    mv_stimer_isr,       /* IRQ 18 */
    mv_stimer_cmpr0_isr, /* IRQ 19 */
    mv_stimer_cmpr1_isr, /* IRQ 20 */
    mv_stimer_cmpr2_isr, /* IRQ 21 */
    mv_stimer_cmpr3_isr, /* IRQ 22 */
    mv_stimer_cmpr4_isr, /* IRQ 23 */
    mv_stimer_cmpr5_isr, /* IRQ 24 */
    mv_stimer_cmpr6_isr, /* IRQ 25 */
    mv_stimer_cmpr7_isr, /* IRQ 26 */
    mv_flash_isr,        /* IRQ 27 */
    mv_software0_isr,    /* IRQ 28 */
    mv_software1_isr,    /* IRQ 29 */
    mv_software2_isr,    /* IRQ 30 */
    mv_software3_isr,    /* IRQ 31 */
};

void mv_reset_isr(void)
{
    mv_startup_sequence();
}

void mv_default_isr(void)
{
    hw_endless_loop(MV_STARTUP_HALT_DEFAULT);
}

void mv_nmi_isr(void)
{
    hw_endless_loop(MV_STARTUP_HALT_NMI);
}

/* All four fault classes: record the faulting context, then stop. */
HW_FAULT_ENTRY(mv_fault_isr, mv_util_faultisr_entry)
