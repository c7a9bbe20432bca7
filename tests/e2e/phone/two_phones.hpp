// Two phones on one radio medium, for the phone peer's scenarios: a "watch"
// that advertises and a "phone" that connects, each writing its HCI log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "btsnoop_log.hpp"
#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"

namespace phonetest
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

// Gives PHONE_LOG_DIR/<suite>_<test>_<who>.btsnoop. Parameterized names contain '/', which becomes
// '_': "Phones/SamePairingScenario" and "PairsBondsAndReconnectsEncrypted/BuiltIn" give
// Phones_SamePairingScenario_PairsBondsAndReconnectsEncrypted_BuiltIn_watch.btsnoop. It needs a
// running test, as info is dereferenced unchecked.
inline std::string logPath(const std::string &who)
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char &c : name)
    {
        if (c == '/')
        {
            c = '_';
        }
    }
    return std::string(PHONE_LOG_DIR) + "/" + name + "_" + who + ".btsnoop";
}

// The watch has a static random identity and seed 7, the phone a public one and seed 11; the fixed
// seeds give each run the same starting values.
inline PhoneConfig watchConfig()
{
    PhoneConfig c;
    c.name = "watch";
    c.identity = Address::randomAddress("C0:11:22:33:44:55");
    c.snoopPath = logPath("watch");
    c.seed = 7;
    return c;
}

inline PhoneConfig phoneConfig()
{
    PhoneConfig c;
    c.name = "phone";
    c.identity = Address::publicAddress("00:1B:DC:00:00:0A");
    c.snoopPath = logPath("phone");
    c.seed = 11;
    return c;
}

// Every record of the log decodes in btmon without a broken packet; returns
// btmon's text.
inline std::string expectCleanDecode(const std::string &path)
{
    // A read failure or an empty log each add a failure, but decoding still goes on.
    std::vector<testsupport::SnoopRecord> records;
    EXPECT_TRUE(testsupport::readSnoop(path, records)) << path;
    EXPECT_FALSE(records.empty()) << path;
    bool found = false;
    const std::string text = testsupport::btmonDecode(path, found);
    // Without btmon the decode check is a failure and the broken-packet check is skipped.
    if (!found)
    {
        ADD_FAILURE() << "btmon (Debian package bluez) is not installed";
        return text;
    }
    const auto broken = testsupport::btmonBrokenPackets(text);
    // gtest streams the message only on failure, so broken.front() is read only when broken is
    // non-empty.
    EXPECT_TRUE(broken.empty()) << path << ": btmon reports " << broken.front();
    return text;
}

class TwoPhones : public ::testing::Test
{
  protected:
    void start(PhoneConfig watchCfg = watchConfig(), PhoneConfig phoneCfg = phoneConfig())
    {
        watch = std::make_unique<Phone>(air, watchCfg);
        phone = std::make_unique<Phone>(air, phoneCfg);
        failTestOnTimeout(*watch);
        failTestOnTimeout(*phone);
        ASSERT_TRUE(phone->runUntil([&] { return watch->ready() && phone->ready(); },
                                    sim::kNsPerSec, "both phones to be ready"));
    }

    // The watch advertises, the phone connects.
    void connect(const ConnectionParameters &params = {})
    {
        AdvertisingParameters adv;
        // Flags (length 2, type 0x01, value 0x06), then the Complete Local Name (length 6, type
        // 0x09) "watch".
        adv.data = {0x02, 0x01, 0x06, 0x06, 0x09, 'w', 'a', 't', 'c', 'h'};
        ASSERT_TRUE(watch->wait(watch->startAdvertising(adv)));
        auto accepted = watch->acceptConnection();
        auto c = phone->connect(watch->address(), params);
        ASSERT_TRUE(phone->wait(c));
        // A completed wait can still carry a failing HCI status, so c->ok is checked too.
        ASSERT_TRUE(c->ok) << "connection status " << int(c->hciStatus);
        ASSERT_TRUE(watch->wait(accepted));
    }

    void disconnect()
    {
        auto d = phone->disconnect();
        ASSERT_TRUE(phone->wait(d));
        ASSERT_TRUE(watch->runUntil([&] { return !watch->connected(); }, sim::kNsPerSec,
                                    "the watch to see the link close"));
    }

    // Both logs decode cleanly; returns the phone's and the watch's text.
    std::pair<std::string, std::string> decodeLogs()
    {
        return {expectCleanDecode(phone->config().snoopPath),
                expectCleanDecode(watch->config().snoopPath)};
    }

    sim::Clock clock;
    sim::radio::Medium air{clock};
    std::unique_ptr<Phone> watch;
    std::unique_ptr<Phone> phone;
};

} // namespace phonetest
