/*
 * Fault capture: what the fault handlers record for a debugger before they
 * stop.
 *
 * The fault entry (mv_fault_isr on Orvane2, HardFault_Handler on Orvane3)
 * works out which stack the faulting code used and hands the frame the core
 * stacked there to mv_util_faultisr_collect_data(), which fills two volatile
 * records on its own stack (this module's mv_fault_t and the chip's bus-fault
 * record) and then stops for good. Nothing is printed: a debugger reads the
 * records from the halted frame.
 *
 * Stack addresses are uintptr_t: the same width as the core's 32-bit
 * registers on the target, and a host pointer on the virtual board.
 */
#ifndef MV_UTIL_FAULTISR_H
#define MV_UTIL_FAULTISR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Words of the frame the core stacks on exception entry. */
#define MV_FAULT_FRAME_R0 0u
#define MV_FAULT_FRAME_R1 1u
#define MV_FAULT_FRAME_R2 2u
#define MV_FAULT_FRAME_R3 3u
#define MV_FAULT_FRAME_R12 4u
#define MV_FAULT_FRAME_LR 5u
#define MV_FAULT_FRAME_PC 6u
#define MV_FAULT_FRAME_PSR 7u

/* Bus fault status (CFSR bits 8..15): precise data bus error. */
#define MV_FAULT_BFSR_PRECISERR 0x02u
/* Fault address when the fault was not a precise data bus error. */
#define MV_FAULT_ADDR_UNKNOWN 0xFFFFFFFFu
/* Exception return value bit 2: the interrupted code ran on the process stack. */
#define MV_FAULT_EXC_RETURN_PSP 0x4u

    typedef struct
    {
        uint32_t u32R0;
        uint32_t u32R1;
        uint32_t u32R2;
        uint32_t u32R3;
        uint32_t u32R12;
        uint32_t u32LR;
        uint32_t u32PC;
        uint32_t u32PSR;
        uint32_t u32FaultAddr; /* stacked PC of a precise data bus error, else 0xFFFFFFFF */
        uint32_t u32BFAR;
        uint32_t u32CFSR;
        uint8_t u8MMSR;   /* CFSR bits 0..7 */
        uint8_t u8BFSR;   /* CFSR bits 8..15 */
        uint16_t u16UFSR; /* CFSR bits 16..31 */
    } mv_fault_t;

    /* Word `regnum` of the exception frame at `u32SP`. */
    uint32_t getStackedReg(uint32_t regnum, uintptr_t u32SP);

    /* Fills the records and stops in an endless loop; one form per chip (the
     * chip's bus-fault record comes from its chip support). */
    void mv_util_faultisr_collect_data(uintptr_t u32IsrSP);

    /* The parts of the capture that are the same on both chips. */

    /* The frame to record: the process stack when bit 2 of the exception return
     * value is set, else the main-stack frame. */
    uintptr_t mv_util_faultisr_frame_select(uint32_t ui32ExcReturn, uintptr_t u32MspFrame,
                                            uintptr_t u32Psp);

    /* Reads CFSR and BFAR and the stacked frame at `u32IsrSP` into `psFault`. */
    void mv_util_faultisr_capture(uintptr_t u32IsrSP, volatile mv_fault_t *psFault);

    /* What the fault entry calls (see HW_FAULT_ENTRY): selects the frame and
     * collects. Never returns. */
    void mv_util_faultisr_entry(uint32_t ui32ExcReturn, uintptr_t u32MspFrame, uintptr_t u32Psp);

#ifdef __cplusplus
}
#endif

#endif /* MV_UTIL_FAULTISR_H */
