/*
 * Software power-on-initialisation reset.
 */
#ifndef MV_HAL_RESET_H
#define MV_HAL_RESET_H

#ifdef __cplusplus
extern "C"
{
#endif

    /* Asks the reset generator for a power-on-initialisation reset; the running
     * image ends. */
    void mv_hal_reset_poi(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_RESET_H */
