// The fuzz target's flash in RAM (mvotas_fuzz_stubs.cpp).
#pragma once

#include <cstdint>

// Every byte erased, the reply count back to 0.
void mvotasFuzzEraseFlash();
// Raw contents, as a programmer leaves them.
void mvotasFuzzLoadFlash(uint32_t addr, const uint8_t *p, uint32_t len);
// Replies notified since the flash was last erased.
unsigned mvotasFuzzReplies();
