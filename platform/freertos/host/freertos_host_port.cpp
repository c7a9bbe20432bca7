// The context switch of the RTOS port on the virtual board.
//
// Each task runs on a fibre of its own (ucontext) with a host-sized stack.
// The kernel still allocates every task's stack from its heap, as on
// silicon, so heap use is the same; that memory only holds the saved stack
// top, which here names the task's fibre.
//
// Tasks switch only where the virtual CPU lets a PendSV exception return
// into another task on silicon: PendSV selects the next task
// (vTaskSwitchContext under the kernel ceiling), and when the core is back
// in thread mode, after every pending handler has run, the thread-mode hook
// of the virtual CPU resumes that task's fibre. A task blocks, yields, or is
// preempted at the end of an interrupt that readied a more urgent task,
// exactly there. The first task starts from the scheduler's start, as the
// supervisor call starts it on silicon.
//
// At a reset of the board the tasks' fibres go: each one that is suspended
// is first unwound (FibreUnwind thrown where it switched away, caught at its
// entry), so that the host objects its frames hold are destroyed, not
// leaked. The task the firmware ran on when the reset came is unwound by the
// board itself (sim::Board::yieldToRunner) and left for good at its entry.
//
// What differs from silicon: the task's own stack area holds only the first
// frame, laid out as on silicon (so the saved stack top is where it would
// be, and a stack too small for that frame is found by the kernel's check
// as on silicon); the task then runs on its fibre's stack, 256 KiB, so an
// overflow by the task's own calls is not detected here.
#include "freertos_host_port.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FreeRTOS.h"
#include "freertos_kernel_reset.h"
#include "sim/board.hpp"
#include "sim/fibre.hpp"
#include "task.h"

extern "C" void prvTaskExitError(void);
extern "C" void vPortResetState(void);

namespace
{

constexpr std::size_t kFibreStackBytes = 256 * 1024;

struct TaskFibre
{
    ucontext_t context{};
    std::vector<char> stack;
    TaskFunction_t code = nullptr;
    void *parameters = nullptr;
    bool started = false;
    bool ended = false; // unwound; never switched to again
};

std::vector<std::unique_ptr<TaskFibre>> g_fibres;
// The fibre whose stack runs now; null until the first task starts.
TaskFibre *g_running = nullptr;
// Where the context that started the scheduler is left, never to resume,
// as the start on silicon abandons the main stack.
ucontext_t g_startContext;
// While the fibres are let go: the context that unwinds them, and its stack.
bool g_unwinding = false;
ucontext_t g_unwinderContext;
sim::StackSpan g_unwinderStack;

[[noreturn]] void fatal(const char *what)
{
    std::fprintf(stderr, "freertos host port: %s\n", what);
    std::abort();
}

// The first frame as the port lays it out on silicon, in words below the
// top the kernel passes: xPSR, PC and LR at 1, 2 and 3, R0 at 8, the
// exception-return value at 9; the saved top 17 words down (R4 to R11 and
// R12, R1 to R3 are not written). Here the exception-return slot holds the
// index of the task's fibre.
constexpr std::ptrdiff_t kFrameWords = 17;
constexpr std::ptrdiff_t kFibreSlot = 8; // above the saved top
constexpr StackType_t kInitialXpsr = 0x01000000u;

StackType_t lowWord(const void *p)
{
    return static_cast<StackType_t>(reinterpret_cast<uintptr_t>(p));
}

TaskFibre *fibreOfCurrentTask()
{
    // The first word of the control block is the saved stack top.
    const StackType_t *const top = *reinterpret_cast<StackType_t *const volatile *>(pxCurrentTCB);
    if (top == nullptr || top[kFibreSlot] >= g_fibres.size())
    {
        fatal("the running task has no fibre");
    }
    return g_fibres[top[kFibreSlot]].get();
}

void switchTo(TaskFibre *to)
{
    TaskFibre *const from = g_running;
    g_running = to;
    sim::Board::current()->setFirmwareStack(to->stack.data(), to->stack.size());
    // The context that started the scheduler is never resumed.
    const sim::StackSpan back =
        sim::switchFibre(from != nullptr ? from->context : g_startContext, to->context,
                         {to->stack.data(), to->stack.size()}, from != nullptr);
    if (g_unwinding)
    {
        g_unwinderStack = back;
        throw sim::FibreUnwind{};
    }
}

void fibreEntry()
{
    sim::fibreStarted();
    TaskFibre *const self = g_running;
    self->started = true;
    try
    {
        // A task starts with the kernel ceiling lifted, as the return into
        // the first task does on silicon.
        __set_BASEPRI(0);
        self->code(self->parameters);
        prvTaskExitError();
    }
    catch (const sim::FibreUnwind &)
    {
    }
    self->ended = true;
    if (g_unwinding)
    {
        // Back to the reset that lets the fibres go.
        sim::switchFibre(self->context, g_unwinderContext, g_unwinderStack, false);
    }
    else
    {
        // The board let the firmware go while it ran on this task.
        sim::Board::current()->leaveUnwound();
    }
    fatal("an unwound task fibre was resumed");
}

// Unwinds a suspended task fibre from the reset's context.
void unwind(TaskFibre &fibre)
{
    if (!fibre.started || fibre.ended)
    {
        return;
    }
    g_running = &fibre;
    sim::switchFibre(g_unwinderContext, fibre.context, {fibre.stack.data(), fibre.stack.size()});
    if (!fibre.ended)
    {
        fatal("a task fibre did not unwind");
    }
}

bool onTaskFibre()
{
    const char probe = 0;
    const auto *here = &probe;
    for (const auto &fibre : g_fibres)
    {
        if (here >= fibre->stack.data() && here < fibre->stack.data() + fibre->stack.size())
        {
            return true;
        }
    }
    return false;
}

// The virtual CPU is back in thread mode: continue the task PendSV chose.
void threadModeReturn()
{
    sim::Board *const board = sim::Board::current();
    if (g_running == nullptr || board == nullptr || !board->onFirmwareFibre())
    {
        return; // not started, or a test reading state outside the run
    }
    TaskFibre *const next = fibreOfCurrentTask();
    if (next != g_running)
    {
        switchTo(next);
    }
}

// The board lets the firmware go (a reset): every task's fibre is unwound
// while the board and its models still stand, then the fibres go.
void letTasksGo()
{
    g_unwinding = true;
    for (const auto &fibre : g_fibres)
    {
        unwind(*fibre);
    }
    g_unwinding = false;
    vPortHostResetFibres();
}

} // namespace

