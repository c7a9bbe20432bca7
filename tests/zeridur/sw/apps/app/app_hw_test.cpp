// Simulated sensors: the battery level and the heart-rate measurement.
#include <gtest/gtest.h>

#include "app_hw.h"
#include "app_test_support.hpp"

namespace
{

using apptest::AppTest;

TEST_F(AppTest, HeartRateReadingsFollowTheRate)
{
    struct Case
    {
        bool set; // false: the start value is read
        uint8_t rate;
        uint16_t expectedRr;
    };
    const Case cases[] = {
        {false, APP_HW_HEART_RATE_START, 787}, // 61440 / 78
        {true, 60, 1024},
        {true, 1, 61440},
        {true, 255, 240},
        {true, 0, 0}, // a stopped heart has no intervals
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(int(c.rate));
        if (c.set)
        {
            AppHwHrmTest(c.rate);
        }
        appHrm_t hrm{};
        hrm.energyExp = 0x1234;
        hrm.flags = 0x5A;
        AppHwHrmRead(&hrm);
        EXPECT_EQ(c.rate, hrm.heartRate);
        ASSERT_EQ(APP_HW_NUM_RR_INTERVALS, hrm.numIntervals);
        ASSERT_NE(nullptr, hrm.pRrInterval);
        EXPECT_EQ(c.expectedRr, hrm.pRrInterval[0]);
        EXPECT_EQ(c.expectedRr, hrm.pRrInterval[1]);
        // What the caller set stays.
        EXPECT_EQ(0x1234, hrm.energyExp);
        EXPECT_EQ(0x5A, hrm.flags);
    }
}

TEST_F(AppTest, BatteryReadsItsLevel)
{
    uint8_t level = 0;
    AppHwBattRead(&level);
    EXPECT_EQ(APP_HW_BATT_LEVEL_START, level);
    AppHwBattRead(nullptr); // nowhere to write: nothing happens
}

TEST_F(AppTest, InitRestoresTheStartValues)
{
    AppHwHrmTest(130);
    AppHwInit();
    appHrm_t hrm{};
    AppHwHrmRead(&hrm);
    EXPECT_EQ(APP_HW_HEART_RATE_START, hrm.heartRate);
}

} // namespace
