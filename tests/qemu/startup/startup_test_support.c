/* See startup_test_support.h. */
#include "startup_test_support.h"

/* One counter per startup_test_hit value; volatile because handlers bump them in exception context
   while tests read them in thread mode. */
volatile uint32_t g_startup_test_hits[HIT_COUNT];

/* Counts one call of the handler for `hit`; reset_test expects each counter to be exactly 1. */
#define COUNT(hit) g_startup_test_hits[hit]++

#if defined(STARTUP_TEST_ORVANE2)
void mv_iomaster5_isr(void)
{
    COUNT(HIT_IOMASTER5);
}
void mv_gpio_isr(void)
{
    COUNT(HIT_GPIO);
}
void mv_ctimer_isr(void)
{
    COUNT(HIT_CTIMER);
}
#if MV_STARTUP_RTOS
/* Built only with MV_STARTUP_RTOS, where these slots go to the RTOS handler names instead of the
   default handler. */
void mv_svcall_isr(void)
{
    COUNT(HIT_SVCALL);
}
void mv_pendsv_isr(void)
{
    COUNT(HIT_PENDSV);
}
void mv_systick_isr(void)
{
    COUNT(HIT_SYSTICK);
}
void mv_uart_isr(void)
{
    COUNT(HIT_UART);
}
void mv_stimer_cmpr0_isr(void)
{
    COUNT(HIT_STIMER_CMPR0);
}
#endif
#elif defined(STARTUP_TEST_ORVANE3)
void mv_ble_isr(void)
{
    COUNT(HIT_BLE);
}
void mv_ctimer_isr(void)
{
    COUNT(HIT_CTIMER);
}
#if MV_STARTUP_RTOS
/* On this chip the system exceptions use the CMSIS names SVC_Handler, PendSV_Handler and
   SysTick_Handler. */
void SVC_Handler(void)
{
    COUNT(HIT_SVCALL);
}
void PendSV_Handler(void)
{
    COUNT(HIT_PENDSV);
}
void SysTick_Handler(void)
{
    COUNT(HIT_SYSTICK);
}
void mv_uart_isr(void)
{
    COUNT(HIT_UART);
}
void mv_stimer_cmpr0_isr(void)
{
    COUNT(HIT_STIMER_CMPR0);
}
#endif
#else
#error STARTUP_TEST_ORVANE2 or STARTUP_TEST_ORVANE3
#endif

/* A weak default that the image replaces by defining the name. */
void mv_adc_isr(void)
{
    /* Defining the name here replaces the weak default in the vector table; reset_test checks that
       HIT_ADC counts. */
    COUNT(HIT_ADC);
}