extern "C" StackType_t *pxPortInitialiseStack(StackType_t *pxTopOfStack, TaskFunction_t pxCode,
                                              void *pvParameters)
{
    auto fibre = std::make_unique<TaskFibre>();
    fibre->stack.resize(kFibreStackBytes);
    fibre->code = pxCode;
    fibre->parameters = pvParameters;
    sim::makeFibre(fibre->context, fibre->stack.data(), fibre->stack.size(), fibreEntry);

    pxTopOfStack[-1] = kInitialXpsr;
    pxTopOfStack[-2] = lowWord(reinterpret_cast<const void *>(pxCode));
    pxTopOfStack[-3] = lowWord(reinterpret_cast<const void *>(&prvTaskExitError));
    pxTopOfStack[-8] = lowWord(pvParameters);
    StackType_t *const top = pxTopOfStack - kFrameWords;
    top[kFibreSlot] = static_cast<StackType_t>(g_fibres.size());
    g_fibres.push_back(std::move(fibre));
    return top;
}

extern "C" void vPortStartFirstTask(void)
{
    sim::Board *const board = sim::Board::current();
    if (board == nullptr || !board->onFirmwareFibre())
    {
        fatal("the scheduler starts only inside a run of the virtual board");
    }
    board->cpu().setThreadModeHook(threadModeReturn);
    // When the board lets the firmware go (a reset), the tasks go with it.
    board->setAbandonHook(letTasksGo);
    __enable_irq();
    __DSB();
    __ISB();
    vPortHostSupervisorCall();
}

extern "C" void vPortHostSupervisorCall(void)
{
    if (g_running != nullptr)
    {
        return; // only the start uses the supervisor call
    }
    switchTo(fibreOfCurrentTask());
}

extern "C" void vPortHostPendSV(void)
{
    vPortRaiseBASEPRI();
    vTaskSwitchContext();
    vPortSetBASEPRI(0);
    // The fibre switch follows when the core returns to thread mode.
}

extern "C" void vPortHostResetFibres(void)
{
    if (onTaskFibre())
    {
        fatal("task fibres reset from a task");
    }
    if (sim::Board *const board = sim::Board::current())
    {
        board->cpu().setThreadModeHook(nullptr);
    }
    g_running = nullptr;
    g_fibres.clear();
}

extern "C" void vPortHostResetKernel(TickType_t xInitialTickCount)
{
    vPortHostResetFibres();
    vTaskResetState(xInitialTickCount);
    vTimerResetState();
    vPortHeapResetState();
    vPortResetState();
}

extern "C" void vPortHostResetState(void)
{
    vPortHostResetKernel(0);
}
