// BlueZ's time-out interface (src/shared/timeout.h) on the virtual clock: a
// time-out is one clock event, scheduled again while its function returns
// true, with the package's semantics (the destroy function runs when the
// time-out ends, by its own false return or by timeout_remove). Nothing
// waits on the wall clock.
#include <map>

#include "bluez_port.hpp"

extern "C"
{
#include "src/shared/timeout.h"
}

namespace
{

using sim::peers::phone::bluez_port::scheduleBound;

struct Timer
{
    sim::Clock *clock;
    sim::EventId event;
    sim::Time interval;
    timeout_func_t func;
    void *data;
    timeout_destroy_func_t destroy;
};

std::map<unsigned, Timer> gTimers;
unsigned gNextId = 1;

void finish(unsigned id)
{
    auto it = gTimers.find(id);
    if (it == gTimers.end())
    {
        return;
    }
    const Timer t = it->second;
    gTimers.erase(it);
    t.clock->cancel(t.event);
    if (t.destroy != nullptr)
    {
        t.destroy(t.data);
    }
}

void arm(unsigned id);

void fire(unsigned id)
{
    auto it = gTimers.find(id);
    if (it == gTimers.end())
    {
        return;
    }
    const bool again = it->second.func(it->second.data);
    // The function may have removed its own time-out.
    if (gTimers.count(id) == 0)
    {
        return;
    }
    if (again)
    {
        arm(id);
    }
    else
    {
        finish(id);
    }
}

void arm(unsigned id)
{
    Timer &t = gTimers.at(id);
    t.event = scheduleBound(*t.clock, t.clock->now() + t.interval, [id] { fire(id); });
}

} // namespace

extern "C"
{

    unsigned int timeout_add(unsigned int timeout, timeout_func_t func, void *user_data,
                             timeout_destroy_func_t destroy)
    {
        sim::Clock *clock = sim::peers::phone::bluez_port::boundClock();
        if (clock == nullptr || func == nullptr)
        {
            return 0;
        }
        unsigned id = gNextId++;
        if (id == 0)
        {
            id = gNextId++;
        }
        gTimers[id] = Timer{clock, 0, sim::Time{timeout} * sim::kNsPerMs, func, user_data, destroy};
        arm(id);
        return id;
    }

    unsigned int timeout_add_seconds(unsigned int timeout, timeout_func_t func, void *user_data,
                                     timeout_destroy_func_t destroy)
    {
        return timeout_add(timeout * 1000u, func, user_data, destroy);
    }

    void timeout_remove(unsigned int id)
    {
        finish(id);
    }

} // extern "C"
