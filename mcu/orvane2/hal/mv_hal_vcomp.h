/*
 * Voltage comparator power-down.
 */
#ifndef MV_HAL_VCOMP_H
#define MV_HAL_VCOMP_H

#ifdef __cplusplus
extern "C"
{
#endif

    void mv_hal_vcomp_disable(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_VCOMP_H */
