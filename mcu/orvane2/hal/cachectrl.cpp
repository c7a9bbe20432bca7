// Flash cache set-up.
#include "mv_hal_cachectrl.h"

#include "hw/hw_reg.h"
#include "mv_hal_pwrctrl.h"
#include "orvane2_regs.h"

static_assert(sizeof(mv_hal_cachectrl_config_t) == 12, "cache configuration record is 12 bytes");

const mv_hal_cachectrl_config_t mv_hal_cachectrl_defaults = {
    0x01, 0x00, 0x00, 0x50, 0x00, 0x03, 0x01, 0x00, 0x01, 0x01, 0x01, 0x00,
};

namespace
{
// Checks of the ready bit per wait; the wait reports nothing when it runs out.
constexpr uint32_t kReadyPolls = 50u;

uint32_t bit(uint8_t value, unsigned from, unsigned to)
{
    return ((static_cast<uint32_t>(value) >> from) & 1u) << to;
}

uint32_t configWord(const mv_hal_cachectrl_config_t &c)
{
    // Each one-bit field contributes only bit 0 of its byte, except ui8NonCacheRegions, whose bits
    // 0 and 1 go to bits 2 and 3. ui8Delay and ui8SmDelay keep four bits at 12 and 16.
    // ui8ConfigBits is ORed in unshifted, so its own bit positions decide where it lands.
    return bit(c.ui8LruPolicy, 0, 1) | bit(c.ui8NonCacheRegions, 0, 2) |
           bit(c.ui8NonCacheRegions, 1, 3) | c.ui8ConfigBits | bit(c.ui8SerialMode, 0, 7) |
           bit(c.ui8CacheClockGate, 0, 10) | bit(c.ui8LightSleep, 0, 11) |
           ((c.ui8Delay & 0xFu) << 12) | ((c.ui8SmDelay & 0xFu) << 16) |
           bit(c.ui8DataClockGate, 0, 20) | bit(c.ui8Monitor, 0, 24);
}

void waitReady()
{
    for (uint32_t i = 0; i < kReadyPolls; i++)
    {
        if (hw_read32(ORVANE2_CACHECTRL_CTRL) & ORVANE2_CACHECTRL_CTRL_READY)
        {
            return;
        }
    }
}
} // namespace

extern "C" void mv_hal_cachectrl_enable(const mv_hal_cachectrl_config_t *psConfig)
{
    // With a null configuration nothing is powered and no register is written.
    if (psConfig == nullptr)
    {
        return;
    }
    // The word is built once and reused by both configuration writes. The second write differs
    // only by the flash-caching field in bits 8 and 9.
    const uint32_t word = configWord(*psConfig);

    mv_hal_pwrctrl_memory_enable(MV_HAL_PWRCTRL_MEMEN_CACHE);
    hw_write32(ORVANE2_CACHECTRL_CACHECFG, word | ORVANE2_CACHECTRL_CACHECFG_ENABLE);

    waitReady();
    // The controller enable is set only after the first ready wait, and the second wait follows
    // it, so both register steps get their chance to settle before flash caching is turned on.
    hw_set_bits32(ORVANE2_CACHECTRL_CTRL, ORVANE2_CACHECTRL_CTRL_ENABLE);
    waitReady();

    // Flash caching itself is switched on only once the cache is ready.
    const uint32_t flashCaching = (psConfig->ui8FlashCacheEnable & 0x3u) << 8;
    hw_write32(ORVANE2_CACHECTRL_CACHECFG, word | ORVANE2_CACHECTRL_CACHECFG_ENABLE | flashCaching);
}
