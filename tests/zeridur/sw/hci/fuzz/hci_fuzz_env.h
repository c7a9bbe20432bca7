// What the HCI layer's fuzz targets share: stand-ins for what lies around the
// layer (the core intrinsics of the scheduler's critical section, the
// controller driver and the device manager; the trace output's is in
// tests/support), a fresh scheduler and HCI layer for each input, the checks
// of what the layer hands up, and the buffer accounting at the end of each
// input.
//
// The layer is built in its EM9304 variant with the scheduler core and the
// foundation services, nothing else, so any host compiler builds it.
#pragma once

#include <cstdint>

// Scheduler, pools (large enough that nothing a controller sends can exhaust
// them while the layer holds its reassembly buffers) and HCI layer from zero;
// the HCI handler is registered and the reset sequence has started.
void hciFuzzSetUp();

// Runs the scheduler until it has nothing left to do, checking the layer's
// invariants after each round.
void hciFuzzDispatch();

// Lets the command guard run out (radio reboot, device manager reset) and
// dispatches what follows.
void hciFuzzGuardTimeout();

// Frees what the layer legitimately holds and aborts unless every pool
// buffer has come back exactly once.
void hciFuzzTearDown();

// hciFuzzCheck: fuzz_stand_ins.h.
#include "fuzz_stand_ins.h"
