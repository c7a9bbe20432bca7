/*
 * Flash cache set-up.
 */
#ifndef MV_HAL_CACHECTRL_H
#define MV_HAL_CACHECTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /* One byte per setting; each lands in its place of the cache configuration
     * word (byte 0 is not used by mv_hal_cachectrl_enable). */
    typedef struct
    {
        uint8_t ui8Enable;           /* byte 0 */
        uint8_t ui8LruPolicy;        /* byte 1, bit 0 -> bit 1 */
        uint8_t ui8NonCacheRegions;  /* byte 2, bits 0..1 -> bits 2..3 */
        uint8_t ui8ConfigBits;       /* byte 3, ORed in as it stands */
        uint8_t ui8SerialMode;       /* byte 4, bit 0 -> bit 7 */
        uint8_t ui8FlashCacheEnable; /* byte 5, bits 0..1 -> bits 8..9 after the enable handshake */
        uint8_t ui8CacheClockGate;   /* byte 6, bit 0 -> bit 10 */
        uint8_t ui8LightSleep;       /* byte 7, bit 0 -> bit 11 */
        uint8_t ui8Delay;            /* byte 8, bits 0..3 -> bits 12..15 */
        uint8_t ui8SmDelay;          /* byte 9, bits 0..3 -> bits 16..19 */
        uint8_t ui8DataClockGate;    /* byte 10, bit 0 -> bit 20 */
        uint8_t ui8Monitor;          /* byte 11, bit 0 -> bit 24 */
    } mv_hal_cachectrl_config_t;

    extern const mv_hal_cachectrl_config_t mv_hal_cachectrl_defaults;

    void mv_hal_cachectrl_enable(const mv_hal_cachectrl_config_t *psConfig);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_CACHECTRL_H */
