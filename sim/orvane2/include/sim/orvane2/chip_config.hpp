// Identity of a simulated Orvane2 chip: what its MCU-control and debug ROM
// table registers report. Each test or board may simulate a different part
// or silicon revision.
#pragma once

#include <array>
#include <cstdint>

#include "orvane2_regs.h"

namespace sim::orvane2
{

struct ChipConfig
{
    // Part number: qualified (bit 0), 256 KB SRAM (code 4), 1 MB flash (code 6).
    uint32_t partNumber = 0x03000000u | (6u << ORVANE2_MCUCTRL_PN_FLASH_SHIFT) |
                          (4u << ORVANE2_MCUCTRL_PN_SRAM_SHIFT) | ORVANE2_MCUCTRL_PN_QUALIFIED;
    uint32_t chipId0 = 0x2D4F5632u;
    uint32_t chipId1 = 0x00C0FFEEu;
    // Low byte: silicon revision (the drivers branch on 0x20 and 0x22).
    uint32_t chipRevision = 0x22u;
    uint32_t vendorId = 0x4F52564Eu;
    // Debug ROM table identification (PID0..PID3, CID0..CID3).
    std::array<uint32_t, 4> pid = {0xD0u, 0x20u, 0x0Bu, 0x00u};
    std::array<uint32_t, 4> cid = {0x0Du, 0x10u, 0x05u, 0xB1u};
    // Core clock at power-on.
    uint32_t coreClockHz = ORVANE2_SYSCLK_48MHZ;
};

} // namespace sim::orvane2
