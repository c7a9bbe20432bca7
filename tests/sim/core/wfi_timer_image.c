/* Test image: sets up the trace port, programs a periodic timer
 * interrupt, sleeps in WFI and reports each wake-up through ITM. */
#include "wfi_timer_image.h"

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"

#define TIMER_CTRL (WFI_TIMER_BASE + 0x00u)
#define TIMER_LOAD (WFI_TIMER_BASE + 0x04u)
#define TIMER_STATUS (WFI_TIMER_BASE + 0x0Cu)

/* Bounded wait for the stimulus port: a trace port that never drains must
 * not stop the image. */
#define ITM_READY_POLLS 10000u

static volatile uint32_t g_wakeups;

static void timer_isr(void)
{
    hw_write32(TIMER_STATUS, 1u);
    g_wakeups++;
}

static void default_isr(void) { hw_endless_loop("default_isr"); }

static const hw_vector_t g_vectors[16u + WFI_TIMER_IRQ + 1u] = {
    [3] = default_isr, /* HardFault */
    [16u + WFI_TIMER_IRQ] = timer_isr,
};

static void itm_init(void)
{
    hw_set_bits32(CM4_DEMCR, CM4_DEMCR_TRCENA);
    hw_write32(CM4_ITM_LAR, CM4_ITM_LAR_KEY);
    hw_write32(CM4_ITM_TCR, CM4_ITM_TCR_ITMENA);
    hw_write32(CM4_ITM_TER, 1u);
}

static void itm_putc(char c)
{
    for (uint32_t i = 0; i < ITM_READY_POLLS; i++)
    {
        if (hw_read32(CM4_ITM_STIM(0)) & 1u)
        {
            hw_write8(CM4_ITM_STIM(0), (uint8_t)c);
            return;
        }
    }
}

static void itm_puts(const char *s)
{
    while (*s)
    {
        itm_putc(*s++);
    }
}

static void itm_putu(uint32_t v)
{
    char digits[10];
    int n = 0;
    do
    {
        digits[n++] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v != 0u);
    while (n > 0)
    {
        itm_putc(digits[--n]);
    }
}

uint32_t wfi_timer_image_main(void)
{
    g_wakeups = 0;
    itm_init();
    hw_write32(CM4_SCB_VTOR, hw_vector_table_address(g_vectors, sizeof g_vectors / sizeof g_vectors[0]));
    itm_puts("image: timer every ");
    itm_putu(WFI_TIMER_PERIOD_US);
    itm_puts(" us, sleeping in WFI\n");

    hw_write32(TIMER_LOAD, WFI_TIMER_PERIOD_US);
    hw_write32(TIMER_CTRL, 7u); /* enable, periodic, interrupt */
    NVIC_SetPriority(WFI_TIMER_IRQ, 2u);
    NVIC_EnableIRQ(WFI_TIMER_IRQ);
    /* Cycle counter, to show when each wake-up happened. */
    hw_set_bits32(CM4_DWT_CTRL, CM4_DWT_CTRL_CYCCNTENA);

    uint32_t seen = 0;
    while (seen < WFI_TIMER_WAKEUPS)
    {
        /* Sleep with interrupts masked so a wake-up between the check and the
         * WFI cannot be lost; the pending interrupt is taken on unmask. */
        __disable_irq();
        if (g_wakeups == seen)
        {
            __WFI();
        }
        __enable_irq();
        if (g_wakeups != seen)
        {
            seen = g_wakeups;
            itm_puts("image: woken by the timer interrupt (");
            itm_putu(seen);
            itm_puts(") at cycle ");
            itm_putu(hw_read32(CM4_DWT_CYCCNT));
            itm_puts("\n");
        }
    }
    hw_write32(TIMER_CTRL, 0u);
    NVIC_DisableIRQ(WFI_TIMER_IRQ);
    itm_puts("image: done\n");
    return seen;
}
