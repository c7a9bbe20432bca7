// The peripheral test image as flashed: its default configuration.
#include "app_peripheral.h"

extern "C"
{
    int main(void)
    {
        app_peripheral_config_t cfg;
        app_peripheral_default_config(&cfg);
        app_peripheral_main(&cfg);
        return 0;
    }
}
