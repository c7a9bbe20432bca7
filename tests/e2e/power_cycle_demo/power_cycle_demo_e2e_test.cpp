// The power cycling images as flashed: power_cycle_demo on the
// orvane2_blue_evb with its EM9304, or power_cycle_demo_o3 on the
// orvane3_evb with its BLE core (RADIO_IMAGE_O3), with the phone peer
// (BlueZ's protocol code) connecting to the tag before the first step and
// again after the power comes back.
#include <gtest/gtest.h>

#include "power_cycle.h"
#include "radio_image_board.hpp"
#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"
#include "tag_api.h"
#ifdef RADIO_IMAGE_O3
#include "mv_shell_orvane3.h"
#else
#include "mv_shell_orvane2.h"
extern "C" wsfHandlerId_t GenericHandlerId;
#endif

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kReset = 0x0C03;
constexpr uint16_t kDisconnect = 0x0406;
constexpr uint16_t kSetAdvEnable = 0x200A;
// The tag's Service Changed CCC.
constexpr uint16_t kServiceChangedCcc = 0x0013;
// One second of the scheduler: 100 ticks of 5/512 s.
constexpr double kStepSec = 100 * 5.0 / 512;

#ifdef RADIO_IMAGE_O3
#define POWER_CYCLE_FIXTURE PowerCycleDemoO3
using RadioBoard = sim::boards::Orvane3Evb;
const char *const kBanner = "Dozara Power Cycle Example\n";
const char *const kOffText = "Power off Orvane3 BLE controller\n";
const char *const kOnText = "Power on Orvane3 BLE controller\n";
const char *const kImage = "power_cycle_demo_o3";
#else
#define POWER_CYCLE_FIXTURE PowerCycleDemo
using RadioBoard = sim::boards::Orvane2BlueEvb;
const char *const kBanner = "Orvane2 Dozara Power Cycle Example\n";
const char *const kOffText = "Power off em9304\n";
const char *const kOnText = "Power on em9304\n";
const char *const kImage = "power_cycle_demo";
#endif
#define PC_TEST_(fixture, name) TEST_F(fixture, name)
#define PC_TEST(name) PC_TEST_(POWER_CYCLE_FIXTURE, name)

class POWER_CYCLE_FIXTURE : public testsupport::RadioImageBoard<RadioBoard>
{
  protected:
    using Command = testsupport::HciCommand;

    // The phone, 2 m away.
    void addPhone()
    {
        PhoneConfig pc;
        pc.seed = 7;
        RadioImageBoard::addPhone(pc);
    }

    bool controllerOff()
    {
#ifdef RADIO_IMAGE_O3
        return ble->coreState() == sim::orvane3::BleModel::CoreState::Off;
#else
        return em->inReset();
#endif
    }

    // The board time at which the image printed `text` the n-th time.
    sim::Time whenSaid(const std::string &text, size_t n = 1, sim::Time timeout = 15 * kSec)
    {
        EXPECT_TRUE(imageSays(text, n, timeout)) << text;
        return board.clock().now();
    }

    // Connects and reads a characteristic descriptor of the tag's.
    void connectAndRead()
    {
        ASSERT_TRUE(phone->wait(phone->connect(image())));
        auto read = phone->read(kServiceChangedCcc);
        ASSERT_TRUE(phone->wait(read));
        EXPECT_TRUE(read->ok);
        EXPECT_EQ(2u, read->value.size());
    }
};

PC_TEST(TheBringUpMatchesTheImagesRow)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(trace(), {kBanner, ">>> Advertising started <<<\n"}));
#ifdef RADIO_IMAGE_O3
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences(kImage,
                                 {{"TagHandler", TagHandler},
                                  {"generic_handler", generic_handler},
                                  {"HciDrvHandler", HciDrvHandler}},
                                 {{"generic_handler", &ButtonHandlerId},
                                  {"HciDrvHandler", &g_HciDrvHandleID}}));
#else
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences(kImage,
                                 {{"TagHandler", TagHandler},
                                  {"generic_handler", generic_handler},
                                  {"ble_data_ready_handler", ble_data_ready_handler}},
                                 {{"generic_handler", &GenericHandlerId},
                                  {"ble_data_ready_handler", &g_bleDataReadyHandlerId}}));
    EXPECT_EQ(GenericHandlerId, ButtonHandlerId) << "the button timer goes to the same handler";
