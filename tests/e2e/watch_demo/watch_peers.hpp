// What the watch meets, as the phone peer (BlueZ's host) plays it: a phone
// that serves Current Time, Alert Notification and Phone Alert Status, and
// the databases and advertising of a heart-rate sensor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/peers/phone/gatt.hpp"
#include "sim/peers/phone/phone.hpp"

namespace watche2e
{

using Bytes = std::vector<uint8_t>;
namespace gatt = sim::peers::phone::gatt;
using sim::peers::phone::Uuid;

inline gatt::CharacteristicDef readable(uint16_t uuid, Bytes value, uint8_t extra = 0)
{
    gatt::CharacteristicDef c;
    c.uuid = Uuid::of16(uuid);
    c.properties = static_cast<uint8_t>(gatt::prop::kRead | extra);
    c.permissions = gatt::perm::kRead;
    c.value = std::move(value);
    return c;
}

inline gatt::CharacteristicDef writable(uint16_t uuid, uint8_t properties)
{
    gatt::CharacteristicDef c;
    c.uuid = Uuid::of16(uuid);
    c.properties = properties;
    c.permissions = gatt::perm::kWrite;
    return c;
}

// The current time: 2026-12-15 10:20:30, a Tuesday.
const Bytes kCurrentTime = {0xEA, 0x07, 12, 15, 10, 20, 30, 2, 0, 0};

// The phone's side of the watch: Current Time (current time, local time
// information, reference time information), Alert Notification (supported
// new alert category, new alert, supported unread alert category, unread
// alert status, control point) and Phone Alert Status (alert status,
// ringer setting, ringer control point).
inline std::vector<gatt::ServiceDef> phoneServices()
{
    using namespace gatt::prop;
    gatt::ServiceDef cts{Uuid::of16(0x1805), true, {}};
    cts.characteristics = {readable(0x2A2B, kCurrentTime, kNotify), readable(0x2A0F, {0x04, 0x00}),
                           readable(0x2A14, {0x01, 0x00, 0x03, 0x05})};
    gatt::ServiceDef ans{Uuid::of16(0x1811), true, {}};
    gatt::CharacteristicDef newAlert = writable(0x2A46, kNotify);
    newAlert.permissions = 0;
    gatt::CharacteristicDef unread = writable(0x2A45, kNotify);
    unread.permissions = 0;
    ans.characteristics = {readable(0x2A47, {0x0A, 0x00}), newAlert, readable(0x2A48, {0x02, 0x00}),
                           unread, writable(0x2A44, kWrite)};
    gatt::ServiceDef pass{Uuid::of16(0x180E), true, {}};
    pass.characteristics = {readable(0x2A3F, {0x01}, kNotify), readable(0x2A41, {0x01}, kNotify),
                            writable(0x2A40, kWriteWithoutResponse)};
    return {cts, ans, pass};
}

// A heart-rate sensor's services: Heart Rate (measurement, body sensor
// location 2, control point) and Device Information.
inline std::vector<gatt::ServiceDef> sensorServices()
{
    using namespace gatt::prop;
    gatt::ServiceDef hrs{Uuid::of16(0x180D), true, {}};
    gatt::CharacteristicDef hrm = writable(0x2A37, kNotify);
    hrm.permissions = 0;
    hrs.characteristics = {hrm, readable(0x2A38, {0x02}), writable(0x2A39, kWrite)};
    gatt::ServiceDef dis{Uuid::of16(0x180A), true, {}};
    dis.characteristics = {readable(0x2A29, {'A', 'c', 'm', 'e'}), readable(0x2A24, {'H', 'R', '1'}),
                           readable(0x2A25, {'0', '0', '7'}), readable(0x2A27, {'B'}),
                           readable(0x2A26, {'1', '.', '0'}), readable(0x2A28, {'2', '.', '0'}),
                           readable(0x2A23, {1, 2, 3, 4, 5, 6, 7, 8})};
    return {hrs, dis};
}

// A sensor's advertising: flags, the Heart Rate service, and a name.
inline Bytes heartRateAdvertising(const char *name)
{
    Bytes b = {0x02, 0x01, 0x06, 0x03, 0x03, 0x0D, 0x18};
    const Bytes n(name, name + std::char_traits<char>::length(name));
    b.push_back(static_cast<uint8_t>(n.size() + 1));
    b.push_back(0x09);
    b.insert(b.end(), n.begin(), n.end());
    return b;
}

// Where a peer serves a characteristic's value (0: nowhere).
inline uint16_t valueHandle(const sim::peers::phone::Phone &p, uint16_t uuid)
{
    const gatt::ServedCharacteristic *c = p.servedCharacteristic(Uuid::of16(uuid));
    return c != nullptr ? c->valueHandle : 0;
}

// The values a peer's server took on one handle, in order.
inline std::vector<Bytes> writesTo(const sim::peers::phone::Phone &p, uint16_t handle)
{
    std::vector<Bytes> v;
    for (const sim::peers::phone::ReceivedWrite &w : p.writesReceived())
    {
        if (w.handle == handle)
        {
            v.push_back(w.value);
        }
    }
    return v;
}

} // namespace watche2e
