// Cortex-M4F port of the kernel: critical sections, the scheduler start,
// the tick from the system timer and tickless idle. One source for both
// chips (port_chip.h holds the differences) and both builds; the context
// switch itself is port_cm4f.cpp on silicon and fibres on the host.
//
// Every violated port condition stops in an endless loop.
#include "FreeRTOS.h"
#include "cmsis_cm4.h"
#include "mv_freertos_port.h"
#include "mv_hal_stimer.h"
#include "port_chip.h"
#include "task.h"

namespace
{

// Cores this port must not run on (first Cortex-M7 revisions).
constexpr uint32_t kCpuidCm7r0p1 = 0x410FC271u;
constexpr uint32_t kCpuidCm7r0p0 = 0x410FC270u;
constexpr uint32_t kVectActiveMask = 0xFFu;
constexpr uint32_t kTopBitOfByte = 0x80u;
constexpr uint32_t kMaxPrigroupBits = 7u;
constexpr uint32_t kPrigroupShift = 8u;
constexpr uint32_t kPriorityGroupMask = 0x07u << kPrigroupShift;
constexpr uint32_t kLowestPriority = 0xE0u;

constexpr uint32_t kCompare0 = 1u << 0;
constexpr uint32_t kStimerFreeze = 0x80000000u;
// Configuration bits kept when the tick starts the timer: not the freeze
// bit, not the clock select.
constexpr uint32_t kStimerKeepMask = 0x7FFFFFF0u;
// Compare 0 enabled, clock select 3 (32768 Hz).
constexpr uint32_t kStimerTickConfig = 0x103u;

} // namespace

