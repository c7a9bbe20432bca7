// The fresh-firmware fixture against the EM9304 side of the firmware: after
// a real radio boot over the SPI link, nothing of the controller driver, the
// link, the patch manager or the SPI master's driver survives
// resetFirmwareState().
#include <gtest/gtest.h>

#include <cstring>

#include "em9304_init.h"
#include "em9304_test_support.hpp"
#include "firmware_state.hpp"
#include "hci_drv_em9304.h"
#include "iom_internal.h"
#include "mv_devices_em9304.h"
#include "mv_hal_ctimer.h"
#include "mv_hal_gpio.h"
#include "mv_hal_iom.h"

namespace
{

using em9304test::Em9304Test;

// True only when every byte of object equals the matching byte of a value-initialised T, so any
// field that the reset leaves set shows up as a mismatch.
template <typename T> bool allZero(const T &object)
{
    static const T zero{};
    return std::memcmp(&object, &zero, sizeof(T)) == 0;
}

// The driver's receive buffer counts as empty only when every word in it is zero. The boot leaves
// received words in it, so checking it again after the reset means something.
bool rxBufferEmpty()
{
    for (uint32_t w : g_pui32HCIRXBuffer)
    {
        if (w != 0)
        {
            return false;
        }
    }
    return true;
}

void aHandler() {}

using Em9304FreshState = Em9304Test;

TEST_F(Em9304FreshState, NothingOfTheDriverLinkPatchManagerOrSpiMasterSurvives)
{
    // Each module's reset entry must be in the linked firmware. The streamed name shows which
    // entry is absent.
    for (const char *entry :
         {"HciDrvEm9304ResetState", "mv_devices_em9304_reset_state", "em9304_init_reset_state",
          "mv_hal_iom_reset_state", "mv_hal_gpio_reset_state", "mv_hal_ctimer_reset_state"})
    {
        EXPECT_TRUE(testsupport::firmwareModuleLinked(entry)) << entry;
    }

    // Every kind of state is made dirty first. The boot and the settle leave the radio booted with
    // received data, and two handler slots and a handover failure are set by hand, so that the
    // reset has something to clear in each place checked below.
    boot();
    settle();
    mv_hal_gpio_ppfnHandlers[3] = aHandler;
    mv_hal_ctimer_ppfnHandlers[2] = aHandler;
    mv_iom::setHandoverFailed(MV_DEVICES_EM9304_IOM, true);
    // These are ASSERTs because, if the boot left nothing behind, the expectations after the reset
    // would pass without proving anything.
    ASSERT_TRUE(radio_boot_complete);
    ASSERT_EQ(1u, g_EMVendorSpecificEvents.EM_ActiveStateEntered);
    ASSERT_NE(0u, ui32StatusTimeout[MV_DEVICES_EM9304_IOM]);
    ASSERT_FALSE(rxBufferEmpty());

    testsupport::resetFirmwareState();

    EXPECT_FALSE(radio_boot_complete);
    EXPECT_TRUE(allZero(g_EMVendorSpecificEvents));
    EXPECT_EQ(0u, g_ui32HCIPacketSize);
    EXPECT_EQ(0u, g_consumed_bytes);
    EXPECT_FALSE(spiTxInProgress);
    EXPECT_FALSE(gIomDone);
    EXPECT_TRUE(rxBufferEmpty());
    // The patch query buffer must hold these bytes again, as it does before any boot.
    const uint8_t query[5] = {0x34, 0xFC, 0x02, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(query, g_pui8EM_PatchQuery, sizeof(query)));
    // The SPI master state is checked for every module up to MV_HAL_IOM_MAX_MODULES, not only for
    // MV_DEVICES_EM9304_IOM, which is the one the boot used.
    for (uint32_t n = 0; n < MV_HAL_IOM_MAX_MODULES; n++)
    {
        EXPECT_EQ(0u, ui32StatusTimeout[n]) << n;
        EXPECT_FALSE(g_bIomBusy[n]) << n;
        EXPECT_EQ(0u, g_iom_error_status[n]) << n;
        EXPECT_EQ(0u, g_psIOMBuffers[n].ui32State) << n;
        EXPECT_EQ(nullptr, g_psIOMBuffers[n].pui32Data) << n;
        EXPECT_EQ(nullptr, g_psIOMBuffers[n].pfnCallback) << n;
        EXPECT_TRUE(allZero(mv_hal_iom_pwrsave[n])) << n;
        EXPECT_FALSE(mv_iom::takeHandoverFailed(n)) << n;
    }
    // Both handler tables must be empty in every slot, including slots 3 and 2 that were set
    // above.
    for (mv_hal_gpio_handler_t h : mv_hal_gpio_ppfnHandlers)
    {
        EXPECT_EQ(nullptr, h);
    }
    for (mv_hal_ctimer_handler_t h : mv_hal_ctimer_ppfnHandlers)
    {
        EXPECT_EQ(nullptr, h);
    }
}

} // namespace
