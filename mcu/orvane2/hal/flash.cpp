// Boot-ROM delay, bounded polls, page erase and main-flash programming.
#include "mv_hal_flash.h"

#include "hw/hw_bootrom.h"
#include "hw/hw_reg.h"

namespace
{
// Delay after each failed check of a bounded poll.
constexpr uint32_t kPollDelayCount = 12u;

uint32_t *flashPointer(uint32_t address)
{
    return reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(address));
}
} // namespace

extern "C" void mv_hal_flash_delay(uint32_t ui32Iterations)
{
    hw_bootrom()->delay(ui32Iterations);
}

extern "C" uint32_t mv_hal_flash_delay_status_change(uint32_t ui32Iterations, uint32_t ui32Address,
                                                     uint32_t ui32Mask, uint32_t ui32Value)
{
    for (uint32_t i = 0; i < ui32Iterations; i++)
    {
        if ((hw_read32(ui32Address) & ui32Mask) == ui32Value)
        {
            return 1u;
        }
        hw_bootrom()->delay(kPollDelayCount);
    }
    return 0u;
}

extern "C" int mv_hal_flash_page_erase(uint32_t ui32Value, uint32_t ui32FlashInst,
                                       uint32_t ui32PageNum)
{
    return hw_bootrom()->flash_page_erase(ui32Value, ui32FlashInst, ui32PageNum);
}

extern "C" int mv_hal_flash_program_main(uint32_t ui32Value, uint32_t *pui32Src, uint32_t ui32Dst,
                                         uint32_t ui32NumWords)
{
    // Nothing to program. Without this, a zero-length request whose source
    // sits at the top of SRAM would take the split path below and program
    // the word before the source to the word before the destination.
    if (ui32NumWords == 0u)
    {
        return 0;
    }

    const uintptr_t sourceEnd =
        reinterpret_cast<uintptr_t>(pui32Src) + 4u * static_cast<uintptr_t>(ui32NumWords);
    if (sourceEnd != ORVANE2_SRAM_TOP)
    {
        return hw_bootrom()->flash_program_main(ui32Value, pui32Src, flashPointer(ui32Dst),
                                                ui32NumWords);
    }

    // The ROM routine must never be handed a source range that ends exactly
    // at the top of SRAM: program all but the last word in place, then the
    // last word from a copy on the stack.
    if (ui32NumWords > 1u)
    {
        const int result =
            mv_hal_flash_program_main(ui32Value, pui32Src, ui32Dst, ui32NumWords - 1u);
        if (result != 0)
        {
            return result;
        }
    }
    // The last word sits at a fixed chip address (the top word of SRAM); read
    // it through the bus accessor so the virtual board's SRAM serves it too.
    uint32_t lastWord = hw_read32(ORVANE2_SRAM_TOP - 4u);
    return hw_bootrom()->flash_program_main(ui32Value, &lastWord,
                                            flashPointer(ui32Dst + 4u * (ui32NumWords - 1u)), 1u);
}
