// The patch containers the SDK's images carry for the EM9304, as the
// controller vendor would describe them: what the virtual EM9304 checks a
// container written to it against. Generated at build time by
// tools/em9304/gen_em9304_patches.py, from the same description as the
// images' own patch records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim::em9304
{

struct ReferenceContainer
{
    uint16_t buildNumber;
    uint16_t userBuildNumber;
    uint8_t version;
    uint8_t type;
    uint8_t id;
    uint8_t records; // patch records that carry it
    const uint8_t *image;
    std::size_t size;
};

constexpr std::size_t kReferenceContainerCount = 8;
extern const std::array<ReferenceContainer, kReferenceContainerCount> kReferenceContainers;

} // namespace sim::em9304
