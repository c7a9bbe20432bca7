// Two phones using GATT over the virtual controller: the watch serves a
// small database, the phone exchanges the MTU, discovers, reads, writes and
// subscribes; notifications and indications arrive in order with their
// confirmations; refused writes, permissions that need encryption, Service
// Changed, the connection-parameter update request and raw ATT input.
#include <gtest/gtest.h>

#include "two_phones.hpp"

namespace phonetest
{
namespace
{

const Uuid kSensorService = Uuid::parse("6e400001-b5a3-f393-e0a9-e50e24dcca9e");
const Uuid kLongValue = Uuid::parse("6e400002-b5a3-f393-e0a9-e50e24dcca9e");
const Uuid kControl = Uuid::parse("6e400003-b5a3-f393-e0a9-e50e24dcca9e");
const Uuid kMeasurement = Uuid::parse("6e400004-b5a3-f393-e0a9-e50e24dcca9e");
const Uuid kSecret = Uuid::parse("6e400005-b5a3-f393-e0a9-e50e24dcca9e");
const Uuid kGuarded = Uuid::parse("6e400006-b5a3-f393-e0a9-e50e24dcca9e");
const Uuid kUserDescription = Uuid::of16(0x2901);

Bytes pattern(std::size_t n, uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; i++)
    {
        b[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return b;
}

std::vector<gatt::ServiceDef> sensorDatabase()
{
    gatt::ServiceDef s;
    s.uuid = kSensorService;

    gatt::CharacteristicDef longValue;
    longValue.uuid = kLongValue;
    longValue.properties = gatt::prop::kRead;
    longValue.value = pattern(300, 1);
    gatt::DescriptorDef description;
    description.uuid = kUserDescription;
    const std::string text = "long value";
    description.value.assign(text.begin(), text.end());
    longValue.descriptors.push_back(description);
    s.characteristics.push_back(longValue);

    gatt::CharacteristicDef control;
    control.uuid = kControl;
    control.properties = gatt::prop::kRead | gatt::prop::kWrite | gatt::prop::kWriteWithoutResponse;
    control.permissions = gatt::perm::kReadWrite;
    control.value = {0x00};
    s.characteristics.push_back(control);

    gatt::CharacteristicDef measurement;
    measurement.uuid = kMeasurement;
    measurement.properties = gatt::prop::kNotify | gatt::prop::kIndicate;
    measurement.permissions = 0;
    s.characteristics.push_back(measurement);

    gatt::CharacteristicDef secret;
    secret.uuid = kSecret;
    secret.properties = gatt::prop::kRead;
    secret.permissions = gatt::perm::kRead | gatt::perm::kReadEncrypt;
    secret.value = {0x5E, 0xC2};
    s.characteristics.push_back(secret);

    gatt::CharacteristicDef guarded;
    guarded.uuid = kGuarded;
    guarded.properties = gatt::prop::kNotify;
    guarded.permissions = 0;
    guarded.refuseCccWrites = 0x05; // Insufficient Authentication: pair first
    s.characteristics.push_back(guarded);
    return {s};
}

class Gatt : public TwoPhones
{
  protected:
    void SetUp() override
    {
        start();
        watch->serve(sensorDatabase());
        connect();
    }

    const gatt::ServedCharacteristic &served(const Uuid &u)
    {
        const gatt::ServedCharacteristic *c = watch->servedCharacteristic(u);
        EXPECT_NE(c, nullptr) << u.toString();
        static gatt::ServedCharacteristic none;
        return c != nullptr ? *c : none;
    }

    void discover()
    {
        ASSERT_TRUE(phone->wait(phone->exchangeMtu(247)));
        auto d = phone->discoverAll();
        ASSERT_TRUE(phone->wait(d));
        ASSERT_TRUE(d->ok) << "ATT error " << int(d->attError);
    }
};

TEST_F(Gatt, MtuDiscoveryReadsAndWrites)
{
    auto mtu = phone->exchangeMtu(247);
    ASSERT_TRUE(phone->wait(mtu));
    EXPECT_TRUE(mtu->ok);
    EXPECT_EQ(phone->link()->mtu, 247);
    EXPECT_EQ(mtu->value, (Bytes{247, 0}));

    auto d = phone->discoverAll();
    ASSERT_TRUE(phone->wait(d));
    ASSERT_TRUE(d->ok);
    // GAP, GATT and the sensor service, with the handles the server gave.
    ASSERT_EQ(phone->services().size(), 3u);
    EXPECT_EQ(phone->services()[0].uuid, Uuid::of16(gatt::kGapService));
    EXPECT_EQ(phone->services()[1].uuid, Uuid::of16(gatt::kGattService));
    EXPECT_EQ(phone->services()[2].uuid, kSensorService);
    for (const Uuid &u : {kLongValue, kControl, kMeasurement, kSecret, kGuarded})
    {
        const gatt::DiscoveredCharacteristic *c = phone->findCharacteristic(u, kSensorService);
        ASSERT_NE(c, nullptr) << u.toString();
        EXPECT_EQ(c->valueHandle, served(u).valueHandle);
        EXPECT_EQ(c->cccHandle(), served(u).cccHandle);
    }
    const gatt::DiscoveredCharacteristic *lv = phone->findCharacteristic(kLongValue);
    ASSERT_EQ(lv->descriptors.size(), 1u);
    EXPECT_EQ(lv->descriptors[0].uuid, kUserDescription);
    EXPECT_EQ(lv->descriptors[0].handle, served(kLongValue).descriptorHandles.at(0));

    // The device name, a plain read of the first bytes, and the whole value.
    const gatt::DiscoveredCharacteristic *name =
        phone->findCharacteristic(Uuid::of16(gatt::kDeviceName));
    ASSERT_NE(name, nullptr);
    auto n = phone->read(name->valueHandle);
    ASSERT_TRUE(phone->wait(n));
    EXPECT_EQ(std::string(n->value.begin(), n->value.end()), "watch");
    auto shortRead = phone->read(lv->valueHandle);
    ASSERT_TRUE(phone->wait(shortRead));
    const Bytes whole = pattern(300, 1);
    // A plain read returns what fits the MTU less the opcode.
    EXPECT_EQ(shortRead->value, Bytes(whole.begin(), whole.begin() + 246));
    auto longRead = phone->readLong(lv->valueHandle);
    ASSERT_TRUE(phone->wait(longRead));
    EXPECT_EQ(longRead->value, whole);
    auto desc = phone->read(lv->descriptors[0].handle);
    ASSERT_TRUE(phone->wait(desc));
    EXPECT_EQ(std::string(desc->value.begin(), desc->value.end()), "long value");

    // A write, a write command and a long write reach the server in order.
    const uint16_t control = served(kControl).valueHandle;
    auto w = phone->write(control, {0x01, 0x02});
    ASSERT_TRUE(phone->wait(w));
    EXPECT_TRUE(w->ok);
    EXPECT_EQ(watch->value(control), (Bytes{0x01, 0x02}));
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(control, {0x03})));
    ASSERT_TRUE(watch->runUntil([&] { return watch->value(control) == Bytes{0x03}; },
                                sim::kNsPerSec, "the write command"));
    // An attribute value holds at most 512 bytes.
    auto lw = phone->writeLong(control, pattern(500, 9));
    ASSERT_TRUE(phone->wait(lw));
    EXPECT_TRUE(lw->ok) << int(lw->attError);
    EXPECT_EQ(watch->value(control), pattern(500, 9));
    std::vector<ReceivedWrite> writes;
    for (const auto &rw : watch->writesReceived())
    {
        if (rw.handle == control)
        {
            writes.push_back(rw);
        }
    }
    ASSERT_GE(writes.size(), 3u);
    EXPECT_FALSE(writes[0].command);
    EXPECT_TRUE(writes[1].command);
    EXPECT_EQ(writes.back().value.size() + writes.back().offset, 500u);

