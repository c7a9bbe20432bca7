// Stack switching for the fibres of the virtual board, annotated for
// AddressSanitizer with its fibre-switch interface.
#include "sim/fibre.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define SIM_FIBRE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_FIBRE_ASAN 1
#endif
#endif
#ifndef SIM_FIBRE_ASAN
#define SIM_FIBRE_ASAN 0
#endif

#if SIM_FIBRE_ASAN
#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim
{

namespace
{

using SwapContext = int (*)(ucontext_t *, const ucontext_t *);

SwapContext swapContext()
{
#if SIM_FIBRE_ASAN
    // AddressSanitizer wraps swapcontext: the wrapper warns on every run that
    // it does not fully support makecontext/swapcontext, and clears the
    // shadow of the whole stack it switches to, which hides overflows in the
    // frames of a resumed fibre. The switches here are annotated instead, so
    // they call the C library's own swapcontext.
    static const SwapContext libc = []
    {
        SwapContext found = &::swapcontext;
        if (void *const handle = dlopen(LIBC_SO, RTLD_LAZY | RTLD_NOLOAD))
        {
            if (void *const symbol = dlsym(handle, "swapcontext"))
            {
                found = reinterpret_cast<SwapContext>(symbol);
            }
            dlclose(handle);
        }
        return found;
    }();
    return libc;
#else
    return &::swapcontext;
#endif
}

} // namespace

void makeFibre(ucontext_t &context, void *stack, std::size_t size, void (*entry)())
{
    getcontext(&context);
    context.uc_stack.ss_sp = stack;
    context.uc_stack.ss_size = size;
    context.uc_link = nullptr;
    makecontext(&context, entry, 0);
}

void reuseFibreStack(void *stack, std::size_t size)
{
#if SIM_FIBRE_ASAN
    __asan_unpoison_memory_region(stack, size);
#else
    (void)stack;
    (void)size;
#endif
}

StackSpan fibreStarted()
{
    StackSpan from;
#if SIM_FIBRE_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &from.bottom, &from.size);
#endif
    return from;
}

StackSpan switchFibre(ucontext_t &from, const ucontext_t &to, StackSpan toStack, bool fromResumes)
{
    StackSpan back;
#if SIM_FIBRE_ASAN
    // The fake stack (use-after-return detection) of `from` waits here, on
    // `from`'s own stack, until it runs again.
    void *fakeStack = nullptr;
    __sanitizer_start_switch_fiber(fromResumes ? &fakeStack : nullptr, toStack.bottom,
                                   toStack.size);
    swapContext()(&from, &to);
    __sanitizer_finish_switch_fiber(fakeStack, &back.bottom, &back.size);
#else
    (void)toStack;
    (void)fromResumes;
    swapContext()(&from, &to);
#endif
    return back;
}

} // namespace sim
