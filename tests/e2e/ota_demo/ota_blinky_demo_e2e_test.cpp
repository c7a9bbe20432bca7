// ota_blinky_demo as the bootloader leaves it after an update (its stand-in
// and image record in flash, the image at 0x8000), on its virtual board:
// the image's rows, and the LED on pad 29 lit at start-up for 2 s, then
// toggled every 500 ms (the shell's time base: 1/1024 s kernel ticks).
#include "ota_image_fixture.hpp"

#include "bring_up_rows.hpp"
#include "led_blinker.h"
#include "mv_rtos_shell_orvane2.h"
#include "mvota_app.h"
#include "rtos_image_rows.hpp"
#include "zeridur_stack.h"

namespace
{

using namespace otae2e;

class OtaBlinkyDemo : public OtaImage
{
  protected:
    void SetUp() override
    {
        startFromStandIn(OTA_BLINKY_STAND_IN);
        evb->chip().gpio().addPadListener(
            [this](unsigned pad, bool level)
            {
                if (pad == LED_BLINKER_PAD)
                {
                    led.push_back({board.clock().now(), level});
                }
            });
    }

    struct Change
    {
        sim::Time at;
        bool lit;
    };
    std::vector<Change> led;
};

TEST_F(OtaBlinkyDemo, TheBringUpAndTheShellRecordMatchTheImagesRows)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(),
        {"FreeRTOS MVOTA Blinky Example\n", "Running setup tasks...\r\n", "RadioTask: setup\r\n",
         "HciDrvRadioBoot complete\n", "Starting davuzidir trace:\n\n", "MvotaHandlerInit\n",
         ">>> Reset complete <<<\n", ">>> Advertising started <<<\n"}));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("ota_blinky_demo",
                                 {{"MvotaHandler", MvotaHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler},
                                  {"led_handler", led_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                                  {"led_handler", &LEDHandlerId}}));
    testsupport::RtosImage shell;
    shell.startFunctions = {{"MvotaStart", MvotaStart}};
    shell.sramBanksSeen = evb->chip().pwrctrl().memoryEnable() & 0x7FFu;
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkRtosImage(testsupport::rtosImageRow("ota_blinky_demo"), shell));
}

TEST_F(OtaBlinkyDemo, TheLedIsLitTwoSecondsThenBlinksEvery500Ms)
{
    runFor(8 * kSec);
    ASSERT_GE(led.size(), 10u);
    // Lit by the set-up, before the application starts, as a push-pull GPIO
    // output.
    EXPECT_TRUE(led[0].lit);
    EXPECT_EQ(3u, evb->chip().gpio().padFunction(LED_BLINKER_PAD)) << "GPIO function";
    const sim::Time first = 2000 * kSec / 1024;
    const sim::Time period = 500 * kSec / 1024;
    // Scheduler timers run on 10 ms ticks of the shell's time base; a start
    // falls anywhere within a tick.
    const sim::Time tick = 10 * kSec / 1024;
    EXPECT_NEAR(double(led[1].at - led[0].at), double(first), double(tick)) << "lit for 2 s";
    for (size_t i = 1; i < led.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(i % 2 == 0, led[i].lit);
        if (i >= 2)
        {
            EXPECT_NEAR(double(led[i].at - led[i - 1].at), double(period), double(tick));
        }
    }
}

} // namespace
