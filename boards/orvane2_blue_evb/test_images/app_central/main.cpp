// The central test image as flashed: its default configuration, with the
// peripheral role beside the central one in the dual-role build
// (APP_CENTRAL_DUAL_ROLE 1).
#include "app_central.h"

#ifndef APP_CENTRAL_DUAL_ROLE
#define APP_CENTRAL_DUAL_ROLE 0
#endif

extern "C"
{
    int main(void)
    {
        app_central_config_t cfg;
        app_central_default_config(&cfg);
        cfg.dualRole = APP_CENTRAL_DUAL_ROLE != 0;
        app_central_main(&cfg);
        return 0;
    }
}
