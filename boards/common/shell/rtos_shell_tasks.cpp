// The RTOS shell's tasks and the kernel hooks of the images; see
// mv_rtos_shell.h.
//
// The hooks live here, beside the code main reaches, so that the kernel
// (linked after the shell) always finds them in the image.
#include "app_ui.h"
#include "hci_drv.h"
#include "hw/hw_reg.h"
#include "mv_hal_sysctrl.h"
#include "mv_rtos_shell.h"
#include "mv_util_stdio.h"

namespace
{
const mv_rtos_shell_image_t *g_psImage;
} // namespace

extern "C"
{

    TaskHandle_t xSetupTask;
    TaskHandle_t radio_task_handle;

    void mv_rtos_shell_main(const mv_rtos_shell_image_t *psImage)
    {
        g_psImage = psImage;
        mv_rtos_shell_board_start(psImage);
        mv_util_stdio_printf("%s", psImage->pcBanner);
        if (psImage->pfnAfterBanner != nullptr)
        {
            psImage->pfnAfterBanner();
        }
        run_tasks();
        hw_endless_loop(MV_RTOS_SHELL_HALT_TASKS);
    }

    const mv_rtos_shell_image_t *mv_rtos_shell_image(void)
    {
        return g_psImage;
    }

    void run_tasks(void)
    {
        // A "Setup" that cannot be created has already stopped in the
        // allocation-failure hook; the kernel would start with the idle task
        // alone.
        (void)xTaskCreate(setup_task, "Setup", MV_RTOS_SHELL_SETUP_STACK_WORDS, nullptr,
                          MV_RTOS_SHELL_TASK_PRIORITY, &xSetupTask);
        vTaskStartScheduler();
    }

    void setup_task(void *)
    {
        mv_util_stdio_printf("Running setup tasks...\r\n");
        RadioTaskSetup();
        const uint16_t words = g_psImage->ui16RadioStackWords != 0u
                                   ? g_psImage->ui16RadioStackWords
                                   : static_cast<uint16_t>(MV_RTOS_SHELL_RADIO_STACK_WORDS);
        (void)xTaskCreate(RadioTask, "RadioTask", words, nullptr, MV_RTOS_SHELL_TASK_PRIORITY,
                          &radio_task_handle);
        vTaskSuspend(nullptr);
    }

    void RadioTaskSetup(void)
    {
        mv_util_stdio_printf("RadioTask: setup\r\n");
        xRadioEventHandle = xEventGroupCreate();
        if (xRadioEventHandle == nullptr)
        {
            hw_endless_loop(MV_RTOS_SHELL_HALT_EVENT_GROUP);
        }
        wsfOsSetEventObject(xRadioEventHandle);
        mv_rtos_shell_board_radio_setup();
        HciDrvRadioBoot(FALSE);
    }

    void RadioTask(void *)
    {
        const mv_rtos_shell_image_t &image = *g_psImage;
        mv_rtos_shell_board_radio_task();
        mv_util_stdio_printf("%s", image.pcTraceBanner != nullptr ? image.pcTraceBanner
                                                                  : MV_RTOS_SHELL_TRACE_BANNER);
        zeridur_stack_init(image.psRow);
        if (image.psButtons != nullptr)
        {
            mv_shell_buttons_set(image.psButtons);
            setup_buttons();
        }
        mv_rtos_shell_board_interrupts_on();
        if (image.pfnBeforeStart != nullptr)
        {
            image.pfnBeforeStart();
        }
        if (image.pfnStart != nullptr)
        {
            image.pfnStart();
        }

        mv_rtos_shell_loop();
    }

    void mv_rtos_shell_reset_state(void)
    {
        g_psImage = nullptr;
        xSetupTask = nullptr;
        radio_task_handle = nullptr;
    }

    // ---- Kernel hooks --------------------------------------------------------

    unsigned long mv_freertos_sleep(unsigned long)
    {
        // A normal sleep while the trace port is on (the chip support decides).
        mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
        return 0;
    }

    void mv_freertos_wakeup(unsigned long) {}

    void vApplicationMallocFailedHook(void)
    {
        hw_endless_loop(MV_RTOS_SHELL_HALT_MALLOC);
    }

    void vApplicationStackOverflowHook(TaskHandle_t, char *)
    {
        // The overflowed stack may have taken anything with it: nothing is
        // printed. A debugger halts at the breakpoint, again and again.
        for (;;)
        {
            hw_breakpoint(MV_RTOS_SHELL_HALT_STACK);
        }
    }

} // extern "C"
