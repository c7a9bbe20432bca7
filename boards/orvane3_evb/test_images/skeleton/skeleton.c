/*
 * TEST IMAGE, not a product image: the smallest image of orvane3_evb that
 * exercises the board support and its start-up unit end to end. It starts
 * through the reset handler, routes its trace text to the serial-wire output
 * through the print engine, parks the LEDs, polls the three buttons every
 * 10 ms from a counter/timer interrupt taken through its own vector table,
 * and reports each debounced press and release. The RTOS flavour also takes
 * PendSV and SysTick from the slots the RTOS port fills in a product image.
 */
#include <stdbool.h>
#include <stdint.h>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_bsp.h"
#include "mv_hal_orvane3.h"
#include "mv_hal_orvane3_regs.h"
#include "mv_startup_orvane3.h"
#include "mv_util_delay.h"
#include "mv_util_stdio.h"

/* Button poll period: 5 counts of the 512 Hz clock, about 10 ms. In repeat
 * mode the counter restarts from 0 after matching, so the compare value is
 * one less than the period. */
#define SKELETON_TICK_COUNTS 5u
#define SKELETON_TIMER_CONFIG                                                                      \
    ((O3_CTIMER_FN_REPEAT_COUNT << O3_CTIMER_CTRL_FN_SHIFT) |                                      \
     (0x0Au << O3_CTIMER_CTRL_CLK_SHIFT) | O3_CTIMER_CTRL_IE0)
#define SKELETON_TIMER_INT 0x1u /* timer 0, segment A, compare 0 */

static volatile bool g_bTick;

void mv_ctimer_isr(void)
{
    const uint32_t status = mv_hal_ctimer_int_status_get(true);
    mv_hal_ctimer_int_clear(status);
    g_bTick = true;
}

/* The skeleton never boots the BLE core. */
void mv_ble_isr(void)
{
    hw_endless_loop("skeleton: unexpected BLE core interrupt");
}

#if MV_STARTUP_RTOS
void PendSV_Handler(void)
{
    mv_util_stdio_printf("PendSV taken\n");
}
void SysTick_Handler(void)
{
    mv_util_stdio_printf("SysTick taken\n");
}
void SVC_Handler(void)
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
    (void)mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_48MHZ, 0);
    mv_bsp_low_power_init();
    mv_bsp_itm_printf_enable();
    mv_util_stdio_printf("orvane3_evb skeleton (test image), vector table at 0x%08X\n",
                         hw_read32(CM4_SCB_VTOR));

    mv_devices_button_array_init(mv_bsp_psButtons, MV_BSP_NUM_BUTTONS);
    /* Let the pads settle after the first configuration. */
    mv_util_delay_us(10);

    (void)mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_A);
    (void)mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_A, SKELETON_TIMER_CONFIG);
    (void)mv_hal_ctimer_period_set(0, MV_HAL_CTIMER_SEGMENT_A, SKELETON_TICK_COUNTS - 1u, 0);
    mv_hal_ctimer_int_enable(SKELETON_TIMER_INT);
    (void)mv_hal_ctimer_start(0, MV_HAL_CTIMER_SEGMENT_A);
    NVIC_EnableIRQ(O3_IRQ_CTIMER);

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
