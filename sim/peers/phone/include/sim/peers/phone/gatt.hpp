// GATT shapes of the phone peer's scenario interface: the database a test
// gives a phone to serve, and what a phone found on its peer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/peers/phone/types.hpp"

namespace sim::peers::phone::gatt
{

// Characteristic properties (the declaration's property octet).
namespace prop
{
constexpr uint8_t kBroadcast = 0x01;
constexpr uint8_t kRead = 0x02;
constexpr uint8_t kWriteWithoutResponse = 0x04;
constexpr uint8_t kWrite = 0x08;
constexpr uint8_t kNotify = 0x10;
constexpr uint8_t kIndicate = 0x20;
constexpr uint8_t kAuthenticatedSignedWrites = 0x40;
constexpr uint8_t kExtendedProperties = 0x80;
} // namespace prop

// Attribute permissions, checked by the server before a read or a write
// reaches the value (the values of BlueZ's attribute database).
namespace perm
{
constexpr uint32_t kRead = 0x01;
constexpr uint32_t kWrite = 0x02;
constexpr uint32_t kReadEncrypt = 0x04;
constexpr uint32_t kWriteEncrypt = 0x08;
constexpr uint32_t kReadAuthen = 0x10;
constexpr uint32_t kWriteAuthen = 0x20;
constexpr uint32_t kReadWrite = kRead | kWrite;
} // namespace perm

// Well-known UUIDs the phone uses itself.
constexpr uint16_t kGapService = 0x1800;
constexpr uint16_t kGattService = 0x1801;
constexpr uint16_t kDeviceName = 0x2A00;
constexpr uint16_t kAppearance = 0x2A01;
constexpr uint16_t kCentralAddressResolution = 0x2AA6;
constexpr uint16_t kServiceChanged = 0x2A05;
constexpr uint16_t kCccUuid = 0x2902;

// ---- A database to serve ----

// Every member has a default, so that a definition names only what it sets.
struct DescriptorDef
{
    Uuid uuid{};
    uint32_t permissions = perm::kRead;
    std::vector<uint8_t> value{};
    // Every write of this descriptor is answered with this ATT error.
    std::optional<uint8_t> refuseWrites{};
};

struct CharacteristicDef
{
    Uuid uuid{};
    uint8_t properties = prop::kRead;
    uint32_t permissions = perm::kRead; // of the value attribute
    std::vector<uint8_t> value{};
    // Every write of the value is answered with this ATT error.
    std::optional<uint8_t> refuseWrites{};
    // A Client Characteristic Configuration descriptor follows the value
    // when the properties allow notifications or indications; writes of it
    // are answered with this ATT error when set (for example 0x05,
    // Insufficient Authentication, to make a client pair first).
    std::optional<uint8_t> refuseCccWrites{};
    uint32_t cccPermissions = perm::kReadWrite;
    std::vector<DescriptorDef> descriptors{}; // after the CCC
};

struct ServiceDef
{
    Uuid uuid{};
    bool primary = true;
    std::vector<CharacteristicDef> characteristics{};
    // The service's first handle (its declaration); unset, the next free.
    std::optional<uint16_t> startHandle{};
};

// Where a served characteristic landed.
struct ServedCharacteristic
{
    Uuid service;
    Uuid uuid;
    uint16_t declarationHandle = 0;
    uint16_t valueHandle = 0;
    uint16_t cccHandle = 0;                  // 0 when it has none
    std::vector<uint16_t> descriptorHandles; // the DescriptorDefs, in order
};

// ---- What a client found ----

struct DiscoveredDescriptor
{
    uint16_t handle = 0;
    Uuid uuid;
};

struct DiscoveredCharacteristic
{
    uint16_t declarationHandle = 0;
    uint16_t valueHandle = 0;
    uint8_t properties = 0;
    Uuid uuid;
    std::vector<DiscoveredDescriptor> descriptors;

    // The handle of its Client Characteristic Configuration, 0 when none.
    uint16_t cccHandle() const;
};

struct DiscoveredService
{
    uint16_t startHandle = 0;
    uint16_t endHandle = 0;
    bool primary = true;
    Uuid uuid;
    std::vector<DiscoveredCharacteristic> characteristics;
};

} // namespace sim::peers::phone::gatt
