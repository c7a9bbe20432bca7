// What a client must find in the peripheral test image's databases A and B,
// written out by hand from the service tables: every service with its
// range, every characteristic with its declaration handle, properties and
// UUID (its value at the next handle), every descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/peers/phone/types.hpp"

namespace gattserver
{

using sim::peers::phone::Uuid;

struct Descriptor
{
    uint16_t handle;
    Uuid uuid;
};

struct Characteristic
{
    uint16_t declaration;
    uint8_t properties;
    Uuid uuid;
    std::vector<Descriptor> descriptors;
};

struct Service
{
    uint16_t start;
    uint16_t end;
    Uuid uuid;
    std::vector<Characteristic> characteristics;
};

std::vector<Service> databaseA();
std::vector<Service> databaseB();

// The URI configuration service and its characteristics (ee0c20xx-...).
Uuid uriCfgUuid(uint8_t xx);

} // namespace gattserver