#endif
    EXPECT_EQ(1u, ble_on);
}

PC_TEST(WithAPhoneConnectedItDisconnectsStopsAdvertisingPowersOffAndComesBack)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ASSERT_TRUE(phone->wait(phone->connect(image())));
    ASSERT_LT(board.clock().now(), 4 * kSec);

    // The first step (4 s after the start, which comes after the radio's
    // boot) closes the link; one second later the advertising the
    // framework restarted is stopped; one more and the power goes.
    const sim::Time off = whenSaid(kOffText);
    EXPECT_TRUE(controllerOff());
    EXPECT_EQ(0u, ble_on);
    const std::vector<Command> disconnects = commandsOf({kDisconnect});
    ASSERT_EQ(1u, disconnects.size());
    EXPECT_GE(disconnects[0].at, 4 * kSec);
    EXPECT_LT(disconnects[0].at, 6 * kSec);
    std::vector<Command> stops;
    for (const Command &c : commandsOf({kSetAdvEnable}))
    {
        if (c.params == Bytes{0x00} && c.at > disconnects[0].at)
        {
            stops.push_back(c);
        }
    }
    ASSERT_EQ(1u, stops.size());
    EXPECT_NEAR(kStepSec, (stops[0].at - disconnects[0].at) / 1e9, 0.02);
    EXPECT_NEAR(kStepSec, (off - stops[0].at) / 1e9, 0.02);
    EXPECT_FALSE(phone->connected());

    // A second off: nothing crosses the host interface.
    const size_t recordsAtOff = hciLog().size();
    const sim::Time on = whenSaid(kOnText);
    EXPECT_NEAR(kStepSec, (on - off) / 1e9, 0.02);
    EXPECT_EQ(recordsAtOff, hciLog().size()) << "HCI while the controller was off";

    // On again: the reset sequence, advertising, and the phone gets back in.
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", count(">>> Advertising started <<<") + 1));
    EXPECT_FALSE(controllerOff());
    EXPECT_EQ(1u, ble_on);
    const std::vector<Command> resets = commandsOf({kReset});
    ASSERT_GE(resets.size(), 2u);
    EXPECT_GE(resets.back().at, on);
    connectAndRead();

    // The next cycle starts 10 s after the power came back.
    ASSERT_TRUE(runUntil([&] { return !phone->connected(); }, 12 * kSec));
    EXPECT_NEAR(10 * kStepSec, (commandsOf({kDisconnect})[1].at - on) / 1e9, 0.02);
    (void)decodedLog();
}

PC_TEST(WithoutAPhoneItStopsAdvertisingThenPowersOffAndButtonsSendNothingMeanwhile)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const sim::Time off = whenSaid(kOffText);
    EXPECT_TRUE(commandsOf({kDisconnect}).empty());
    std::vector<Command> stops;
    for (const Command &c : commandsOf({kSetAdvEnable}))
    {
        if (c.params == Bytes{0x00})
        {
            stops.push_back(c);
        }
    }
    ASSERT_EQ(1u, stops.size());
    EXPECT_GE(stops[0].at, 4 * kSec);
    EXPECT_NEAR(kStepSec, (off - stops[0].at) / 1e9, 0.02);

    // Both code-giving buttons while off: their texts, no HCI.
    const size_t recordsAtOff = hciLog().size();
    press(0);
    press(1);
    press(2);
    EXPECT_EQ(1u, count("Got Button 0 Press\n"));
    EXPECT_EQ(1u, count("Got Button 1 Press\n"));
    EXPECT_EQ(1u, count("Got Button 2 Press\n"));
    EXPECT_EQ(0u, count(kOnText));
    EXPECT_EQ(recordsAtOff, hciLog().size()) << "HCI while the controller was off";

    // On again, the tag advertises; a button now reaches it (it was
    // advertising already, so the code only restarts it).
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", count(">>> Advertising started <<<") + 1));
    const size_t recordsOn = hciLog().size();
    press(0);
    runFor(200 * kMs);
    EXPECT_GT(hciLog().size(), recordsOn);
    (void)decodedLog();
}

} // namespace
