/* Fault capture, the part shared by both chips. */
#include "mv_util_faultisr.h"

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"

/* Eleven 32-bit words plus two bytes and a halfword make 44 + 4 = 48 bytes, with no padding
   between the fields. */
_Static_assert(sizeof(mv_fault_t) == 48, "mv_fault_t is the 48-byte record a debugger reads");

/* regnum counts 32-bit words, so MV_FAULT_FRAME_PC (6) reads the word at u32SP + 24. */
uint32_t getStackedReg(uint32_t regnum, uintptr_t u32SP)
{
    /* The frame lives in RAM, not in a peripheral: a plain volatile read. */
    return ((const volatile uint32_t *)u32SP)[regnum];
}

uintptr_t mv_util_faultisr_frame_select(uint32_t ui32ExcReturn, uintptr_t u32MspFrame,
                                        uintptr_t u32Psp)
{
    /* Bit 2 of the exception return value set means the interrupted code used the process stack.
       For example, 0xFFFFFFFD selects u32Psp and 0xFFFFFFF9 selects u32MspFrame. */
    return (ui32ExcReturn & MV_FAULT_EXC_RETURN_PSP) != 0u ? u32Psp : u32MspFrame;
}

void mv_util_faultisr_capture(uintptr_t u32IsrSP, volatile mv_fault_t *psFault)
{
    /* CFSR is read once and then split into its three status fields, so all of them describe the
       same reading. */
    const uint32_t cfsr = hw_read32(CM4_SCB_CFSR);
    psFault->u32CFSR = cfsr;
    psFault->u8MMSR = (uint8_t)(cfsr & 0xFFu);
    psFault->u8BFSR = (uint8_t)((cfsr >> 8) & 0xFFu);
    psFault->u16UFSR = (uint16_t)(cfsr >> 16);
    psFault->u32BFAR = hw_read32(CM4_SCB_BFAR);
    /* Only a precise data bus error gets an address here, and that address is the stacked PC. BFAR
       is stored on its own whatever its valid bit says. */
    psFault->u32FaultAddr = (psFault->u8BFSR & MV_FAULT_BFSR_PRECISERR) != 0u
                                ? getStackedReg(MV_FAULT_FRAME_PC, u32IsrSP)
                                : MV_FAULT_ADDR_UNKNOWN;
    psFault->u32R0 = getStackedReg(MV_FAULT_FRAME_R0, u32IsrSP);
    psFault->u32R1 = getStackedReg(MV_FAULT_FRAME_R1, u32IsrSP);
    psFault->u32R2 = getStackedReg(MV_FAULT_FRAME_R2, u32IsrSP);
    psFault->u32R3 = getStackedReg(MV_FAULT_FRAME_R3, u32IsrSP);
    psFault->u32R12 = getStackedReg(MV_FAULT_FRAME_R12, u32IsrSP);
    psFault->u32LR = getStackedReg(MV_FAULT_FRAME_LR, u32IsrSP);
    psFault->u32PC = getStackedReg(MV_FAULT_FRAME_PC, u32IsrSP);
    psFault->u32PSR = getStackedReg(MV_FAULT_FRAME_PSR, u32IsrSP);
}

void mv_util_faultisr_entry(uint32_t ui32ExcReturn, uintptr_t u32MspFrame, uintptr_t u32Psp)
{
    /* The frame is selected before collection. collect_data ends in an endless loop, so this call
       never returns. */
    mv_util_faultisr_collect_data(
        mv_util_faultisr_frame_select(ui32ExcReturn, u32MspFrame, u32Psp));
}
