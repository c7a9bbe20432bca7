// peer_server_demo as flashed, on its virtual board, against the phone peer
// (BlueZ's host) playing the data client by hand: the image's row, its
// advertising on the air, and the data characteristic's writes answered
// with notifications, at the MTU the phone agreed.
#include "image_fixture.hpp"

#include "bring_up_rows.hpp"
#include "dats_api.h"
#include "mv_shell_orvane2.h"
#include "zeridur_stack.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kData = 0x0202, kDataCcc = 0x0203;
constexpr uint8_t kAttHandleValueNtf = 0x1B;
const char kTestText[] = "hello hello hello hello hello hello.....from dats";

class PeerServerDemo : public testsupport::Orvane2Image
{
  protected:
    void SetUp() override
    {
        captureAdvertising();
        start();
    }

    // Mean start-to-start time of the ADV_INDs on the first advertising
    // channel between from and to, and how many there were.
    std::pair<sim::Time, size_t> advSpacing(sim::Time from, sim::Time to)
    {
        std::vector<sim::Time> starts;
        for (const testsupport::AirPdu &p : airPdus)
        {
            if (p.type == 0 && p.channel == airPdus.front().channel && p.at >= from && p.at < to)
            {
                starts.push_back(p.at);
            }
        }
        if (starts.size() < 2)
        {
            return {0, starts.size()};
        }
        return {(starts.back() - starts.front()) / sim::Time(starts.size() - 1), starts.size()};
    }

    // The phone connects, at the MTU it asks for (none: it keeps 23),
    // discovers and turns the data notifications on or leaves them off.
    void connect(std::optional<uint16_t> mtu, bool notify)
    {
        addPhone();
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        ASSERT_TRUE(phone->wait(phone->connect(image())));
        if (mtu)
        {
            ASSERT_TRUE(phone->wait(phone->exchangeMtu(*mtu)));
        }
        ASSERT_TRUE(phone->wait(phone->discoverAll()));
        ASSERT_EQ(kDataCcc, discoveredCcc(kData));
        if (notify)
        {
            ASSERT_TRUE(phone->wait(phone->subscribe(kData, true)));
        }
    }

    // The CCC BlueZ found for a characteristic's value handle (0: none).
    uint16_t discoveredCcc(uint16_t valueHandle)
    {
        for (const gatt::DiscoveredService &svc : phone->services())
        {
            for (const gatt::DiscoveredCharacteristic &c : svc.characteristics)
            {
                if (c.valueHandle == valueHandle)
                {
                    return c.cccHandle();
                }
            }
        }
        return 0;
    }

    std::vector<Bytes> notifications()
    {
        std::vector<Bytes> v;
        for (const ReceivedValue &r : phone->receivedOn(kData))
        {
            v.push_back(r.value);
        }
        return v;
    }

    // Notifications of any handle that reached the phone's ATT channel.
    size_t ntfPdusOnAir()
    {
        size_t n = 0;
        for (const FixedChannelPdu &p : phone->fixedChannelLog())
        {
            if (p.cid == 4 && !p.pdu.empty() && p.pdu[0] == kAttHandleValueNtf)
            {
                n++;
            }
        }
        return n;
    }

    void write(const Bytes &value)
    {
        ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kData, value)));
        runFor(500 * kMs);
    }
};

TEST_F(PeerServerDemo, TheBringUpMatchesTheImagesRow)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(),
        {"Orvane2 Dozara Dats Example\n", "HciDrvRadioBoot complete\n", "DatsHandlerInit\n",
         "Dats got evt 32\n", ">>> Reset complete <<<\n", ">>> Advertising started <<<\n"}));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("peer_server_demo",
                                 {{"DatsHandler", DatsHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId}}));
    EXPECT_EQ(0u, count("Got Button")) << "no buttons";
}

// On the air: the flags and the company's manufacturer data, "Data TX" in
// the scan response; every 60 ms (plus the link layer's random delay of up
// to 10 ms) for 30 s, then every second.
TEST_F(PeerServerDemo, AdvertisesFastForThirtySecondsThenEverySecond)
{
    addPhone();
    ASSERT_TRUE(phone->wait(phone->startScan(true)));
    runFor(36 * kSec);
    ASSERT_FALSE(airPdus.empty());
    const Bytes adv = {0x02, 0x01, 0x06, 0x03, 0xFF, 0x5F, 0x00};
    const Bytes scanRsp = {0x08, 0x09, 'D', 'a', 't', 'a', ' ', 'T', 'X'};
    size_t advs = 0, rsps = 0;
    for (const testsupport::AirPdu &p : airPdus)
    {
        if (p.type == 0)
        {
            EXPECT_EQ(adv, p.data);
            advs++;
        }
        if (p.type == 4)
        {
            EXPECT_EQ(scanRsp, p.data);
            rsps++;
        }
    }
    EXPECT_GT(advs, 0u);
    EXPECT_GT(rsps, 0u) << "the phone's scan requests are answered";
    const sim::Time start = airPdus.front().at;
    const auto fast = advSpacing(start, start + 29 * kSec);
    EXPECT_GE(fast.first, 60 * kMs);
    EXPECT_LE(fast.first, 71 * kMs);
    const auto slow = advSpacing(start + 31 * kSec, start + 36 * kSec);
    EXPECT_GE(slow.first, 1000 * kMs);
    EXPECT_LE(slow.first, 1011 * kMs);
    EXPECT_GE(slow.second, 4u);
}

// With the MTU raised and the notifications on, one write of one byte is
// answered with exactly five notifications of the 50-byte text, its zero
// byte last; the written value is traced as data, "%s" as it stands.
TEST_F(PeerServerDemo, AWriteIsAnsweredWithFiveNotificationsOfTheText)
{
    connect(247, true);
    write({'A'});
    const Bytes text(kTestText, kTestText + sizeof(kTestText));
    ASSERT_EQ(50u, text.size());
    EXPECT_EQ(std::vector<Bytes>(5, text), notifications());
    EXPECT_EQ(1u, count("\nA\n"));
    write({'%', 's'});
    EXPECT_EQ(10u, notifications().size());
    EXPECT_EQ(1u, count("\n%s\n")) << trace();
}

// With the notifications off a write is traced and answered with nothing.
TEST_F(PeerServerDemo, WithoutNotificationsAWriteIsOnlyTraced)
{
    connect(247, false);
    write({'B'});
    EXPECT_EQ(1u, count("\nB\n"));
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(0u, ntfPdusOnAir());
}

// A phone that keeps the MTU at 23 has room for 20 bytes of a value: the
// 50-byte text is refused by the stack, never sent cut.
TEST_F(PeerServerDemo, AtTheDefaultMtuNoValueIsSentCut)
{
    connect(std::nullopt, true);
    ASSERT_EQ(23, phone->link()->mtu);
    write({'C'});
    EXPECT_EQ(1u, count("\nC\n"));
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(0u, ntfPdusOnAir());
    EXPECT_TRUE(phone->connected()) << "the link stays up";
}

} // namespace
