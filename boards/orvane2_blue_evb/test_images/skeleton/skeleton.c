/*
 * TEST IMAGE, not a product image: the smallest image of orvane2_blue_evb
 * that exercises the board support and its start-up unit end to end. It
 * starts through the reset handler, routes its trace text to the
 * serial-wire output, polls the three buttons every 10 ms from a
 * counter/timer interrupt taken through its own vector table, and reports
 * each debounced press and release. The RTOS flavour also takes PendSV and
 * SysTick from the slots the RTOS port fills in a product image.
 */
#include <stdbool.h>
#include <stdint.h>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_bsp.h"
#include "mv_hal.h"
#include "mv_startup_orvane2.h"
#include "mv_util_delay.h"
#include "mv_util_stdio.h"

/* Button poll period: 5 counts of the 512 Hz clock, about 10 ms. In repeat
 * mode the counter restarts from 0 after matching, so the compare value is
 * one less than the period. */
#define SKELETON_TICK_COUNTS 5u

static volatile bool g_bTick;

void mv_ctimer_isr(void)
{
    const uint32_t status = mv_hal_ctimer_int_status_get(true);
    mv_hal_ctimer_int_clear(status);
    g_bTick = true;
}

/* The skeleton enables neither the GPIO nor the SPI master 5 interrupt. */
void mv_gpio_isr(void)
{
    hw_endless_loop("skeleton: unexpected GPIO interrupt");
}
void mv_iomaster5_isr(void)
{
    hw_endless_loop("skeleton: unexpected SPI master 5 interrupt");
}

#if MV_STARTUP_RTOS
void mv_pendsv_isr(void)
{
    mv_util_stdio_printf("PendSV taken\n");
}
void mv_systick_isr(void)
{
    mv_util_stdio_printf("SysTick taken\n");
}
void mv_svcall_isr(void)
{
    hw_endless_loop("skeleton: unexpected supervisor call");
}
void mv_uart_isr(void)
{
    hw_endless_loop("skeleton: unexpected UART interrupt");
}
void mv_stimer_cmpr0_isr(void)
{
    hw_endless_loop("skeleton: unexpected system-timer interrupt");
}
#endif

static void report_buttons(void)
{
    mv_devices_button_array_tick(mv_bsp_psButtons, MV_BSP_NUM_BUTTONS);
    for (uint32_t i = 0; i < MV_BSP_NUM_BUTTONS; i++)
    {
        if (mv_bsp_psButtons[i].bChanged)
        {
            mv_util_stdio_printf("Button %d %s\n", (int)i,
                                 mv_bsp_psButtons[i].bPressed ? "pressed" : "released");
        }
    }
}

int main(void)
{
    mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_48MHZ);
    mv_bsp_low_power_init();
    mv_util_stdio_printf_init(mv_bsp_itm_string_print);
    mv_hal_itm_enable();
    mv_bsp_debug_printf_enable();
    mv_util_stdio_printf("orvane2_blue_evb skeleton (test image), vector table at 0x%08X\n",
                         hw_read32(CM4_SCB_VTOR));

    mv_devices_button_array_init(mv_bsp_psButtons, MV_BSP_NUM_BUTTONS);
    /* Let the pads settle after the first configuration. */
    mv_util_delay_us(10);

    mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_A);
    mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_A,
                                MV_HAL_CTIMER_FN_REPEAT | MV_HAL_CTIMER_LFRC_512HZ |
                                    MV_HAL_CTIMER_INT_ENABLE);
    mv_hal_ctimer_period_set(0, MV_HAL_CTIMER_SEGMENT_A, SKELETON_TICK_COUNTS - 1u, 0);
    mv_hal_ctimer_int_enable(MV_HAL_CTIMER_INT_TIMERA0);
    mv_hal_ctimer_start(0, MV_HAL_CTIMER_SEGMENT_A);
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_CTIMER);

#if MV_STARTUP_RTOS
    hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSVSET);
    hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSTSET);
    __DSB();
    __ISB();
#endif

    for (;;)
    {
        mv_hal_interrupt_master_disable();
        if (!g_bTick)
        {
            mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
        }
        mv_hal_interrupt_master_enable();
        if (g_bTick)
        {
            g_bTick = false;
            report_buttons();
        }
    }
}
