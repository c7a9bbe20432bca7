/*
 * Basic types of the scheduler, the foundation services and the host stack
 * built on them. Code of every layer above uses these names.
 */
#ifndef WSF_TYPES_H
#define WSF_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

/* Boolean of one byte, the width records and messages are laid out with. */
typedef uint8_t bool_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifdef __cplusplus
}
#endif

#endif /* WSF_TYPES_H */
