/* Fault capture on Orvane2: the chip's bus-fault record comes from its MCU
 * control block. In a file of its own so that a test image can supply its
 * own collector and still use everything else. */
#include <stdbool.h>

#include "hw/hw_reg.h"
#include "mv_util_faultisr.h"
#include "mv_util_faultisr_chip.h"

void mv_util_faultisr_chip_record(volatile mv_hal_mcuctrl_fault_t *psRecord)
{
    psRecord->bICODE = false;
    psRecord->ui32ICODE = 0u;
    psRecord->bDCODE = false;
    psRecord->ui32DCODE = 0u;
    psRecord->bSYS = false;
    psRecord->ui32SYS = 0u;

    mv_hal_mcuctrl_fault_t sChip = {false, 0u, false, 0u, false, 0u};
    mv_hal_mcuctrl_fault_status(&sChip);
    psRecord->bICODE = sChip.bICODE;
    psRecord->ui32ICODE = sChip.ui32ICODE;
    psRecord->bDCODE = sChip.bDCODE;
    psRecord->ui32DCODE = sChip.ui32DCODE;
    psRecord->bSYS = sChip.bSYS;
    psRecord->ui32SYS = sChip.ui32SYS;
}

void mv_util_faultisr_collect_data(uintptr_t u32IsrSP)
{
    /* Volatile so that both records stay in the frame for the debugger. */
    volatile mv_fault_t sFaultData;
    volatile mv_hal_mcuctrl_fault_t sHalFaultData;

    mv_util_faultisr_capture(u32IsrSP, &sFaultData);
    mv_util_faultisr_chip_record(&sHalFaultData);

    hw_endless_loop("mv_util_faultisr_collect_data");
}
