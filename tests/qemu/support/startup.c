/*
 * Start-up of the QEMU test images on mps2-an386 (Cortex-M4F).
 *
 * The vector table sits at 0x0, where the core fetches the initial stack
 * pointer and the reset vector. Reset turns the FPU on before any compiled
 * code can touch a floating-point register, brings up .data and .bss and runs
 * the static constructors (test registration depends on them) through the
 * hardware seam's start-up, the firmware images' own, calls main and hands
 * its result to the emulator as the exit status.
 *
 * Every exception the test does not claim ends the run with a report and a
 * failing status, so a stray interrupt or a fault can never pass as success
 * or hang the harness.
 */
#include <stddef.h>
#include <stdint.h>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "semihost.h"

/* Number of external interrupt lines wired on mps2-an386. */
#define QEMU_IRQ_LINES 32

extern uint32_t __stack_top[];

int main(void);

void Reset_Handler(void);
void qemu_start(void);
void Fault_Handler(void);
void Default_Handler(void);
void qemu_fault_report(const uint32_t *frame, uint32_t ipsr, uint32_t exc_return);

/* Exceptions and interrupts a test image may claim by defining the handler. */
#define WEAK_DEFAULT __attribute__((weak, alias("Default_Handler")))
void SVC_Handler(void) WEAK_DEFAULT;
void DebugMon_Handler(void) WEAK_DEFAULT;
void PendSV_Handler(void) WEAK_DEFAULT;
void SysTick_Handler(void) WEAK_DEFAULT;
void Irq_Handler(void) WEAK_DEFAULT;

typedef void (*vector_t)(void);

__attribute__((section(".isr_vector"), used))
const vector_t qemu_vector_table[16 + QEMU_IRQ_LINES] = {
    [0] = (vector_t)__stack_top,
    [CM4_EXC_RESET] = Reset_Handler,
    [CM4_EXC_NMI] = Fault_Handler,
    [CM4_EXC_HARDFAULT] = Fault_Handler,
    [CM4_EXC_MEMMANAGE] = Fault_Handler,
    [CM4_EXC_BUSFAULT] = Fault_Handler,
    [CM4_EXC_USAGEFAULT] = Fault_Handler,
    [7 ... 10] = Default_Handler,
    [CM4_EXC_SVCALL] = SVC_Handler,
    [CM4_EXC_DEBUGMON] = DebugMon_Handler,
    [13] = Default_Handler,
    [CM4_EXC_PENDSV] = PendSV_Handler,
    [CM4_EXC_SYSTICK] = SysTick_Handler,
    [CM4_EXC_IRQ0... CM4_EXC_IRQ0 + QEMU_IRQ_LINES - 1] = Irq_Handler,
};

/*
 * Written in assembly because the FPU must be enabled before the first
 * instruction the compiler may emit for hard-float code.
 */
__attribute__((naked, noreturn)) void Reset_Handler(void)
{
    __asm__ volatile("ldr r0, =0xE000ED88\n" /* CPACR */
                     "ldr r1, [r0]\n"
                     "orr r1, r1, #(0xF << 20)\n" /* CP10 and CP11: full access */
                     "str r1, [r0]\n"
                     "dsb\n"
                     "isb\n"
                     "b qemu_start\n"
                     ".ltorg\n");
}

__attribute__((noreturn, used)) void qemu_start(void)
{
    hw_init_ram_sections();
    semihost_exit(main());
}

/* Picks the stack the faulting context used, so the report can show the
 * stacked PC, LR and xPSR. */
__attribute__((naked, noreturn)) void Fault_Handler(void)
{
    __asm__ volatile("tst lr, #4\n"
                     "ite eq\n"
                     "mrseq r0, msp\n"
                     "mrsne r0, psp\n"
                     "mrs r1, ipsr\n"
                     "mov r2, lr\n"
                     "b qemu_fault_report\n");
}

static const char *exception_name(uint32_t exception)
{
    switch (exception)
    {
        case CM4_EXC_NMI:
            return "NMI";
        case CM4_EXC_HARDFAULT:
            return "HardFault";
        case CM4_EXC_MEMMANAGE:
            return "MemManage";
        case CM4_EXC_BUSFAULT:
            return "BusFault";
        case CM4_EXC_USAGEFAULT:
            return "UsageFault";
        default:
            return "exception";
    }
}

static void write_field(const char *label, uint32_t value)
{
    semihost_write0(label);
    semihost_write_hex32(value);
}

__attribute__((noreturn, used)) void qemu_fault_report(const uint32_t *frame, uint32_t ipsr,
                                                       uint32_t exc_return)
{
    const uint32_t exception = ipsr & CM4_ICSR_VECTACTIVE_MASK;
    semihost_write0("\nFAULT: ");
    semihost_write0(exception_name(exception));
    semihost_write0(" (exception ");
    semihost_write_u32(exception);
    semihost_write0(")");
    write_field(" pc=", frame[6]);
    write_field(" lr=", frame[5]);
    write_field(" xpsr=", frame[7]);
    write_field(" exc_return=", exc_return);
    write_field("\n       cfsr=", hw_read32(CM4_SCB_CFSR));
    write_field(" hfsr=", hw_read32(CM4_SCB_HFSR));
    write_field(" mmfar=", hw_read32(CM4_SCB_MMFAR));
    write_field(" bfar=", hw_read32(CM4_SCB_BFAR));
    semihost_write0("\n");
    semihost_exit(1);
}

void Default_Handler(void)
{
    semihost_write0("\nFAULT: unexpected exception ");
    semihost_write_u32(__get_IPSR() & CM4_ICSR_VECTACTIVE_MASK);
    semihost_write0("\n");
    semihost_exit(1);
}
