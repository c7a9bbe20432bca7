// The iBeacon as flashed (ibeacon_demo) on its virtual board, seen by the
// phone (BlueZ's host) scanning: the image's row, the one frame it sends,
// and its advertising past the first advertising state's 60 s.
#include "image_fixture.hpp"

#include <cstring>

#include "bring_up_rows.hpp"
#include "dm_main.h"
#include "ibeacon_api.h"
#include "wsf_buf.h"
#include "mv_shell_orvane2.h"
#include "zeridur_stack.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

// The iBeacon frame: flags, then the manufacturer element of company
// 0x004C with type 2, the proximity UUID, major 0, minor 0, -59 dBm.
const Bytes kFrame = {0x02, 0x01, 0x06, 0x1A, 0xFF, 0x4C, 0x00, 0x02, 0x15, 0xE2,
                      0xC5, 0x6D, 0xB5, 0xDF, 0xFB, 0x48, 0xD2, 0xB0, 0x60, 0xD0,
                      0xF5, 0xA7, 0x10, 0x96, 0xE0, 0x00, 0x00, 0x00, 0x00, 0xC5};

constexpr sim::Time kTick = 5 * sim::kNsPerSec / 512;
constexpr uint8_t kAdvNonconnInd = 3; // HCI's event type of ADV_NONCONN_IND

class IBeaconDemo : public testsupport::Orvane2Image
{
  protected:
    // The phone scans (active, window = interval) for `t`; the reports of
    // the image it got.
    std::vector<AdvReport> scanFor(sim::Time t)
    {
        return imageReports(scanReports(*phone, t, true, 0x60, 0x60));
    }

    // Every report is the frame in ADV_NONCONN_IND (no scan response
    // although the phone scans actively), and they come 500 ms apart plus
    // the link layer's random delay of up to 10 ms (give or take a
    // channel's time when the phone heard the two events on different
    // channels).
    void expectTheFrameEvery500Ms(const std::vector<AdvReport> &reports)
    {
        ASSERT_GE(reports.size(), 4u);
        for (size_t i = 0; i < reports.size(); i++)
        {
            EXPECT_EQ(kAdvNonconnInd, reports[i].eventType) << "report " << i;
            EXPECT_EQ(kFrame, reports[i].data) << "report " << i;
            if (i > 0)
            {
                const sim::Time gap = reports[i].time - reports[i - 1].time;
                EXPECT_GE(gap, 499 * kMs) << "report " << i;
                EXPECT_LE(gap, 512 * kMs) << "report " << i;
            }
        }
    }
};

TEST_F(IBeaconDemo, TheBringUpAndTheShellRecordMatchTheImagesRow)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"Dozara iBeacon Example\n", "HciDrvRadioBoot complete\n", "iBeaconHandlerInit\n",
                  "iBeacon got evt 32\n", ">>> Reset complete <<<\n", "iBeacon got evt 33\n",
                  ">>> Advertising started <<<\n"}))
        << trace();
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("ibeacon_demo",
                                 {{"iBeaconHandler", iBeaconHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId}}));
    // No pool shortfall with the row's pools.
    EXPECT_EQ(0u, count("Memory pool is too small"));
}

// Exactly the 30-byte frame, non-connectable, every 500 ms; a phone cannot
// connect to it.
TEST_F(IBeaconDemo, SendsOnlyTheFrameNonConnectableEvery500Ms)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    expectTheFrameEvery500Ms(scanFor(3 * kSec));

    const RequestPtr c = phone->connect(image());
    runFor(2 * kSec);
    EXPECT_FALSE(phone->connected());
    EXPECT_EQ(0u, count(">>> Connection opened <<<"));
}

// The first advertising state ends after 60 s (6000 scheduler ticks of
// 5/512 s); the second goes on without end at the same spacing, with the
// same frame.
TEST_F(IBeaconDemo, GoesOnAtTheSameSpacingAfterTheFirstSixtySeconds)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const sim::Time started = board.clock().now();
    ASSERT_TRUE(imageSays(">>> Advertising stopped <<<", 1, 61 * kSec));
    const sim::Time stopped = board.clock().now();
    EXPECT_GE(stopped - started, 5999 * kTick);
    EXPECT_LE(stopped - started, 6002 * kTick);
    runFor(kSec);
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"iBeacon got evt 34\n", ">>> Advertising stopped <<<\n", "iBeacon got evt 33\n",
                  ">>> Advertising started <<<\n"}))
        << trace();

    expectTheFrameEvery500Ms(scanFor(3 * kSec));
    // Still the second state, long after: no further stop.
    runFor(120 * kSec);
    EXPECT_EQ(1u, count(">>> Advertising stopped <<<"));
    expectTheFrameEvery500Ms(scanFor(2 * kSec));
}

// The DM callback copies each event at its own size (DmSizeOfEvt), never a
// whole dmEvt_t: the events this image meets in its scenarios (reset,
// advertising start and stop) are built whole on the device manager's
// stack, where reading a whole dmEvt_t stays in bounds, so they cannot show
// an over-read. An event made from an HCI record comes in a pool buffer of
// the record's own size, whose rest the pool poisons under the address
// sanitizer: handed one such, a copy of a whole dmEvt_t reads past it.
TEST_F(IBeaconDemo, TheDmCallbackReadsAnEventOnlyAsFarAsItsRecordGoes)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const size_t before = count("iBeacon got evt 84\n");
    evb->callInImage(
        []
        {
            const uint16_t len = sizeof(hciVendorSpecCmdCmplEvt_t);
            static_assert(sizeof(hciVendorSpecCmdCmplEvt_t) < sizeof(dmEvt_t));
            auto *pEvt = static_cast<dmEvt_t *>(WsfBufAlloc(len));
            ASSERT_NE(nullptr, pEvt);
            std::memset(pEvt, 0, len);
            pEvt->hdr.event = DM_VENDOR_SPEC_CMD_CMPL_IND;
            pEvt->vendorSpecCmdCmpl.opcode = 0xFC20;
            ASSERT_EQ(len, DmSizeOfEvt(pEvt));
            dmCb.cback(pEvt);
            WsfBufFree(pEvt);
        },
        "a vendor command's completion in a buffer of its own size");
    runFor(100 * kMs);
    EXPECT_EQ(before + 1, count("iBeacon got evt 84\n"));
}

} // namespace
