/*
 * GPIO pads: configuration of the 50 pads from one packed word, checked
 * against each pad's capabilities, and the pads' input, output and
 * output-enable state.
 */
#ifndef MV_HAL_GPIO_H
#define MV_HAL_GPIO_H

#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_GPIO_PAD_COUNT 50u

/*
 * Pad configuration word:
 *   bits 0..2   function number (3 = GPIO)
 *   bits 3..4   pad option: 1 sets pad-byte bit 6, 2 bit 7 (where allowed)
 *   bits 5..7   pad-byte bit-0 selector; 2..5 also put (value - 2) into
 *               pad-byte bits 6..7; 6 only on pad 20
 *   bits 8..9   1: pad-byte bit 2; 2: alternate-byte bit 0; 3: both
 *   bits 10..11 output mode
 *   bit 12      input enable
 *   bit 13      configuration nibble bit 3
 *   bits 14, 15 configuration nibble bit 0 (bit 14 when bits 13..14 are not
 *               both 0, else bit 15)
 *   bits 16..18 chip-select module, 19..20 channel, 21 polarity
 */
typedef uint32_t mv_hal_gpio_pincfg_t;

#define MV_HAL_GPIO_CFG_FUNC_SHIFT 0u
#define MV_HAL_GPIO_CFG_OPTION_SHIFT 3u
#define MV_HAL_GPIO_CFG_SELECT_SHIFT 5u
#define MV_HAL_GPIO_CFG_ALT_SHIFT 8u
#define MV_HAL_GPIO_CFG_OUTMODE_SHIFT 10u
#define MV_HAL_GPIO_CFG_INPEN (1u << 12)
#define MV_HAL_GPIO_CFG_NIBBLE3 (1u << 13)
#define MV_HAL_GPIO_CFG_NIBBLE0_A (1u << 14)
#define MV_HAL_GPIO_CFG_NIBBLE0_B (1u << 15)
#define MV_HAL_GPIO_CFG_CE_MODULE_SHIFT 16u
#define MV_HAL_GPIO_CFG_CE_CHANNEL_SHIFT 19u
#define MV_HAL_GPIO_CFG_CE_POLARITY (1u << 21)

extern const mv_hal_gpio_pincfg_t g_MV_HAL_GPIO_DISABLE; /* 0x00000003 */
extern const mv_hal_gpio_pincfg_t g_MV_HAL_GPIO_INPUT;   /* 0x00001003 */
extern const mv_hal_gpio_pincfg_t g_MV_HAL_GPIO_OUTPUT;  /* 0x00000403 */

/* Per-pad capabilities: bit 0 selectors 2..5, bit 1 option 1, bit 2 option 2. */
extern const uint8_t g_ui8Bit76Capabilities[MV_HAL_GPIO_PAD_COUNT];
/* Bit f set: function f forces the pad's input enable. */
extern const uint8_t g_ui8Inpen[MV_HAL_GPIO_PAD_COUNT];
/* The function that makes the pad a chip-select output (8: none). */
extern const uint8_t g_ui8nCEpins[MV_HAL_GPIO_PAD_COUNT];
/* Four chip-select choices per pad, (module << 4) | channel, 0xFF none. */
extern const uint8_t g_ui8NCEtable[MV_HAL_GPIO_PAD_COUNT][4];

/* Pin-configuration status codes. */
#define MV_HAL_GPIO_ERR_SELECT_NOT_ALLOWED 0x08000100u
#define MV_HAL_GPIO_ERR_PAD20_ONLY 0x08000101u
#define MV_HAL_GPIO_ERR_OPTION_NOT_ALLOWED 0x08000102u
#define MV_HAL_GPIO_ERR_CE_MODULE 0x08000103u
#define MV_HAL_GPIO_ERR_CE_NOT_ROUTABLE 0x08000104u

/* State read types. */
#define MV_HAL_GPIO_READ_INPUT 0u
#define MV_HAL_GPIO_READ_OUTPUT 1u
#define MV_HAL_GPIO_READ_OUTPUT_ENABLE 2u

/* State write requests. */
#define MV_HAL_GPIO_WRITE_CLEAR 0u
#define MV_HAL_GPIO_WRITE_SET 1u
#define MV_HAL_GPIO_WRITE_TOGGLE 2u
#define MV_HAL_GPIO_WRITE_ENABLE_CLEAR 3u
#define MV_HAL_GPIO_WRITE_ENABLE_SET 4u
#define MV_HAL_GPIO_WRITE_ENABLE_TOGGLE 5u

/* INVALID_ARG for a pad above 49; a pad-specific code when the pad cannot
 * take the configuration (nothing is written then). */
uint32_t mv_hal_gpio_pinconfig(uint32_t pad, mv_hal_gpio_pincfg_t config);
/* Stores 0 or 1 through pValue (0xFFFFFFFF for a pad above 49). */
uint32_t mv_hal_gpio_state_read(uint32_t pad, uint32_t type, uint32_t *pValue);
uint32_t mv_hal_gpio_state_write(uint32_t pad, uint32_t request);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_GPIO_H */
