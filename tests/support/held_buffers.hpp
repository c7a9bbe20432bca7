// Every buffer of the firmware's pools held by the test, then given back:
// for tests that show the device waits for buffers without stopping time.
// Both calls run in the image (EvaluationBoard::callInImage).
#pragma once

#include <vector>

#include "wsf_buf.h"

namespace testsupport
{

inline std::vector<void *> &heldBuffers()
{
    static std::vector<void *> held;
    return held;
}

// The smallest request takes from the first pool with a buffer free, so
// this empties every pool.
inline void holdEveryBuffer()
{
    heldBuffers().clear();
    while (void *p = WsfBufAlloc(1))
    {
        heldBuffers().push_back(p);
    }
}

inline void releaseHeldBuffers()
{
    for (void *p : heldBuffers())
    {
        WsfBufFree(p);
    }
    heldBuffers().clear();
}

} // namespace testsupport
