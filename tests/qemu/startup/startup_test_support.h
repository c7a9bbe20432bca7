/*
 * Support of the start-up test images on the emulated Cortex-M4F: the
 * interrupt handlers the start-up unit requires (each counts its calls), and
 * the little C++ runtime minitest needs.
 */
#ifndef STARTUP_TEST_SUPPORT_H
#define STARTUP_TEST_SUPPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    enum startup_test_hit
    {
        HIT_SVCALL,
        HIT_PENDSV,
        HIT_SYSTICK,
        HIT_IOMASTER5,
        HIT_GPIO,
        HIT_CTIMER,
        HIT_UART,
        HIT_STIMER_CMPR0,
        HIT_BLE,
        HIT_ADC,
        HIT_COUNT
    };

    extern volatile uint32_t g_startup_test_hits[HIT_COUNT];

#ifdef __cplusplus
}
#endif

#endif /* STARTUP_TEST_SUPPORT_H */