extern "C"
{

    uint32_t uxCriticalNesting = 0xAAAAAAAAu;
    uint8_t ucMaxSysCallPriority = 0;
    uint32_t ulMaxPRIGROUPValue = 0;
    uint32_t ulTimerCountsForOneTick = 0;
    uint32_t xMaximumPossibleSuppressedTicks = 0;
    uint32_t g_lastSTimerVal = 0;

    // ---- Critical sections -------------------------------------------------

    void vPortEnterCritical(void)
    {
        portDISABLE_INTERRUPTS();
        uxCriticalNesting++;
        // Interrupt handlers use the FROM_ISR mask; a kernel critical section
        // there would unmask on exit what the handler's caller had masked.
        if (uxCriticalNesting == 1 && (hw_read32(CM4_SCB_ICSR) & kVectActiveMask) != 0)
        {
            hw_endless_loop("FreeRTOS port: critical section entered from an interrupt");
        }
    }

    void vPortExitCritical(void)
    {
        if (uxCriticalNesting == 0)
        {
            hw_endless_loop("FreeRTOS port: critical section exit without entry");
        }
        uxCriticalNesting--;
        if (uxCriticalNesting == 0)
        {
            portENABLE_INTERRUPTS();
        }
    }

    // ---- Start -------------------------------------------------------------

    void vPortEnableVFP(void)
    {
        hw_set_bits32(CM4_SCB_CPACR, CM4_CPACR_CP10_CP11_FULL);
    }

    BaseType_t xPortStartScheduler(void)
    {
        const uint32_t cpuid = hw_read32(CM4_SCB_CPUID);
        if (cpuid == kCpuidCm7r0p1 || cpuid == kCpuidCm7r0p0)
        {
            hw_endless_loop("FreeRTOS port: unsupported core");
        }

        // What sticks of 0xFF in a priority byte are the implemented bits.
        const uintptr_t firstPriority = CM4_NVIC_IPR(0);
        const uint8_t original = hw_read8(firstPriority);
        hw_write8(firstPriority, 0xFFu);
        uint32_t maxPriorityValue = hw_read8(firstPriority);
        ucMaxSysCallPriority =
            static_cast<uint8_t>(configMAX_SYSCALL_INTERRUPT_PRIORITY & maxPriorityValue);
        ulMaxPRIGROUPValue = kMaxPrigroupBits;
        uint32_t implementedBits = 0;
        while ((maxPriorityValue & kTopBitOfByte) == kTopBitOfByte)
        {
            ulMaxPRIGROUPValue--;
            maxPriorityValue = (maxPriorityValue << 1) & 0xFFu;
            implementedBits++;
        }
        if (PORT_REQUIRED_PRIORITY_BITS != 0 && implementedBits != PORT_REQUIRED_PRIORITY_BITS)
        {
            hw_endless_loop("FreeRTOS port: wrong number of priority bits");
        }
        ulMaxPRIGROUPValue = (ulMaxPRIGROUPValue << kPrigroupShift) & kPriorityGroupMask;
        hw_write8(firstPriority, original);

        // PendSV and SysTick at the lowest priority: a switch never preempts a
        // handler.
        hw_modify32(CM4_SCB_SHPR3, 0xFFFF0000u, (kLowestPriority << 16) | (kLowestPriority << 24));

        vPortSetupTimerInterrupt();
        uxCriticalNesting = 0;
        vPortEnableVFP();
        // Floating-point state is stacked automatically, and lazily: only for
        // tasks that used the unit.
        hw_set_bits32(CM4_FPCCR, CM4_FPCCR_ASPEN | CM4_FPCCR_LSPEN);

        vPortStartFirstTask();
        return 0;
    }

    void prvTaskExitError(void)
    {
        // A task function must never return: there is nothing to return to.
        portDISABLE_INTERRUPTS();
        hw_endless_loop("FreeRTOS port: task function returned");
    }

    // ---- Tick from the system timer ----------------------------------------

    void vPortSetupTimerInterrupt(void)
    {
        ulTimerCountsForOneTick = MV_FREERTOS_COUNTS_PER_TICK;
        xMaximumPossibleSuppressedTicks = 0xFFFFFFFFu / MV_FREERTOS_COUNTS_PER_TICK;

        mv_hal_stimer_int_enable(kCompare0);
        vPortChipEnableTickInterrupt();

        // Frozen while the first boundary and compare are set, so they agree.
        const uint32_t previous = mv_hal_stimer_config(kStimerFreeze);
        g_lastSTimerVal = mv_hal_stimer_counter_get();
        mv_hal_stimer_compare_delta_set(0, ulTimerCountsForOneTick);
        (void)mv_hal_stimer_config((previous & kStimerKeepMask) | kStimerTickConfig);
    }

    BaseType_t xPortStimerTickHandler(void)
    {
        const uint32_t now = mv_hal_stimer_counter_get();
        mv_hal_stimer_compare_delta_set(0, ulTimerCountsForOneTick);

        // A late interrupt counts every tick it missed; the part of a tick left
        // over carries into the next one.
        const uint32_t elapsed = now - g_lastSTimerVal;
        const uint32_t wholeTicks = elapsed / ulTimerCountsForOneTick;
        g_lastSTimerVal = now - (elapsed % ulTimerCountsForOneTick);

        BaseType_t switchRequired = pdFALSE;
        vPortRaiseBASEPRI();
        for (uint32_t i = 0; i < wholeTicks; i++)
        {
            if (xTaskIncrementTick() != pdFALSE)
            {
                switchRequired = pdTRUE;
            }
        }
        if (switchRequired != pdFALSE)
        {
            hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSVSET);
        }
        vPortSetBASEPRI(0);
        return switchRequired;
    }

    void mv_stimer_cmpr0_isr(void)
    {
        const uint32_t status = mv_hal_stimer_int_status_get(false);
        if ((status & kCompare0) != 0)
        {
            mv_hal_stimer_int_clear(kCompare0);
            (void)xPortStimerTickHandler();
        }
    }

    // The kernel's standard tick on SysTick. SysTick is never started here (the
    // tick is the system timer's); the entry exists for the vector table.
    void PORT_SYSTICK_HANDLER(void)
    {
        vPortRaiseBASEPRI();
        if (xTaskIncrementTick() != pdFALSE)
        {
            hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSVSET);
        }
        vPortSetBASEPRI(0);
    }

    // ---- Tickless idle -----------------------------------------------------

    void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime)
    {
        if (xExpectedIdleTime > xMaximumPossibleSuppressedTicks)
        {
            xExpectedIdleTime = xMaximumPossibleSuppressedTicks;
        }
        // Wake one tick early: the compare interrupt then counts the last tick.
        const uint32_t reload = ulTimerCountsForOneTick * (xExpectedIdleTime - 1u);

        __disable_irq();
        __DSB();
        __ISB();
        uint32_t elapsed = mv_hal_stimer_counter_get() - g_lastSTimerVal;

        // Something became ready since the idle task looked, or the sleep would
        // be shorter than what has already passed of this tick plus one tick.
        if (eTaskConfirmSleepModeStatus() == eAbortSleep ||
            reload < ulTimerCountsForOneTick + elapsed)
        {
            __enable_irq();
            return;
        }

        mv_hal_stimer_compare_delta_set(0, reload - elapsed);
        if (mv_freertos_sleep(xExpectedIdleTime) != 0)
        {
            __DSB();
            __WFI();
            __ISB();
        }
        mv_freertos_wakeup(xExpectedIdleTime);

        // Whole ticks slept; the part of a tick carries on.
        const uint32_t now = mv_hal_stimer_counter_get();
        elapsed = now - g_lastSTimerVal;
        g_lastSTimerVal += ulTimerCountsForOneTick * (elapsed / ulTimerCountsForOneTick);
        vTaskStepTick(elapsed / ulTimerCountsForOneTick);

        mv_hal_stimer_int_clear(kCompare0);
        mv_hal_stimer_compare_delta_set(0, ulTimerCountsForOneTick);
        // The interrupt that ended the sleep runs now.
        __enable_irq();
    }

    // ---- Interrupt-safe kernel calls ---------------------------------------

    void vPortValidateInterruptPriority(void)
    {
        const uint32_t current = __get_IPSR();
        if (current >= CM4_EXC_IRQ0)
        {
            const uint8_t priority = hw_read8(CM4_NVIC_IPR(current - CM4_EXC_IRQ0));
            if (priority < ucMaxSysCallPriority)
            {
                hw_endless_loop("FreeRTOS port: kernel call from an interrupt above the ceiling");
            }
        }
        if ((hw_read32(CM4_SCB_AIRCR) & kPriorityGroupMask) > ulMaxPRIGROUPValue)
        {
            hw_endless_loop("FreeRTOS port: priority grouping changed");
        }
    }

    void vPortResetState(void)
    {
        uxCriticalNesting = 0xAAAAAAAAu;
        ucMaxSysCallPriority = 0;
        ulMaxPRIGROUPValue = 0;
        ulTimerCountsForOneTick = 0;
        xMaximumPossibleSuppressedTicks = 0;
        g_lastSTimerVal = 0;
    }

} // extern "C"
