// Instrumentation trace: enable and print on stimulus port 0.
#include "mv_hal_itm.h"

#include "cmsis_cm4.h"

namespace
{
constexpr uint32_t kTracePrivilegeAll = 0xFu;
constexpr uint32_t kAllStimulusPorts = 0xFFFFFFFFu;
// ITM on, time stamps and synchronisation packets, trace bus id 0x15.
constexpr uint32_t kTraceControl = 0x00150511u;
// Bound on the waits for the trace port: far more than the SWO output of one
// FIFO entry takes at 1 Mbaud.
constexpr uint32_t kReadyPolls = 100000u;
} // namespace

extern "C" void mv_hal_itm_enable(void)
{
    hw_set_bits32(CM4_DEMCR, CM4_DEMCR_TRCENA);
    for (uint32_t i = 0; i < kReadyPolls && (hw_read32(CM4_DEMCR) & CM4_DEMCR_TRCENA) == 0u; i++)
    {
    }
    hw_write32(CM4_ITM_LAR, CM4_ITM_LAR_KEY);
    hw_write32(CM4_ITM_TPR, kTracePrivilegeAll);
    hw_write32(CM4_ITM_TER, kAllStimulusPorts);
    hw_write32(CM4_ITM_TCR, kTraceControl);
}

extern "C" void mv_hal_itm_print(char *pcString)
{
    if (pcString == nullptr)
    {
        return;
    }
    for (; *pcString != '\0'; pcString++)
    {
        // A port that stays busy (trace stopped by a debugger) costs the
        // character, never the device.
        uint32_t polls = 0;
        while (hw_read32(CM4_ITM_STIM(0)) == 0u && polls < kReadyPolls)
        {
            polls++;
        }
        if (polls < kReadyPolls)
        {
            hw_write8(CM4_ITM_STIM(0), static_cast<uint8_t>(*pcString));
        }
    }
}
