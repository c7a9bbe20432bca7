// The first-generation chip's flash array: the shared flash array
// (sim/flash_array.hpp) with this chip's geometry, two instances of 256 KB in
// 2 KB pages, read-mapped at address 0; a program call may run on from one
// instance into the next.
//
// Board-free, so the flash algorithm's emulation test drives the same array
// as the virtual board's flash model (flash_model.hpp).
#pragma once

#include <cstdint>

#include "sim/flash_array.hpp"

namespace sim::orvane
{

class FlashArray final : public sim::FlashArray
{
  public:
    static constexpr uint32_t kBase = 0x00000000u;
    static constexpr uint32_t kInstances = 2;
    static constexpr uint32_t kInstanceBytes = 256u * 1024u;
    static constexpr uint32_t kPageBytes = 2048;
    static constexpr uint32_t kPagesPerInstance = kInstanceBytes / kPageBytes;
    static constexpr uint32_t kBytes = kInstances * kInstanceBytes;

    static constexpr Geometry geometry(uint32_t programKey)
    {
        return {.instances = kInstances,
                .instanceBytes = kInstanceBytes,
                .pageBytes = kPageBytes,
                .programKey = programKey,
                .programAcrossInstances = true};
    }

    explicit FlashArray(uint32_t programKey) : sim::FlashArray(geometry(programKey)) {}
};

} // namespace sim::orvane
