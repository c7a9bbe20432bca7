// rf_test_demo: steps the EM9304 through the test signals of regulatory
// measurements, one per press of button 1, on the orvane2_blue_evb,
// bare-metal, at the highest transmit power. No BLE application runs.
//   Rows 0-2: continuous carrier on 2402, 2440, 2480 MHz (vendor test mode 4)
//   Rows 3-5: continuous modulation on the same channels (vendor mode 1)
//   Rows 6-8: the DTM receiver on the same channels (LE Receiver Test)
// then row 0 again. Each row first stops the test running: LE Test End
// after a receiver row, the vendor transmitter-test end otherwise. Button 0
// prints "Got Button 0 Press\n"; button 2 does nothing but its code. A
// refused test command prints its failure (radio_utility.h); the rows
// advance regardless.
#include "app_ui.h"
#include "hci_api.h"
#include "hci_drv_em9304.h"
#include "mv_shell_orvane2.h"
#include "mv_util_stdio.h"
#include "radio_utility.h"

extern "C"
{
    /* The row the next press of button 1 enters. */
    uint8_t current_test_case;
    void FccTestDmCback(dmEvt_t *pDmEvt);
}

namespace
{

constexpr uint8_t kContinuousWave = 4;
constexpr uint8_t kContinuousModulation = 1;

struct TestRow
{
    bool receiver;      // LE Receiver Test, else the vendor transmitter test
    uint8_t vendorMode; // of the vendor test
    uint8_t channel;    // BLE RF channel
    const char *text;
};

const TestRow kRows[] = {
    {false, kContinuousWave, 0, "Continuous Wave on Channel 2402 MHz\n"},
    {false, kContinuousWave, 19, "Continuous Wave on Channel 2440 MHz\n"},
    {false, kContinuousWave, 39, "Continuous Wave on Channel 2480 MHz\n"},
    {false, kContinuousModulation, 0, "Continuous Modulation on Channel 2402 MHz\n"},
    {false, kContinuousModulation, 19, "Continuous Modulation on Channel 2440 MHz\n"},
    {false, kContinuousModulation, 39, "Continuous Modulation on Channel 2480 MHz\n"},
    {true, 0, 0, "Receiver Test on Channel 2402 MHz\n"},
    {true, 0, 19, "Receiver Test on Channel 2440 MHz\n"},
    {true, 0, 39, "Receiver Test on Channel 2480 MHz\n"},
};
constexpr uint8_t kLastRow = sizeof(kRows) / sizeof(kRows[0]) - 1u;

// An LE receiver test was started and not refused: the next row stops it
// with LE Test End.
bool g_leTestRunning;

void enterRow(const TestRow &row)
{
    if (g_leTestRunning)
    {
        HciLeTestEndCmd();
    }
    else
    {
        HciVsEM_TransmitterTestEnd();
    }
    if (row.receiver)
    {
        HciLeReceiverTestCmd(row.channel);
        g_leTestRunning = true;
    }
    else
    {
        HciVsEM_TransmitterTest(row.vendorMode, row.channel, 0, 0);
        g_leTestRunning = false;
    }
    mv_util_stdio_printf("%s", row.text);
}

void buttonPressed(uint32_t button)
{
    switch (button)
    {
        case 0:
            mv_util_stdio_printf("Got Button 0 Press\n");
            AppUiBtnTest(APP_UI_BTN_1_SHORT);
            break;
        case 1:
        {
            AppUiBtnTest(APP_UI_BTN_1_SHORT);
            const uint8_t row = current_test_case;
            current_test_case = static_cast<uint8_t>(row + 1u);
            enterRow(kRows[row <= kLastRow ? row : 0u]);
            if (current_test_case > kLastRow)
            {
                current_test_case = 0;
            }
            break;
        }
        case 2:
            AppUiBtnTest(APP_UI_BTN_2_SHORT);
            break;
        default:
            break;
    }
}

void start()
{
    DmRegister(FccTestDmCback);
    mv_util_stdio_printf("Usage as below:\n");
    mv_util_stdio_printf("Short press Button 1 to go through different test modes\n");
    mv_util_stdio_printf("TX power is set to +6.2 dBm (max) \n");
    (void)HciVsEM_SetRfPowerLevelEx(TX_POWER_LEVEL_PLUS_6P2_dBm);
}

const zeridur_handler_t kHandlers[] = {
    MV_SHELL_DATA_READY_HANDLER,
    MV_SHELL_BUTTON_HANDLER,
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_image_t kImage = {
    .pcBanner = "Orvane2 Dozara FCC Test Example\n",
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = start,
    .bCacheEnable = false,
    .bMaskBeforeWakeup = false,
    .pfnButtonPress = buttonPressed,
};

} // namespace

extern "C"
{
    void FccTestDmCback(dmEvt_t *pDmEvt)
    {
        radio_utility_test_result(pDmEvt);
        // A refused receiver test leaves nothing for LE Test End to stop.
        if (pDmEvt->hdr.event == DM_LE_TEST_CMD_CMPL_IND && pDmEvt->hdr.status != HCI_SUCCESS &&
            pDmEvt->leTestCmdCmpl.opcode == HCI_OPCODE_LE_RECEIVER_TEST)
        {
            g_leTestRunning = false;
        }
    }

    int main(void)
    {
        // Power-on values also where the image starts again without a reset
        // of its data (host runs).
        current_test_case = 0;
        g_leTestRunning = false;
        mv_shell_main(&kImage);
        return 0;
    }
}
