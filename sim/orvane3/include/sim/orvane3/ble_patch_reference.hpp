// The BLE core patch sets the SDK's images carry, as the core's vendor would
// describe them: what the virtual BLE core checks the patches it is given
// against. Generated at build time by tools/orvane3_ble/gen_ble_patches.py,
// from the same description as the images' own patch records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim::orvane3
{

// Bytes of a patch that the boot (trims) or the configuration (revision-A
// parameter values) may rewrite before sending it.
struct BleEditableRange
{
    uint32_t offset;
    uint32_t length;
};

struct BleReferencePatch
{
    uint8_t type;
    const uint8_t *data;
    std::size_t size;
    uint16_t crc; // of the data as generated
    const BleEditableRange *edits;
    std::size_t editCount;
};

constexpr std::size_t kBleReferenceListLength = 3;
// Revision A (silicon 0x11 and 0x12) sends the copy patch first.
extern const BleReferencePatch kBleReferenceCopyPatch;
extern const std::array<BleReferencePatch, kBleReferenceListLength> kBleReferenceRevA;
extern const std::array<BleReferencePatch, kBleReferenceListLength> kBleReferenceRevB;

} // namespace sim::orvane3
