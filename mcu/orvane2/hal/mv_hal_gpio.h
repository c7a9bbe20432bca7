/*
 * GPIO: pad edits, pad levels, interrupt enable/status/clear and the
 * 64-slot handler table with its service routine.
 *
 * GPIO masks are 64-bit: bits 0..31 are pads 0..31, bits 32..63 the second
 * register of each pair (pads 32..49).
 */
#ifndef MV_HAL_GPIO_H
#define MV_HAL_GPIO_H

#include <stdbool.h>
#include <stdint.h>

#include "orvane2_regs.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_GPIO_MAX_PADS ORVANE2_GPIO_PADS
#define MV_HAL_GPIO_HANDLER_SLOTS 64u
#define MV_HAL_GPIO_BIT(n) ((uint64_t)1 << (n))

/* Configuration field values of a pad edit. */
#define MV_HAL_GPIO_CFG_OUT_DISABLE ORVANE2_GPIO_CFG_OUT_DISABLE
#define MV_HAL_GPIO_CFG_PUSHPULL ORVANE2_GPIO_CFG_OUT_PUSHPULL
#define MV_HAL_GPIO_CFG_OPENDRAIN ORVANE2_GPIO_CFG_OUT_OPENDRAIN
#define MV_HAL_GPIO_CFG_TRISTATE ORVANE2_GPIO_CFG_OUT_TRISTATE
#define MV_HAL_GPIO_CFG_INT_RISING ORVANE2_GPIO_CFG_INT_RISING
#define MV_HAL_GPIO_CFG_INT_FALLING ORVANE2_GPIO_CFG_INT_FALLING

/* Pad byte pieces. */
#define MV_HAL_GPIO_PAD_FUNC(fn) ORVANE2_GPIO_PAD_FNSEL(fn)
#define MV_HAL_GPIO_PAD_INPEN ORVANE2_GPIO_PAD_INPEN
#define MV_HAL_GPIO_FUNC_GPIO ORVANE2_GPIO_FUNC_GPIO

    typedef void (*mv_hal_gpio_handler_t)(void);

    /* Handler slots, one per status bit; null at start. */
    extern mv_hal_gpio_handler_t mv_hal_gpio_ppfnHandlers[MV_HAL_GPIO_HANDLER_SLOTS];
    /* Every handler slot empty, as at reset (for host programs that run the
     * firmware many times in one process). */
    void mv_hal_gpio_reset_state(void);

    /* Pad edit: inside a critical section with the pad key unlocked, replaces
     * the pad's configuration field (low three bits of its nibble), its pad byte
     * and its alternate byte, then locks the key. Pads 50 and above are left
     * alone. */
    void mv_hal_gpio_pad_edit(uint32_t ui32Pad, uint32_t ui32Config, uint32_t ui32PadByte,
                              uint32_t ui32AltByte);

    /* Output drive through the set / clear registers, and a toggle of the
     * output register inside a critical section. Pads 50 and above are ignored. */
    void mv_hal_gpio_out_bit_set(uint32_t ui32Pad);
    void mv_hal_gpio_out_bit_clear(uint32_t ui32Pad);
    void mv_hal_gpio_out_bit_toggle(uint32_t ui32Pad);

    uint64_t mv_hal_gpio_input_read(void);

    void mv_hal_gpio_int_enable(uint64_t ui64InterruptMask);
    void mv_hal_gpio_int_disable(uint64_t ui64InterruptMask);
    void mv_hal_gpio_int_clear(uint64_t ui64InterruptMask);
    uint64_t mv_hal_gpio_int_status_get(bool bEnabledOnly);

    void mv_hal_gpio_int_register(uint32_t ui32GPIONumber, mv_hal_gpio_handler_t pfnHandler);
    void mv_hal_gpio_int_service(uint64_t ui64Status);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_GPIO_H */
