// What the update server needs around it in the fuzz target: a 1 MB flash in
// RAM with the boot ROM's erase and program rules, the stack's notification
// and close, the timers, and an image check that passes when the
// signature's first byte is 0 (so that both VERIFY outcomes are reached
// without the curve arithmetic).
#include "mvotas_fuzz_stubs.h"

#include <cstdlib>
#include <cstring>

#include "att_api.h"
#include "dm_api.h"
#include "hw/hw_reg.h"
#include "mv_hal_flash.h"
#include "mv_hal_interrupt_master.h"
#include "mv_hal_mcuctrl.h"
#include "mv_hal_reset.h"
#include "mv_util_delay.h"
#include "mvotas_image_check.h"
#include "wsf_timer.h"

namespace
{
constexpr uint32_t kFlashSize = 0x100000;
uint8_t g_flash[kFlashSize];
unsigned g_replies;
} // namespace

void mvotasFuzzEraseFlash()
{
    std::memset(g_flash, 0xFF, sizeof(g_flash));
    g_replies = 0;
}

void mvotasFuzzLoadFlash(uint32_t addr, const uint8_t *p, uint32_t len)
{
    std::memcpy(g_flash + addr, p, len);
}

unsigned mvotasFuzzReplies()
{
    return g_replies;
}

extern "C" uint32_t hw_flash_read32(uint32_t addr)
{
    uint32_t v = 0;
    hw_flash_read(addr, &v, 4);
    return v;
}

extern "C" void hw_flash_read(uint32_t addr, void *dst, size_t len)
{
    // The server reads only what its guarded interface or the flag page
    // allow; anything else is a fault of the code under test.
    if (addr > kFlashSize || len > kFlashSize - addr)
    {
        std::abort();
    }
    std::memcpy(dst, g_flash + addr, len);
}

extern "C" int mv_hal_flash_page_erase(uint32_t, uint32_t inst, uint32_t page)
{
    if (inst > 1 || page > 63)
    {
        return 2;
    }
    std::memset(g_flash + inst * 0x80000 + page * 0x2000, 0xFF, 0x2000);
    return 0;
}

extern "C" int mv_hal_flash_program_main(uint32_t, uint32_t *src, uint32_t dst, uint32_t words)
{
    if (dst % 4 != 0 || dst > kFlashSize || words > (kFlashSize - dst) / 4)
    {
        return 2;
    }
    const auto *s = reinterpret_cast<const uint8_t *>(src);
    for (uint32_t i = 0; i < 4 * words; i++)
    {
        g_flash[dst + i] &= s[i];
    }
    return 0;
}

extern "C" uint32_t mv_hal_interrupt_master_disable(void)
{
    return 0;
}

extern "C" void mv_hal_interrupt_master_set(uint32_t) {}

extern "C" void mv_hal_mcuctrl_device_info_get(mv_hal_mcuctrl_device_t *psDevice)
{
    std::memset(psDevice, 0, sizeof(*psDevice));
    psDevice->ui32FlashSize = kFlashSize;
}

extern "C" void mv_hal_reset_poi(void) {}
extern "C" void mv_util_delay_ms(uint32_t) {}

extern "C" void WsfTimerStartMs(wsfTimer_t *pTimer, wsfTimerTicks_t)
{
    pTimer->isStarted = TRUE;
}

extern "C" void AttsHandleValueNtf(dmConnId_t, uint16_t handle, uint16_t len, uint8_t *pValue)
{
    // A reply is a length, command, status and at most the 4-byte offset.
    if (handle != 0x0304 || len < 4 || len > 8 || pValue[0] != len - 3 || pValue[1] != 0)
    {
        std::abort();
    }
    g_replies++;
}

extern "C" void DmConnClose(uint8_t, dmConnId_t, uint8_t) {}

namespace
{
uint32_t g_checked;
} // namespace

extern "C" void mvotasImageCheckStart(uint32_t, uint32_t, uint32_t, uint32_t)
{
    g_checked = 0;
}

extern "C" void mvotasImageCheckUpdate(const uint8_t *pData, size_t len)
{
    for (size_t i = 0; i < len; i++)
    {
        g_checked += pData[i];
    }
}

extern "C" bool mvotasImageCheckFinish(const uint8_t *pSignature)
{
    return pSignature[0] == 0;
}
