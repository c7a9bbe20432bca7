/*
 * Fault capture on the emulated Cortex-M4F: a precise data bus error from
 * thread mode, on the main stack or (FAULT_FROM_PSP) on a process stack, goes
 * through the image's own vector table to the start-up unit's fault entry,
 * which must pick the stack the faulting code used and hand over the frame
 * the core stacked there. This image supplies the collector (the start-up
 * unit's entry and the shared capture are the SDK's): instead of stopping,
 * it checks the record against what the faulting code put in its registers
 * and reports through semihosting.
 */
#include <stdbool.h>
#include <stdint.h>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_startup.h"
#include "mv_util_faultisr.h"
#include "semihost.h"

/* Nothing answers here on mps2-an386: a load is a precise bus error. */
#define BAD_ADDRESS 0x60000000u

#define SENTINEL_R1 0x11u
#define SENTINEL_R2 0x22u
#define SENTINEL_R3 0x33u
#define SENTINEL_R12 0xCCu
#define SENTINEL_LR 0x0000ABC1u

/* CFSR bus fault status: precise data bus error, BFAR valid. */
#define BFSR_PRECISE_WITH_ADDRESS 0x82u

extern const char fault_load_insn[];

/* Loads from `address` with known values in every other stacked register;
 * the load faults and never returns. */
void fault_load(uint32_t address);
__attribute__((naked, noreturn, used)) void fault_load(uint32_t address)
{
    (void)address;
    __asm volatile("movs r1, #0x11\n"
                   "movs r2, #0x22\n"
                   "movs r3, #0x33\n"
                   "mov r12, #0xCC\n"
                   "ldr lr, =0x0000ABC1\n"
                   ".global fault_load_insn\n"
                   "fault_load_insn:\n"
                   "ldr r0, [r0]\n"
                   "b .\n"
                   ".ltorg\n");
}

#if FAULT_FROM_PSP
/* Thread mode on the process stack from here on: PSP = `top`, CONTROL.SPSEL
 * set, then fault_load(address). */
__attribute__((naked, noreturn)) static void fault_on_process_stack(uint32_t address, uint32_t top)
{
    (void)address;
    (void)top;
    __asm volatile("msr psp, r1\n"
                   "movs r2, #2\n"
                   "msr control, r2\n"
                   "isb\n"
                   "b fault_load\n");
}

static uint64_t g_process_stack[128];
#endif
/* What PSP holds while the main stack is in use: a frame of wrong values, so
 * that picking the wrong stack shows. */
static uint32_t g_decoy_frame[32];
static uint32_t g_failures;

static void expect(const char *what, uint32_t actual, uint32_t expected)
{
    if (actual != expected)
    {
        semihost_write0("FAIL: ");
        semihost_write0(what);
        semihost_write0(": ");
        semihost_write_hex32(actual);
        semihost_write0(", expected ");
        semihost_write_hex32(expected);
        semihost_write0("\n");
        g_failures++;
    }
}

static void expect_true(const char *what, bool ok)
{
    if (!ok)
    {
        semihost_write0("FAIL: ");
        semihost_write0(what);
        semihost_write0("\n");
        g_failures++;
    }
}

void mv_util_faultisr_collect_data(uintptr_t u32IsrSP)
{
    volatile mv_fault_t record;
    mv_util_faultisr_capture(u32IsrSP, &record);

#if FAULT_FROM_PSP
    expect_true("the frame is on the process stack",
                u32IsrSP >= (uintptr_t)g_process_stack &&
                    u32IsrSP < (uintptr_t)(g_process_stack + 128));
#else
    expect_true("the frame is on the main stack",
                u32IsrSP >= (uintptr_t)pui32Stack &&
                    u32IsrSP < (uintptr_t)pui32Stack + MV_STARTUP_STACK_BYTES);
#endif
    expect("u32R0", record.u32R0, BAD_ADDRESS);
    expect("u32R1", record.u32R1, SENTINEL_R1);
    expect("u32R2", record.u32R2, SENTINEL_R2);
    expect("u32R3", record.u32R3, SENTINEL_R3);
    expect("u32R12", record.u32R12, SENTINEL_R12);
    expect("u32LR", record.u32LR, SENTINEL_LR);
    expect("u32PC", record.u32PC, (uint32_t)(uintptr_t)fault_load_insn);
    expect("u32PSR Thumb bit", (record.u32PSR >> 24) & 1u, 1u);
    expect("u32PSR exception number (thread mode)", record.u32PSR & 0x1FFu, 0u);
    expect("u32FaultAddr (the stacked PC)", record.u32FaultAddr,
           (uint32_t)(uintptr_t)fault_load_insn);
    expect("u32BFAR", record.u32BFAR, BAD_ADDRESS);
    expect("u8BFSR", record.u8BFSR, BFSR_PRECISE_WITH_ADDRESS);
    expect("u8MMSR", record.u8MMSR, 0u);
    expect("u16UFSR", record.u16UFSR, 0u);
    expect("u32CFSR", record.u32CFSR, (uint32_t)BFSR_PRECISE_WITH_ADDRESS << 8);
    expect("the fault was taken as a hard fault", __get_IPSR() & 0x1FFu, 3u);

    semihost_write0(g_failures == 0u ? "fault capture: PASS\n" : "fault capture: FAILED\n");
    semihost_exit(g_failures == 0u ? 0 : 1);
}

int main(void)
{
    /* The bus fault handler stays disabled: the fault escalates to the hard
     * fault, the one fault entry both chips capture. */
    for (uint32_t i = 0; i < 32u; i++)
    {
        g_decoy_frame[i] = 0xDEC0DE00u + i;
    }
    semihost_write0(FAULT_FROM_PSP ? "fault from a process-stack thread\n"
                                   : "fault from thread mode on the main stack\n");
#if FAULT_FROM_PSP
    fault_on_process_stack(BAD_ADDRESS, (uint32_t)(uintptr_t)(g_process_stack + 128));
#else
    __asm volatile("msr psp, %0" ::"r"(g_decoy_frame) : "memory");
    fault_load(BAD_ADDRESS);
#endif
}
