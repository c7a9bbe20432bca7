/*
 * Assertion stop: WsfAssert() waits for a debugger to release it and then
 * returns to its caller. Nothing is printed.
 */
#ifndef WSF_ASSERT_H
#define WSF_ASSERT_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void WsfAssert(const char *pFile, uint16 line);

/* Checks of the image's own code, compiled in with WSF_ASSERT_ENABLED. */
#if defined(WSF_ASSERT_ENABLED) && WSF_ASSERT_ENABLED
#define WSF_ASSERT(expr)                                                                           \
    do                                                                                             \
    {                                                                                              \
        if (!(expr))                                                                               \
        {                                                                                          \
            WsfAssert(__FILE__, (uint16)__LINE__);                                                 \
        }                                                                                          \
    } while (0)
#else
#define WSF_ASSERT(expr) ((void)0)
#endif

#ifdef __cplusplus
}
#endif

#endif /* WSF_ASSERT_H */
