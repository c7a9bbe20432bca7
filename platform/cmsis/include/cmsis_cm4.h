/*
 * ARMv7-M core for the Cortex-M4F: special registers, barriers and sleep, and
 * the System Control Space (NVIC, SCB, SysTick, DWT, ITM, TPIU, FPU) by
 * address.
 *
 * The intrinsics keep their customary names so that code reads as any
 * Cortex-M firmware does. On the target they are the instructions; on the
 * host they are calls into the virtual CPU (see hw_reg.h).
 */
#ifndef CMSIS_CM4_H
#define CMSIS_CM4_H

#include <stdint.h>

#include "hw/hw_reg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Implemented priority bits of both chips' NVIC: levels 0x00, 0x20 .. 0xE0. */
#define CM4_NVIC_PRIO_BITS 3u

/* ---- System Control Space ------------------------------------------- */
#define CM4_SCS_BASE 0xE000E000u
#define CM4_ICTR (CM4_SCS_BASE + 0x004u)

#define CM4_SYST_CSR 0xE000E010u
#define CM4_SYST_RVR 0xE000E014u
#define CM4_SYST_CVR 0xE000E018u
#define CM4_SYST_CALIB 0xE000E01Cu
#define CM4_SYST_CSR_ENABLE (1u << 0)
#define CM4_SYST_CSR_TICKINT (1u << 1)
#define CM4_SYST_CSR_CLKSOURCE (1u << 2)
#define CM4_SYST_CSR_COUNTFLAG (1u << 16)

#define CM4_NVIC_ISER(n) (0xE000E100u + 4u * (n))
#define CM4_NVIC_ICER(n) (0xE000E180u + 4u * (n))
#define CM4_NVIC_ISPR(n) (0xE000E200u + 4u * (n))
#define CM4_NVIC_ICPR(n) (0xE000E280u + 4u * (n))
#define CM4_NVIC_IABR(n) (0xE000E300u + 4u * (n))
#define CM4_NVIC_IPR(irq) (0xE000E400u + (uint32_t)(irq)) /* byte access */
#define CM4_NVIC_STIR 0xE000EF00u

#define CM4_SCB_CPUID 0xE000ED00u
#define CM4_SCB_ICSR 0xE000ED04u
#define CM4_SCB_VTOR 0xE000ED08u
#define CM4_SCB_AIRCR 0xE000ED0Cu
#define CM4_SCB_SCR 0xE000ED10u
#define CM4_SCB_CCR 0xE000ED14u
#define CM4_SCB_SHPR1 0xE000ED18u
#define CM4_SCB_SHPR2 0xE000ED1Cu
#define CM4_SCB_SHPR3 0xE000ED20u
#define CM4_SCB_SHCSR 0xE000ED24u
#define CM4_SCB_CFSR 0xE000ED28u
#define CM4_SCB_HFSR 0xE000ED2Cu
#define CM4_SCB_MMFAR 0xE000ED34u
#define CM4_SCB_BFAR 0xE000ED38u
#define CM4_SCB_CPACR 0xE000ED88u
#define CM4_DEMCR 0xE000EDFCu
#define CM4_FPCCR 0xE000EF34u
#define CM4_FPCAR 0xE000EF38u
#define CM4_FPDSCR 0xE000EF3Cu

#define CM4_ICSR_NMIPENDSET (1u << 31)
#define CM4_ICSR_PENDSVSET (1u << 28)
#define CM4_ICSR_PENDSVCLR (1u << 27)
#define CM4_ICSR_PENDSTSET (1u << 26)
#define CM4_ICSR_PENDSTCLR (1u << 25)
#define CM4_ICSR_ISRPENDING (1u << 22)
#define CM4_ICSR_VECTPENDING_MASK 0x001FF000u
#define CM4_ICSR_RETTOBASE (1u << 11)
#define CM4_ICSR_VECTACTIVE_MASK 0x000001FFu

#define CM4_AIRCR_VECTKEY (0x05FAu << 16)
#define CM4_AIRCR_PRIGROUP_MASK (7u << 8)
#define CM4_AIRCR_SYSRESETREQ (1u << 2)

#define CM4_SCR_SLEEPONEXIT (1u << 1)
#define CM4_SCR_SLEEPDEEP (1u << 2)

#define CM4_SHCSR_MEMFAULTENA (1u << 16)
#define CM4_SHCSR_BUSFAULTENA (1u << 17)
#define CM4_SHCSR_USGFAULTENA (1u << 18)

#define CM4_CPACR_CP10_CP11_FULL (0xFu << 20)
#define CM4_FPSCR_DN (1u << 25) /* default-NaN mode */
#define CM4_FPCCR_ASPEN (1u << 31)
#define CM4_FPCCR_LSPEN (1u << 30)

#define CM4_DEMCR_TRCENA (1u << 24)

/* ---- Debug and trace ------------------------------------------------- */
#define CM4_DWT_CTRL 0xE0001000u
#define CM4_DWT_CYCCNT 0xE0001004u
#define CM4_DWT_CTRL_CYCCNTENA (1u << 0)

#define CM4_ITM_STIM(port) (0xE0000000u + 4u * (port))
#define CM4_ITM_TER 0xE0000E00u
#define CM4_ITM_TPR 0xE0000E40u
#define CM4_ITM_TCR 0xE0000E80u
#define CM4_ITM_LAR 0xE0000FB0u
#define CM4_ITM_LSR 0xE0000FB4u
#define CM4_ITM_TCR_ITMENA (1u << 0)
#define CM4_ITM_LAR_KEY 0xC5ACCE55u

