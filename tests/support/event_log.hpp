// The entries of a test's event log (records with an `evt` whose header
// names the event) that carry one event number, in order.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport
{

template <typename Entry> std::vector<Entry> entriesOf(const std::vector<Entry> &log, uint8_t event)
{
    std::vector<Entry> out;
    for (const Entry &e : log)
    {
        if (e.evt.hdr.event == event)
        {
            out.push_back(e);
        }
    }
    return out;
}

} // namespace testsupport
