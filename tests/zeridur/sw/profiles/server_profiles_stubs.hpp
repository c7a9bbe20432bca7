// Stand-ins for what the server profiles call: a small attribute server
// over the groups the services add (AttsSetAttr and AttsGetAttr on their
// tables), the CCC values of each link, a log of notifications, the timers
// (started and stopped only) and the trace (its lines kept).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "att_api.h"
#include "wsf_timer.h"

namespace profstub
{

using Bytes = std::vector<uint8_t>;

struct Notification
{
    dmConnId_t connId;
    uint16_t handle;
    Bytes value;
};

extern std::vector<Notification> notifications;
extern std::vector<std::string> traces;
// The last timer started.
extern wsfTimer_t *lastTimer;

void setCcc(dmConnId_t connId, uint8_t idx, uint16_t value);
// The group holding handle, null when none.
attsGroup_t *groupOf(uint16_t handle);
// An attribute's value through the stand-in server.
Bytes value(uint16_t handle);
// Everything back to empty.
void reset();

} // namespace profstub
