/*
 * Builds scripted LE peers, each on a Phone host of its own derived from its index `n`. Advertiser
 * creates the host and starts connectable advertising of the data it was given. DataServer also
 * serves one service with a single data characteristic and installs a write observer. Each
 * accepted write of that value is kept, then answered with `burst_` notifications of the fixed
 * text, provided the client has enabled notifications and the link is up.
 */
#include "sim/peers/data_server.hpp"

#include <string>

namespace sim::peers
{

namespace
{

// `n` is written as two hex digits in the address's last byte (n = 0x1A gives 00:00:00:00:10:1A),
// and the seed 100 + n differs for each n.
phone::PhoneConfig hostConfig(uint8_t n, radio::Position position)
{
    phone::PhoneConfig pc;
    const std::string hex = "0123456789ABCDEF";
    pc.name = "server" + std::to_string(n);
    pc.identity = phone::Address::publicAddress(std::string("00:00:00:00:10:") + hex[n >> 4] +
                                                hex[n & 0x0F]);
    pc.seed = 100 + n;
    pc.position = position;
    return pc;
}

// e0262760-08c2-11e1-9073-0e8ac72e1001 (the service) and ...0001 (its
// data), little-endian.
phone::Uuid dataUuid(uint8_t b1)
{
    // Only the second little-endian byte varies, taking `b1`; the other fifteen bytes are fixed.
    return phone::Uuid::fromLe({0x01, b1, 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90, 0xE1, 0x11, 0xC2,
                                0x08, 0x60, 0x27, 0x26, 0xE0});
}

} // namespace

Advertiser::Advertiser(radio::Air &air, uint8_t n, std::vector<uint8_t> advData,
                       radio::Position position)
    : phone_(std::make_unique<phone::Phone>(air, hostConfig(n, position))),
      advData_(std::move(advData))
{
}

Advertiser::~Advertiser() = default;

phone::RequestPtr Advertiser::start()
{
    phone::AdvertisingParameters p;
    p.data = advData_;
    // Advertising intervals are in units of 0.625 ms, so 80 × 0.625 = 50 ms.
    p.intervalMin = p.intervalMax = 80; // 50 ms
    return phone_->startAdvertising(p);
}

DataServer::DataServer(radio::Air &air, uint8_t n, unsigned burst, radio::Position position)
    : Advertiser(air, n, {0x02, 0x01, 0x06, 0x03, 0xFF, 0x5F, 0x00}, position), burst_(burst)
{
    const std::string name = "data server " + std::to_string(n);
    text_.assign(name.begin(), name.end());
    // Pads with dots to 49 bytes, or cuts a longer name, before the final zero. "data server 3"
    // (13 bytes) gains 36 dots, so the text is always kTextLen = 50 bytes.
    text_.resize(kTextLen - 1, '.');
    text_.push_back(0);

    phone::gatt::CharacteristicDef data;
    data.uuid = dataUuid(0x00);
    data.properties = phone::gatt::prop::kWriteWithoutResponse | phone::gatt::prop::kNotify;
    data.permissions = phone::gatt::perm::kWrite;
    phone::gatt::ServiceDef service;
    service.uuid = dataUuid(0x10);
    // Starting at 0x0200 places the data value at kDataHandle (0x0202) and its CCC at 0x0203,
    // which written() and cccValue() depend on.
    service.startHandle = 0x0200;
    service.characteristics = {data};
    phone_->serve({service});
    phone_->setWriteObserver([this](const phone::ReceivedWrite &w) { written(w); });
}

void DataServer::written(const phone::ReceivedWrite &w)
{
    // Only successful writes (answer 0) to the data value are kept; all others are ignored.
    if (w.handle != kDataHandle || w.answer != 0)
    {
        return;
    }
    writes_.push_back(w.value);
    // Bit 0 of the CCC enables notifications. The write is recorded even when notifications are
    // off or the link is gone, but then no burst is sent.
    if ((phone_->cccValue(kDataHandle) & 0x0001) == 0 || !phone_->connected())
    {
        return;
    }
    for (unsigned i = 0; i < burst_; i++)
    {
        phone_->notify(kDataHandle, text_);
        // Counts notifications handed to the host, not ones the client received.
        sent_++;
    }
}

} // namespace sim::peers