    const auto [phoneText, watchText] = decodeLogs();
    EXPECT_NE(phoneText.find("ATT: Exchange MTU Request"), std::string::npos);
    EXPECT_NE(phoneText.find("ATT: Read By Group Type Request"), std::string::npos);
    EXPECT_NE(watchText.find("ATT: Prepare Write Request"), std::string::npos);
    EXPECT_NE(watchText.find("ATT: Execute Write Request"), std::string::npos);
}

// An MTU the peer exchanged shows in the served side's link too, so that
// what it sends is cut to that MTU.
TEST_F(Gatt, ThePeersMtuExchangeShowsInTheLink)
{
    ASSERT_EQ(watch->link()->mtu, 23);
    ASSERT_TRUE(phone->wait(phone->exchangeMtu(185)));
    EXPECT_EQ(phone->link()->mtu, 185);
    EXPECT_EQ(watch->link()->mtu, 185);
}

TEST_F(Gatt, NotificationsAndIndicationsArriveInOrderWithConfirmations)
{
    discover();
    const uint16_t m = served(kMeasurement).valueHandle;
    auto sub = phone->subscribe(m, true, true);
    ASSERT_TRUE(phone->wait(sub));
    ASSERT_TRUE(sub->ok);
    EXPECT_EQ(watch->cccValue(m), 0x0003);

    // Alternating notifications and indications, faster than the link.
    std::vector<RequestPtr> indications;
    for (uint8_t i = 0; i < 12; i++)
    {
        if (i % 3 == 2)
        {
            indications.push_back(watch->indicate(m, {i, 0xAA}));
        }
        else
        {
            ASSERT_TRUE(watch->notify(m, {i, 0x55})->ok);
        }
    }
    for (const auto &ind : indications)
    {
        ASSERT_TRUE(watch->wait(ind));
        EXPECT_TRUE(ind->ok);
    }
    // Confirmations come in the order the indications went out.
    for (std::size_t i = 1; i < indications.size(); i++)
    {
        EXPECT_LT(indications[i - 1]->doneAt, indications[i]->doneAt);
    }
    ASSERT_TRUE(phone->runUntil([&] { return phone->receivedOn(m).size() == 12; }, sim::kNsPerSec,
                                "twelve values"));
    const auto values = phone->receivedOn(m);
    for (uint8_t i = 0; i < 12; i++)
    {
        // Notifications queue behind an indication waiting for its
        // confirmation, so the order on the air is the order of sending
        // only within each kind.
        SCOPED_TRACE(i);
        EXPECT_EQ(values[i].value.size(), 2u);
    }
    std::vector<uint8_t> notified, indicated;
    for (std::size_t i = 0; i < values.size(); i++)
    {
        (values[i].indication ? indicated : notified).push_back(values[i].value[0]);
        EXPECT_EQ(values[i].value[1], values[i].indication ? 0xAA : 0x55);
        if (i > 0)
        {
            EXPECT_GE(values[i].time, values[i - 1].time);
        }
    }
    EXPECT_EQ(notified, (std::vector<uint8_t>{0, 1, 3, 4, 6, 7, 9, 10}));
    EXPECT_EQ(indicated, (std::vector<uint8_t>{2, 5, 8, 11}));
    // Each indication was received before its confirmation came back.
    std::size_t k = 0;
    for (const auto &v : values)
    {
        if (v.indication)
        {
            EXPECT_LT(v.time, indications[k++]->doneAt);
        }
    }

    // Unsubscribed, nothing more is taken as subscribed.
    ASSERT_TRUE(phone->wait(phone->subscribe(m, false, false)));
    EXPECT_EQ(watch->cccValue(m), 0);
    const auto [phoneText, watchText] = decodeLogs();
    EXPECT_NE(phoneText.find("ATT: Handle Value Confirmation"), std::string::npos);
    EXPECT_NE(watchText.find("ATT: Handle Value Indication"), std::string::npos);
}

TEST_F(Gatt, RefusedWritesAndPermissionsThatNeedEncryption)
{
    discover();
    // The CCC the test made refuse: Insufficient Authentication.
    auto sub = phone->subscribe(served(kGuarded).valueHandle, true);
    ASSERT_TRUE(phone->wait(sub));
    EXPECT_FALSE(sub->ok);
    EXPECT_EQ(sub->attError, 0x05);
    // A refusal set while running.
    const uint16_t control = served(kControl).valueHandle;
    watch->refuseWrites(control, 0x03);
    auto w = phone->write(control, {0x09});
    ASSERT_TRUE(phone->wait(w));
    EXPECT_EQ(w->attError, 0x03);
    EXPECT_EQ(watch->value(control), (Bytes{0x00}));
    EXPECT_EQ(watch->writesReceived().back().answer, 0x03);
    watch->refuseWrites(control, 0);
    ASSERT_TRUE(phone->wait(phone->write(control, {0x09})));
    EXPECT_EQ(watch->value(control), (Bytes{0x09}));

    // Reading a value that needs encryption, before and after pairing.
    const uint16_t secret = served(kSecret).valueHandle;
    auto before = phone->read(secret);
    ASSERT_TRUE(phone->wait(before));
    EXPECT_EQ(before->attError, 0x0F); // Insufficient Encryption
    ASSERT_TRUE(phone->wait(phone->pair()));
    ASSERT_TRUE(phone->pairing()->ok());
    auto after = phone->read(secret);
    ASSERT_TRUE(phone->wait(after));
    EXPECT_TRUE(after->ok);
    EXPECT_EQ(after->value, (Bytes{0x5E, 0xC2}));
    decodeLogs();
}

TEST_F(Gatt, ServiceChangedIsIndicatedOnRequest)
{
    discover();
    // BlueZ's client subscribes to Service Changed during its discovery.
    const gatt::ServedCharacteristic &sc = served(Uuid::of16(gatt::kServiceChanged));
    ASSERT_TRUE(phone->runUntil([&] { return watch->cccValue(sc.valueHandle) == 0x0002; },
                                sim::kNsPerSec, "the Service Changed subscription"));
    const gatt::ServedCharacteristic &first = served(kLongValue);
    auto ind = watch->indicateServiceChanged(first.declarationHandle - 1, 0xFFFF);
    ASSERT_TRUE(watch->wait(ind));
    EXPECT_TRUE(ind->ok);
    ASSERT_TRUE(phone->runUntil([&] { return !phone->serviceChanges().empty(); }, sim::kNsPerSec,
                                "the phone to take the change"));
    const std::pair<uint16_t, uint16_t> range(first.declarationHandle - 1, 0xFFFF);
    EXPECT_EQ(phone->serviceChanges()[0], range);
    decodeLogs();
}

TEST_F(Gatt, ConnectionParameterUpdateRequestedByThePeripheral)
{
    EXPECT_NE(phone->link()->interval, 12);
    ConnectionParameters p;
    p.intervalMin = 12;
    p.intervalMax = 12;
    p.latency = 4;
    p.supervisionTimeout = 300;
    auto u = watch->requestConnectionUpdate(p);
    ASSERT_TRUE(watch->wait(u));
    EXPECT_TRUE(u->ok);
    EXPECT_EQ(u->value, (Bytes{0x00, 0x00}));
    ASSERT_TRUE(watch->runUntil([&] { return watch->link()->interval == 12; }, 5 * sim::kNsPerSec,
                                "the new parameters"));
    EXPECT_EQ(watch->link()->latency, 4);
    EXPECT_EQ(watch->link()->supervisionTimeout, 300);
    ASSERT_TRUE(phone->runUntil([&] { return phone->link()->interval == 12; }, sim::kNsPerSec,
                                "the central's update"));
    // The exchange is a request and its answer, nothing rejected.
    for (const auto &p : phone->fixedChannelLog())
    {
        EXPECT_FALSE(p.cid == 5 && !p.pdu.empty() && p.pdu[0] == 0x01) << "Command Reject";
    }
    // A central cannot send the request.
    auto wrong = phone->requestConnectionUpdate(p);
    EXPECT_TRUE(wrong->done);
    EXPECT_FALSE(wrong->ok);
    const auto [phoneText, watchText] = decodeLogs();
    EXPECT_NE(watchText.find("Connection Parameter Update Request"), std::string::npos);
    EXPECT_EQ(phoneText.find("Command Reject"), std::string::npos);
}

TEST_F(Gatt, RawAttPdusReachThePeerAsSent)
{
    // A Read Request without its handle, and a request BlueZ's server does
    // not serve.
    phone->sendFixed(4, {0x0A});
    phone->runFor(200 * sim::kNsPerMs);
    phone->sendFixed(4, {0x0A, 0xFF, 0x00});
    ASSERT_TRUE(phone->runUntil(
        [&]
        {
            return std::count_if(phone->fixedChannelLog().begin(), phone->fixedChannelLog().end(),
                                 [](const FixedChannelPdu &p) { return p.cid == 4; }) >= 2;
        },
        sim::kNsPerSec, "two error responses"));
    std::vector<Bytes> answers;
    for (const auto &p : phone->fixedChannelLog())
    {
        if (p.cid == 4)
        {
            answers.push_back(p.pdu);
        }
    }
    EXPECT_EQ(answers[0], (Bytes{0x01, 0x0A, 0x00, 0x00, 0x04})); // Invalid PDU
    EXPECT_EQ(answers[1], (Bytes{0x01, 0x0A, 0xFF, 0x00, 0x01})); // Invalid Handle
    decodeLogs();
}

TEST_F(Gatt, ValuesOfALongScenarioAllArrive)
{
    // A minute of one notification every 100 ms on a 30 ms link.
    discover();
    const uint16_t m = served(kMeasurement).valueHandle;
    ASSERT_TRUE(phone->wait(phone->subscribe(m, true)));
    const sim::Time start = clock.now();
    for (unsigned i = 0; i < 600; i++)
    {
        clock.schedule(start + (i + 1) * 100 * sim::kNsPerMs,
                       [this, m, i] {
                           watch->notify(m, {uint8_t(i), uint8_t(i >> 8)});
                       });
    }
    phone->runFor(61 * sim::kNsPerSec);
    const auto values = phone->receivedOn(m);
    ASSERT_EQ(values.size(), 600u);
    for (unsigned i = 0; i < 600; i++)
    {
        EXPECT_EQ(values[i].value, (Bytes{uint8_t(i), uint8_t(i >> 8)}));
        // Each arrives within two connection intervals of being sent.
        EXPECT_LT(values[i].time - (start + (i + 1) * 100 * sim::kNsPerMs), 100 * sim::kNsPerMs);
    }
    decodeLogs();
}

} // namespace
} // namespace phonetest
