// Virtual time and the timed-event queue.
//
// Time only moves when the firmware spends it (register accesses, ROM delays,
// WFI, spin waits) or when a runner advances it. Events due at the same
// instant run in the order they were scheduled.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

namespace sim
{

using Time = uint64_t; // nanoseconds since the board was created
using EventId = uint64_t;

constexpr Time kNsPerUs = 1000;
constexpr Time kNsPerMs = 1000 * kNsPerUs;
constexpr Time kNsPerSec = 1000 * kNsPerMs;
constexpr Time kNever = ~Time{0};

class Clock
{
  public:
    Time now() const { return now_; }

    // Schedules `fn` to run at absolute time `at` (clamped to now).
    EventId schedule(Time at, std::function<void()> fn);
    EventId scheduleIn(Time delay, std::function<void()> fn) { return schedule(now_ + delay, std::move(fn)); }
    // Cancels a pending event; unknown or already-run ids are ignored.
    void cancel(EventId id);
    bool pending(EventId id) const { return index_.count(id) != 0; }

    // Time of the earliest pending event, or kNever.
    Time nextEventTime() const;
    bool hasEvents() const { return !queue_.empty(); }

    // Runs every event due at or before `t`, moving now to each event's time,
    // and finally sets now to `t` (never backwards).
    void advanceTo(Time t);
    // Runs the earliest event (moving now to its time); false if none.
    bool runNext();

  private:
    using Key = std::pair<Time, uint64_t>; // (time, sequence)
    Time now_ = 0;
    uint64_t seq_ = 0;
    std::map<Key, std::pair<EventId, std::function<void()>>> queue_;
    std::unordered_map<EventId, Key> index_;
    EventId nextId_ = 1;
};

} // namespace sim
