// The central test image as flashed: its default configuration.
#include "app_central.h"

extern "C"
{
    // The flash vector table's GPIO and timer entries. The board runtime
    // selects a vector table of its own before it enables any interrupt,
    // so these are never taken.
    void mv_gpio_isr(void) {}
    void mv_ctimer_isr(void) {}

    int main(void)
    {
        app_central_config_t cfg;
        app_central_default_config(&cfg);
        app_central_main(&cfg);
        return 0;
    }
}
