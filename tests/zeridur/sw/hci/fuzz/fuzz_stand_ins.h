// What every fuzz target of the HCI layer and the host stack needs around
// the code under test: the core intrinsics of the scheduler's critical
// section, the radio calls of the controller driver, the crash a fuzzer
// reports, and the check that the pools are whole again. (The trace output
// is tests/support/fuzz_wsf_trace.cpp.)
#pragma once

#include <cstdint>

#include "wsf_buf.h"

// Stops the input with a crash the fuzzer reports.
void hciFuzzCheck(bool ok);

// Interrupts unmasked, as at start-up.
void fuzzResetPrimask();

// Aborts unless every buffer of the pool table is free (leaks and double
// frees both show).
void fuzzCheckPoolsBack(const wsfBufPoolDesc_t *pools, unsigned numPools);

// Reads n bytes, so that the address sanitizer sees a read past their end.
void fuzzTouch(const uint8_t *p, unsigned n);
