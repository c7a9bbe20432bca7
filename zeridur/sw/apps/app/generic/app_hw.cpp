// Simulated sensors: a battery that stays full and a steady heart whose RR
// intervals follow from its rate (61440 / rate in 1/1024 s, the rate in
// beats per minute), for the battery and heart-rate profiles.

#include "app_hw.h"

namespace
{

uint8_t appHwBattLevel = APP_HW_BATT_LEVEL_START;
uint8_t appHwHeartRate = APP_HW_HEART_RATE_START;
uint16_t appHwRrInterval[APP_HW_NUM_RR_INTERVALS];

// 60 s in 1/1024 s: one beat lasts this divided by the rate.
constexpr uint32_t kRrPerMinute = 60u * 1024u;

} // namespace

extern "C" void AppHwInit(void)
{
    appHwBattLevel = APP_HW_BATT_LEVEL_START;
    appHwHeartRate = APP_HW_HEART_RATE_START;
    for (uint16_t &rr : appHwRrInterval)
    {
        rr = 0;
    }
}

extern "C" void AppHwBattRead(uint8_t *pLevel)
{
    if (pLevel != nullptr)
    {
        *pLevel = appHwBattLevel;
    }
}

extern "C" void AppHwHrmRead(appHrm_t *pHrm)
{
    if (pHrm == nullptr)
    {
        return;
    }
    // A stopped heart has no intervals rather than a division by zero.
    const uint16_t rr =
        appHwHeartRate != 0 ? static_cast<uint16_t>(kRrPerMinute / appHwHeartRate) : 0;
    for (uint16_t &interval : appHwRrInterval)
    {
        interval = rr;
    }
    pHrm->heartRate = appHwHeartRate;
    pHrm->pRrInterval = appHwRrInterval;
    pHrm->numIntervals = APP_HW_NUM_RR_INTERVALS;
}

extern "C" void AppHwHrmTest(uint8_t heartRate)
{
    appHwHeartRate = heartRate;
}

extern "C" void AppHwBattTest(uint8_t level)
{
    appHwBattLevel = level;
}

extern "C" void AppHwResetState(void)
{
    AppHwInit();
}
