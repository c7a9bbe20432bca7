// The clock BlueZ's context-free calls use; see bluez_port.hpp.
#include "bluez_port.hpp"

namespace sim::peers::phone::bluez_port
{

namespace
{
Clock *gBound = nullptr;
} // namespace

// Scopes nest: each one saves the binding it replaces and its destructor puts it back, so scopes
// must end in the reverse order of their creation.
ClockScope::ClockScope(Clock &clock) : previous_(gBound)
{
    gBound = &clock;
}

ClockScope::~ClockScope()
{
    gBound = previous_;
}

Clock *boundClock()
{
    return gBound;
}

EventId scheduleBound(Clock &clock, Time at, std::function<void()> fn)
{
    return clock.schedule(at,
                          [&clock, fn = std::move(fn)]
                          {
                              // The event runs outside any scope its scheduler had, so the clock
                              // is bound again for the length of the call.
                              ClockScope scope(clock);
                              fn();
                          });
}

} // namespace sim::peers::phone::bluez_port
