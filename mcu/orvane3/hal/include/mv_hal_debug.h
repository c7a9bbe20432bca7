/*
 * Assertion sink of the Orvane3 chip support.
 *
 * Argument checks that guard the library's own tables call
 * mv_hal_debug_error when MV_DEBUG_ASSERT is compiled in. The default sink
 * stops the processor; an application may supply its own (it must not
 * return either).
 */
#ifndef MV_HAL_DEBUG_H
#define MV_HAL_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_ASSERT_INVALID_THRESHOLD 0

#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void
mv_hal_debug_error(const char *file, uint32_t line, const char *message);

/* What the default sink saw last, for a debugger looking at a stopped part. */
typedef struct
{
    const char *pcFile;
    uint32_t ui32Line;
    const char *pcMessage;
} mv_hal_debug_record_t;

extern volatile mv_hal_debug_record_t g_sMvHalDebugRecord;
/* Nothing recorded, as at reset (for host programs that run the firmware many
 * times in one process). */
void mv_hal_debug_reset_state(void);

#ifdef MV_DEBUG_ASSERT
#define MV_ASSERT_DEBUG(expr, message)                                                             \
do                                                                                             \
{                                                                                              \
    if (!(expr))                                                                               \
    {                                                                                          \
        mv_hal_debug_error(__FILE__, (uint32_t)__LINE__, (message));                           \
    }                                                                                          \
} while (0)
#else
#define MV_ASSERT_DEBUG(expr, message) ((void)0)
#endif

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_DEBUG_H */
