// Virtual clock and timed-event queue.
//
// Events are kept in a map ordered by (time, sequence number), so events due
// at the same instant run in the order they were scheduled; nothing here
// depends on wall-clock time or on hash order.
#include "sim/clock.hpp"

namespace sim
{

EventId Clock::schedule(Time at, std::function<void()> fn)
{
    if (at < now_)
    {
        at = now_;
    }
    const EventId id = nextId_++;
    const Key key{at, seq_++};
    queue_.emplace(key, std::make_pair(id, std::move(fn)));
    index_.emplace(id, key);
    return id;
}

void Clock::cancel(EventId id)
{
    auto it = index_.find(id);
    if (it == index_.end())
    {
        return;
    }
    queue_.erase(it->second);
    index_.erase(it);
}

Time Clock::nextEventTime() const { return queue_.empty() ? kNever : queue_.begin()->first.first; }

bool Clock::runNext()
{
    if (queue_.empty())
    {
        return false;
    }
    auto it = queue_.begin();
    const Time at = it->first.first;
    auto fn = std::move(it->second.second);
    index_.erase(it->second.first);
    queue_.erase(it);
    if (at > now_)
    {
        now_ = at;
    }
    fn();
    return true;
}

void Clock::advanceTo(Time t)
{
    while (!queue_.empty() && queue_.begin()->first.first <= t)
    {
        runNext();
    }
    if (t > now_)
    {
        now_ = t;
    }
}

} // namespace sim