#define CM4_TPIU_BASE 0xE0040000u
#define CM4_TPIU_ACPR (CM4_TPIU_BASE + 0x010u)
#define CM4_TPIU_SPPR (CM4_TPIU_BASE + 0x0F0u)
#define CM4_TPIU_FFCR (CM4_TPIU_BASE + 0x304u)

/* Exception numbers of the system exceptions. */
enum
{
    CM4_EXC_RESET = 1,
    CM4_EXC_NMI = 2,
    CM4_EXC_HARDFAULT = 3,
    CM4_EXC_MEMMANAGE = 4,
    CM4_EXC_BUSFAULT = 5,
    CM4_EXC_USAGEFAULT = 6,
    CM4_EXC_SVCALL = 11,
    CM4_EXC_DEBUGMON = 12,
    CM4_EXC_PENDSV = 14,
    CM4_EXC_SYSTICK = 15,
    CM4_EXC_IRQ0 = 16
};

/* ---- Core intrinsics -------------------------------------------------- */
#if defined(__arm__)

static inline uint32_t __get_PRIMASK(void)
{
    uint32_t r;
    __asm volatile("mrs %0, primask" : "=r"(r));
    return r;
}
static inline void __set_PRIMASK(uint32_t v) { __asm volatile("msr primask, %0" ::"r"(v) : "memory"); }
static inline void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
static inline void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
static inline uint32_t __get_BASEPRI(void)
{
    uint32_t r;
    __asm volatile("mrs %0, basepri" : "=r"(r));
    return r;
}
static inline void __set_BASEPRI(uint32_t v) { __asm volatile("msr basepri, %0" ::"r"(v) : "memory"); }
static inline uint32_t __get_IPSR(void)
{
    uint32_t r;
    __asm volatile("mrs %0, ipsr" : "=r"(r));
    return r;
}
static inline void __WFI(void) { __asm volatile("wfi" ::: "memory"); }
static inline void __DSB(void) { __asm volatile("dsb 0xF" ::: "memory"); }
static inline void __ISB(void) { __asm volatile("isb 0xF" ::: "memory"); }
static inline void __NOP(void) { __asm volatile("nop"); }
/* Floating-point status and control. Only legal once CPACR grants access to
 * coprocessors 10 and 11. */
static inline uint32_t __get_FPSCR(void)
{
    uint32_t r;
    __asm volatile("vmrs %0, fpscr" : "=r"(r));
    return r;
}
static inline void __set_FPSCR(uint32_t v) { __asm volatile("vmsr fpscr, %0" ::"r"(v) : "vfpcc", "memory"); }

#else

uint32_t __get_PRIMASK(void);
void __set_PRIMASK(uint32_t v);
void __disable_irq(void);
void __enable_irq(void);
uint32_t __get_BASEPRI(void);
void __set_BASEPRI(uint32_t v);
uint32_t __get_IPSR(void);
void __WFI(void);
void __DSB(void);
void __ISB(void);
void __NOP(void);
/* The host keeps the value only; it does not change how host code computes. */
uint32_t __get_FPSCR(void);
void __set_FPSCR(uint32_t v);

#endif

/* ---- NVIC and SysTick helpers (register sequences, same on both builds) -- */
static inline void NVIC_EnableIRQ(uint32_t irq) { hw_write32(CM4_NVIC_ISER(irq >> 5), 1u << (irq & 31u)); }
static inline void NVIC_DisableIRQ(uint32_t irq)
{
    hw_write32(CM4_NVIC_ICER(irq >> 5), 1u << (irq & 31u));
    __DSB();
    __ISB();
}
static inline uint32_t NVIC_GetEnableIRQ(uint32_t irq)
{
    return (hw_read32(CM4_NVIC_ISER(irq >> 5)) >> (irq & 31u)) & 1u;
}
static inline void NVIC_SetPendingIRQ(uint32_t irq) { hw_write32(CM4_NVIC_ISPR(irq >> 5), 1u << (irq & 31u)); }
static inline void NVIC_ClearPendingIRQ(uint32_t irq) { hw_write32(CM4_NVIC_ICPR(irq >> 5), 1u << (irq & 31u)); }
static inline uint32_t NVIC_GetPendingIRQ(uint32_t irq)
{
    return (hw_read32(CM4_NVIC_ISPR(irq >> 5)) >> (irq & 31u)) & 1u;
}
static inline uint32_t NVIC_GetActive(uint32_t irq)
{
    return (hw_read32(CM4_NVIC_IABR(irq >> 5)) >> (irq & 31u)) & 1u;
}
/* priority is the level 0..7; it lands in the top three bits of the byte. */
static inline void NVIC_SetPriority(uint32_t irq, uint32_t priority)
{
    hw_write8(CM4_NVIC_IPR(irq), (uint8_t)((priority << (8u - CM4_NVIC_PRIO_BITS)) & 0xFFu));
}
static inline uint32_t NVIC_GetPriority(uint32_t irq)
{
    return (uint32_t)hw_read8(CM4_NVIC_IPR(irq)) >> (8u - CM4_NVIC_PRIO_BITS);
}

/* Priority level 0..7 of a system exception (4..15) through SHPR1..3. */
static inline void SCB_SetSystemPriority(uint32_t exception, uint32_t priority)
{
    hw_write8(CM4_SCB_SHPR1 + (exception - 4u), (uint8_t)((priority << (8u - CM4_NVIC_PRIO_BITS)) & 0xFFu));
}

#ifdef __cplusplus
}
#endif

#endif /* CMSIS_CM4_H */
