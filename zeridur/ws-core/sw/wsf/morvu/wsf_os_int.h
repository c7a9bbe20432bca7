/*
 * Scheduler internals shared by the scheduler core, the foundation services
 * and their unit tests. Not for application code.
 */
#ifndef WSF_OS_INT_H
#define WSF_OS_INT_H

#include "wsf_os.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The one task; zero at reset. */
extern wsfOs_t wsfOs;

/* Nesting depth of the critical section; 0 at reset. */
extern uint8_t csNesting;

/* TRUE when the slot of handlerId holds a registered handler. */
bool_t wsfOsHandlerRegistered(wsfHandlerId_t handlerId);

#ifdef __cplusplus
}
#endif

#endif /* WSF_OS_INT_H */
