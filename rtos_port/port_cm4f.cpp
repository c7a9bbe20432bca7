// The context switch on the Cortex-M4F: a task's first stack frame, the
// start of the first task through a supervisor call, and PendSV, which
// saves R4 to R11 (and S16 to S31 when the task has floating-point state)
// on the task's process stack and restores the next task's.
//
// The hardware stacks R0 to R3, R12, LR, PC and xPSR (and S0 to S15 with
// FPSCR, lazily) on exception entry; the exception return value, saved with
// the registers, records whether the task had a floating-point frame.
#include "FreeRTOS.h"
#include "hw/hw_reg.h"
#include "mv_freertos_port.h"
#include "port_chip.h"
#include "task.h"

#define PORT_STRINGIFY_(x) #x
#define PORT_STRINGIFY(x) PORT_STRINGIFY_(x)

namespace
{

constexpr StackType_t kInitialXpsr = 0x01000000u; // Thumb state
constexpr StackType_t kStartAddressMask = 0xFFFFFFFEu;
// Thread mode, process stack, no floating-point frame.
constexpr StackType_t kInitialExcReturn = 0xFFFFFFFDu;

} // namespace

extern "C"
{

    StackType_t *pxPortInitialiseStack(StackType_t *pxTopOfStack, TaskFunction_t pxCode,
                                       void *pvParameters)
    {
        // One word left free at the top keeps the frame 8-byte aligned.
        pxTopOfStack--;
        *pxTopOfStack = kInitialXpsr;
        pxTopOfStack--;
        *pxTopOfStack =
            static_cast<StackType_t>(reinterpret_cast<uintptr_t>(pxCode)) & kStartAddressMask;
        pxTopOfStack--;
        *pxTopOfStack =
            static_cast<StackType_t>(reinterpret_cast<uintptr_t>(&prvTaskExitError)); // LR
        pxTopOfStack -= 5; // R12, R3, R2, R1
        *pxTopOfStack = static_cast<StackType_t>(reinterpret_cast<uintptr_t>(pvParameters)); // R0
        pxTopOfStack--;
        *pxTopOfStack = kInitialExcReturn;
        pxTopOfStack -= 8; // R11 to R4
        return pxTopOfStack;
    }

    __attribute__((naked)) void vPortStartFirstTask(void)
    {
        // The main stack starts over from the top given in the vector table: what
        // ran before the scheduler never resumes.
        __asm volatile("  movw r0, #0xED08      \n" // VTOR
                       "  movt r0, #0xE000      \n"
                       "  ldr r0, [r0]          \n"
                       "  ldr r0, [r0]          \n"
                       "  msr msp, r0           \n"
                       "  mov r0, #0            \n" // privileged, main stack, no FP context
                       "  msr control, r0       \n"
                       "  cpsie i               \n"
                       "  cpsie f               \n"
                       "  dsb                   \n"
                       "  isb                   \n"
                       "  svc 0                 \n"
                       "  nop                   \n");
    }

    __attribute__((naked)) void PORT_SVC_HANDLER(void)
    {
        __asm volatile("  ldr r3, 1f                \n"
                       "  ldr r1, [r3]              \n" // pxCurrentTCB
                       "  ldr r0, [r1]              \n" // its saved stack top
                       "  ldmia r0!, {r4-r11, r14}  \n"
                       "  msr psp, r0               \n"
                       "  isb                       \n"
                       "  mov r0, #0                \n"
                       "  msr basepri, r0           \n"
                       "  bx r14                    \n"
                       "  .align 2                  \n"
                       "1: .word pxCurrentTCB       \n");
    }

    HW_ASM_USES(vTaskSwitchContext);

    // clang-format off
    __attribute__((naked)) void PORT_PENDSV_HANDLER(void)
    {
        __asm volatile("  mrs r0, psp                         \n"
                       "  isb                                 \n"
                       "  ldr r3, 1f                          \n"
                       "  ldr r2, [r3]                        \n"
                       "  tst r14, #0x10                      \n" // bit 4 clear: FP frame
                       "  it eq                               \n"
                       "  vstmdbeq r0!, {s16-s31}             \n"
                       "  stmdb r0!, {r4-r11, r14}            \n"
                       "  str r0, [r2]                        \n" // saved stack top
                       "  stmdb sp!, {r0, r3}                 \n"
                       "  mov r0, #" PORT_STRINGIFY(configMAX_SYSCALL_INTERRUPT_PRIORITY) " \n"
                       "  msr basepri, r0                     \n"
                       "  dsb                                 \n"
                       "  isb                                 \n"
                       "  bl vTaskSwitchContext               \n"
                       "  mov r0, #0                          \n"
                       "  msr basepri, r0                     \n"
                       "  ldmia sp!, {r0, r3}                 \n"
                       "  ldr r1, [r3]                        \n" // the next task
                       "  ldr r0, [r1]                        \n"
                       "  ldmia r0!, {r4-r11, r14}            \n"
                       "  tst r14, #0x10                      \n"
                       "  it eq                               \n"
                       "  vldmiaeq r0!, {s16-s31}             \n"
                       "  msr psp, r0                         \n"
                       "  isb                                 \n"
                       "  bx r14                              \n"
                       "  .align 2                            \n"
                       "1: .word pxCurrentTCB                 \n");
    }
    // clang-format on

} // extern "C"
