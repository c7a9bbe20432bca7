/*
 * Instrumentation trace: enable and string print on stimulus port 0.
 */
#ifndef MV_HAL_ITM_H
#define MV_HAL_ITM_H

#ifdef __cplusplus
extern "C"
{
#endif

    void mv_hal_itm_enable(void);
    /* Writes the text byte by byte to stimulus port 0, waiting for the port to
     * be ready before each byte. */
    void mv_hal_itm_print(char *pcString);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_ITM_H */
