// The part of the virtual evaluation boards both share; see
// evaluation_board.hpp.
#include "sim/boards/evaluation_board.hpp"

#include <cstdio>
#include <cstdlib>

#include "sim/runner.hpp"
#include "task.h"

// The kernel of an RTOS image, when the program links one (on the host its
// port's reset stands in for the power-on of its statics).
extern "C"
{
    __attribute__((weak)) BaseType_t xTaskGetSchedulerState(void);
    __attribute__((weak)) void vTaskSuspendAll(void);
    __attribute__((weak)) BaseType_t xTaskResumeAll(void);
    __attribute__((weak)) void vPortHostResetState(void);
}

namespace sim::boards
{

void EvaluationBoard::setButton(unsigned index, bool pressed)
{
    if (index >= kButtons)
    {
        std::fprintf(stderr, "board: there is no button %u (buttons 0..%u)\n", index, kButtons - 1);
        std::abort();
    }
    pressed_[index] = pressed;
    driveButtonPad(kButtonPads[index], !pressed);
}

bool EvaluationBoard::buttonPressed(unsigned index) const
{
    return index < kButtons && pressed_[index];
}

void EvaluationBoard::releaseAllButtons()
{
    for (unsigned i = 0; i < kButtons; i++)
    {
        setButton(i, false);
    }
}

const std::string &EvaluationBoard::trace() const
{
    return board_.console().text();
}

void EvaluationBoard::loadImage(const hw_vector_t *table, std::size_t entries, uint32_t linkBase)
{
    if (table == nullptr || entries < 2 || table[1] == nullptr)
    {
        std::fputs("board: an image needs a vector table with a reset handler\n", stderr);
        std::abort();
    }
    table_ = table;
    linkBase_ = linkBase;
    board_.cpu().registerVectorTableAt(linkBase, table, entries);
}

Outcome EvaluationBoard::runImage(Time deadline, unsigned maxRestarts)
{
    if (table_ == nullptr)
    {
        std::fputs("board: runImage() before loadImage()\n", stderr);
        std::abort();
    }
    const hw_vector_t reset = table_[1];
    starts_ = 0;
    boots_ = 0;
    return runChip(
        [this, reset]
        {
            // The reset itself: RAM as at power-on, before the bootloader.
            if (boots_++ == 0)
            {
                if (!ram_.captured())
                {
                    ram_.capture(); // the board's power-on
                }
            }
            else
            {
                ram_.restore();
            }
            if (bootHook_ && !bootHook_())
            {
                board_.endlessLoop("bootloader");
            }
            imageStarts();
            reset();
        },
        deadline, maxRestarts);
}

// At every start of the image through its reset handler: a restart (after a
// software reset) is a power-on for the kernel of an RTOS image, whose
// host port keeps fibres outside the firmware's statics, and the calls
// waiting for the old image go to the new one.
void EvaluationBoard::imageStarts()
{
    if (starts_++ == 0)
    {
        return;
    }
    if (vPortHostResetState != nullptr)
    {
        vPortHostResetState();
    }
    if (calls_.empty())
    {
        return;
    }
    for (const Call &c : calls_)
    {
        callsCarried_++;
        if (!c.what.empty())
        {
            std::fprintf(stderr, "sim: %s carried across the chip's restart at %s\n",
                         c.what.c_str(), secondsText(board_.clock().now()).c_str());
        }
    }
    // The restart took the core's hook and the pending wake-up with it.
    callArmed_ = false;
    board_.clock().schedule(board_.clock().now(), [this] { offerCall(); });
}

void EvaluationBoard::callInImage(std::function<void()> fn, std::string what)
{
    calls_.push_back({std::move(fn), std::move(what)});
    if (calls_.size() == 1)
    {
        offerCall();
    }
}

// The first queued call goes in at the image's masked sleep; until the core
// is there, it is offered again every millisecond of virtual time.
void EvaluationBoard::offerCall()
{
    if (calls_.empty() || callArmed_)
    {
        return;
    }
    Cpu &cpu = board_.cpu();
    // The wake-up: an interrupt the image has enabled whose handler only
    // clears its status.
    const unsigned irq = cpu.irqEnabled(ctimerIrq()) ? ctimerIrq() : tickIrq();
    if (!cpu.sleeping() || cpu.primask() == 0 || !cpu.irqEnabled(irq))
    {
        board_.clock().schedule(board_.clock().now() + kNsPerMs, [this] { offerCall(); });
        return;
    }
    callArmed_ = true;
    // The hook stays installed; it acts only while a call is armed (the
    // hook object must outlive its own call).
    cpu.setCallInHook([this] { runCall(); });
    cpu.pendIrq(irq);
}

void EvaluationBoard::runCall()
{
    if (!callArmed_ || calls_.empty())
    {
        return;
    }
    callArmed_ = false;
    std::function<void()> fn = std::move(calls_.front().fn);
    calls_.pop_front();
    // In an RTOS image this runs on the idle task: no task may run before the
    // call is done, as none would in the middle of a loop pass.
    const bool kernel =
        xTaskGetSchedulerState != nullptr && xTaskGetSchedulerState() == taskSCHEDULER_RUNNING;
    if (kernel)
    {
        vTaskSuspendAll();
    }
    fn();
    if (kernel)
    {
        (void)xTaskResumeAll();
    }
    if (!calls_.empty())
    {
        board_.clock().schedule(board_.clock().now(), [this] { offerCall(); });
    }
}

} // namespace sim::boards
