// Host stack test images, each on its own virtual orvane2_blue_evb in a
// process of its own, on one radio medium served by this process, in
// lockstep virtual time (lockstep_world.hpp): each image's trace and HCI
// log come back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "stack_log_check.hpp"

namespace sim::controller
{
class Controller;
}

namespace stacke2e
{

struct LockstepImage
{
    uint8_t bdAddr[6] = {};      // its EM9304's public address
    uint64_t seed = 0;           // its controller's random numbers
    std::function<void()> entry; // the image's main (in the child)
    std::function<bool()> done;  // its script finished (in the child)
    // Its controller asks the peer's link layer before it updates a link
    // as central.
    bool centralParamRequest = false;
    // Called in the child after each step of virtual time with the image's
    // console text and its controller (events injected, for example).
    std::function<void(const std::string &, sim::controller::Controller &)> afterStep;
};

struct LockstepRun
{
    std::string dir;                 // holds the logs and traces
    std::vector<std::string> logs;   // btsnoop, per image
    std::vector<std::string> traces; // console text, per image
    std::vector<bool> ok;            // returned with its script done
    std::string error;               // the medium's, if any
};

// Runs every image until it is done and all reach `end`; files in a fresh
// directory named after `name`.
LockstepRun runLockstep(const std::string &name, const std::vector<LockstepImage> &images,
                        sim::Time end);

// Removes the run's files.
void removeLockstepFiles(const LockstepRun &run);

// Checks that each HCI log of the run decodes (stack_log_check.hpp), then
// removes the run's files.
inline void expectLogsDecodeAndRemove(const LockstepRun &run)
{
    for (const std::string &log : run.logs)
    {
        expectLogDecodes(log);
    }
    removeLockstepFiles(run);
}

} // namespace stacke2e
