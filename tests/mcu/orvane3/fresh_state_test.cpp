// The fresh-firmware fixture against the Orvane3 library's RAM: what a run
// leaves in it does not survive resetFirmwareState().
#include <cstring>

#include "firmware_state.hpp"
#include "orvane3_test_support.hpp"

namespace
{

using o3test::Orvane3Test;
using FreshState = Orvane3Test;

// Does nothing; only its address is put into a handler slot.
void aHandler() {}

TEST_F(FreshState, NothingOfTheLibrarysRamSurvives)
{
    // Each module's reset entry must be linked, or resetFirmwareState could not clear that
    // module's RAM.
    for (const char *entry :
         {"mv_hal_ctimer_reset_state", "mv_hal_burst_reset_state", "mv_hal_scard_reset_state",
          "mv_hal_ota_reset_state", "mv_hal_reset_reset_state", "mv_hal_debug_reset_state"})
    {
        EXPECT_TRUE(testsupport::firmwareModuleLinked(entry)) << entry;
    }

    // Each following step leaves state in a different module so the reset has something to undo.
    uint8_t avail = 0;
    ASSERT_EQ(MV_HAL_STATUS_SUCCESS, mv_hal_burst_mode_initialize(&avail));
    void *handle = nullptr;
    ASSERT_EQ(MV_HAL_STATUS_SUCCESS, mv_hal_scard_initialize(0, &handle));
    ASSERT_EQ(MV_HAL_STATUS_SUCCESS,
              mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_A, 0x0100));
    ASSERT_NE(0xFF, g_ui8ClkSrc[0][0]);
    g_mv_hal_ctimer_ppfnHandlers[5] = aHandler;
    gMvHalResetStatus = 0x0002;
    g_sMvHalDebugRecord.pcFile = "file";
    g_sMvHalDebugRecord.ui32Line = 7;
    gSOtaState.numOta = 3;

    // Every check below must pass on this reset alone.
    testsupport::resetFirmwareState();

    uint8_t mode = 0xAA;
    // Burst enable refuses after the reset, showing that the earlier initialization was forgotten.
    EXPECT_EQ(MV_HAL_STATUS_INVALID_OPERATION, mv_hal_burst_mode_enable(&mode));
    const mv_hal_scard_state_t scardZero{};
    // Compared byte for byte against a value-initialized state.
    EXPECT_EQ(0, std::memcmp(&scardZero, &g_mv_hal_scard_states[0], sizeof scardZero));
    for (const auto &timer : g_ui8ClkSrc)
    {
        EXPECT_EQ(0xFF, timer[0]);
        EXPECT_EQ(0xFF, timer[1]);
    }
    for (mv_hal_ctimer_handler_t h : g_mv_hal_ctimer_ppfnHandlers)
    {
        EXPECT_EQ(nullptr, h);
    }
    EXPECT_EQ(0u, gMvHalResetStatus);
    EXPECT_EQ(nullptr, g_sMvHalDebugRecord.pcFile);
    EXPECT_EQ(0u, g_sMvHalDebugRecord.ui32Line);
    EXPECT_EQ(nullptr, g_sMvHalDebugRecord.pcMessage);
    const mv_hal_ota_state_t otaZero{};
    EXPECT_EQ(0, std::memcmp(&otaZero, &gSOtaState, sizeof otaZero));
}

} // namespace
