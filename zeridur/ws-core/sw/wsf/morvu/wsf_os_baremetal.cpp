// OS binding of the bare-metal images. The main loop tests for work and
// sleeps with interrupts masked, so the interrupt that posts work also ends
// the sleep: the wake-up hook has nothing to do.
//
// RTOS images link their own binding instead, which sets the radio task's
// wake bit; the scheduler core is the same for both.

#include "wsf_os.h"

extern "C" void WsfSetOsSpecificEvent(void) {}
