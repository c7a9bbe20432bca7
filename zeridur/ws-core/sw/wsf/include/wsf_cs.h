/*
 * Critical section of the scheduler and the foundation services: masks every
 * maskable interrupt (PRIMASK) and nests. The outermost exit puts the mask
 * back as the outermost entry found it, so code that already runs with
 * interrupts masked (a main loop about to sleep) stays masked.
 *
 * Used from thread code and from interrupt handlers; it is independent of any
 * RTOS kernel's own critical sections.
 */
#ifndef WSF_CS_H
#define WSF_CS_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void WsfCsEnter(void);
void WsfCsExit(void);

/* Scope macros in the customary form. */
#define WSF_CS_INIT(cs)
#define WSF_CS_ENTER(cs) WsfCsEnter()
#define WSF_CS_EXIT(cs) WsfCsExit()

#ifdef __cplusplus
}
#endif

#endif /* WSF_CS_H */
