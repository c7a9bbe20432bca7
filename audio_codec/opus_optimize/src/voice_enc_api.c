/*
 * Voice encoder API: per-frame Opus encoding with a scratch area that is
 * reset for every frame, and a cycle meter on the DWT cycle counter.
 *
 * Written in C: libopus calls alloca()/save_stack()/restore_stack() of this
 * file for all its temporaries, and in C (built as strict ISO C) `alloca`
 * is an ordinary function name, whereas the C++ library always brings in
 * the C library's declaration of it.
 */
#include "voice_enc_api.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "oct_opus_encoder.h"

/* ---- Scratch area ------------------------------------------------------ */

/* Holds CELT's float arrays and, on the host, arrays next to pointers. */
_Alignas(8) char opus_mem_ram1[VOICE_ENC_SCRATCH_BYTES];
char *opus_ram_ptr = opus_mem_ram1;
int opus_ram_count;
int opus_ram_peak;
char *opus_ram_ptr_save = opus_mem_ram1;
int opus_ram_count_save;

/* Back to an empty area; the save slot points at its start, so a restore
 * without a save gives everything back rather than a stale position. */
static void scratch_reset(void)
{
    opus_ram_ptr = opus_mem_ram1;
    opus_ram_count = 0;
    opus_ram_peak = 0;
    opus_ram_ptr_save = opus_mem_ram1;
    opus_ram_count_save = 0;
}

void *alloca(int size)
{
    if (size < 0)
    {
        return NULL; /* a negative request would move the pointer back over live data */
    }
    /* Four bytes more than the size rounded down: always at least the size,
     * and every block stays 4-byte aligned. At most 2^31 bytes added to a
     * count of at most INT_MAX: the sum fits in 32 unsigned bits. */
    const unsigned taken = ((unsigned)size & ~3u) + 4u;
    const unsigned count = (unsigned)opus_ram_count + taken;
    char *block = opus_ram_ptr;

    /* Pointer and count advance even when the area is exhausted, so that
     * every later request of the frame fails too. The pointer is moved as an
     * address: past the end it is never dereferenced. */
    opus_ram_ptr = (char *)((uintptr_t)opus_ram_ptr + taken);
    opus_ram_count = (count > (unsigned)INT_MAX) ? INT_MAX : (int)count;
    if (opus_ram_count > opus_ram_peak)
    {
        opus_ram_peak = opus_ram_count;
    }
    return (count > (unsigned)VOICE_ENC_SCRATCH_BYTES) ? NULL : block;
}

void save_stack(void)
{
    opus_ram_ptr_save = opus_ram_ptr;
    opus_ram_count_save = opus_ram_count;
}

void restore_stack(void)
{
    opus_ram_ptr = opus_ram_ptr_save;
    opus_ram_count = opus_ram_count_save;
}

int alloc_stack(void)
{
    return 0;
}

/* ---- Cycle meter --------------------------------------------------------- */

#define MIPS_MIN_START 100000000
#define MIPS_STACKMIN_INITIAL 10000000
#define MIPS_STACKMIN_START 100000000

t_mips_info o_mips_info = {
    .len = VOICE_ENC_MIPS_WINDOW,
    .min = MIPS_MIN_START,
    .stackmin = MIPS_STACKMIN_INITIAL,
};

/* Register addresses the meter uses; filled by reset_timer(). */
static uintptr_t DWT_CYCCNT;
static uintptr_t DWT_CONTROL;
static uintptr_t SCB_DEMCR;

void reset_timer(void)
{
    DWT_CYCCNT = CM4_DWT_CYCCNT;
    DWT_CONTROL = CM4_DWT_CTRL;
    SCB_DEMCR = CM4_DEMCR;
    hw_set_bits32(SCB_DEMCR, CM4_DEMCR_TRCENA);
    hw_write32(DWT_CYCCNT, 0u);
    hw_write32(DWT_CONTROL, 0u);
}

static void cycle_counter_start(void)
{
    hw_set_bits32(DWT_CONTROL, CM4_DWT_CTRL_CYCCNTENA);
}

/* Writes the control register back as it is: the counter keeps running until
 * mips_update() has read it, which the figure then includes. */
static void cycle_counter_stop(void)
{
    hw_write32(DWT_CONTROL, hw_read32(DWT_CONTROL));
}

float mips_update(void)
{
    t_mips_info *m = &o_mips_info;
    const int c = (int)hw_read32(DWT_CYCCNT);

    if (m->ptr_w < 0 || m->ptr_w >= VOICE_ENC_MIPS_WINDOW)
    {
        m->ptr_w = 0;
    }
    m->mips_mips[m->ptr_w] = c;
    m->ptr_w += 1;

    if (c < m->min)
    {
        m->min = c;
    }
    else if (c > m->max)
    {
        m->max = c;
    }

    if (m->ptr_w >= m->len || m->ptr_w >= VOICE_ENC_MIPS_WINDOW)
    {
        int64_t sum = 0;
        for (int i = 0; i < VOICE_ENC_MIPS_WINDOW; i++)
        {
            sum += (uint32_t)m->mips_mips[i];
        }
        m->ave = (float)sum / (float)VOICE_ENC_MIPS_WINDOW;
        m->ptr_w = 0;
        m->min = MIPS_MIN_START;
        m->max = 0;
        m->stackmin = MIPS_STACKMIN_START;
        m->stackmax = 0;
    }

    const int s = opus_ram_peak;
    if (s < m->stackmin)
    {
        m->stackmin = s;
    }
    else if (s > m->stackmax)
    {
        m->stackmax = s;
    }
    return m->ave;
}

/* ---- Encoder --------------------------------------------------------------- */

struct spl_opus_encoder_s *p_spl_opus_encoder;

int audio_enc_init(int option)
{
    p_spl_opus_encoder = octopus_encoder_create(option);
    return 0;
}

int audio_enc_encode_frame(short *p_pcm_buffer, int n_pcm_samples, unsigned char *p_encoded_buffer)
{
    scratch_reset();
    reset_timer();
    cycle_counter_start();
    const int result = octopus_encode(p_spl_opus_encoder, p_pcm_buffer, n_pcm_samples,
                                      p_encoded_buffer, VOICE_ENC_MAX_PACKET_BYTES);
    cycle_counter_stop();
    mips_update();
    return result;
}

/* ---- Object module additions ----------------------------------------------- */

#if defined(VOICE_ENC_API_OBJECT_BUILD)

int spl_stack_init(int option)
{
    if (option != 0)
    {
        return 0;
    }
    scratch_reset();
    return VOICE_ENC_SCRATCH_BYTES;
}

int spl_stack_check(void)
{
    return opus_ram_count;
}

void *spl_free(int size)
{
    char *before = opus_ram_ptr;
    if (size < 0)
    {
        return NULL;
    }
    const int64_t given = (int64_t)(size & ~3) + 4;
    if ((int64_t)opus_ram_count - given <= 0)
    {
        /* Giving back more than was taken must not move the pointer in front
         * of the area, where the next allocation would land. */
        opus_ram_ptr = opus_mem_ram1;
        opus_ram_count = 0;
        return NULL;
    }
    opus_ram_count -= (int)given;
    opus_ram_ptr = (char *)((uintptr_t)opus_ram_ptr - (uintptr_t)given);
    return before;
}

int spl_memcpy(char *dst, const char *src, int n)
{
    if (n <= 0)
    {
        return 0;
    }
    const uintptr_t d = (uintptr_t)dst;
    const uintptr_t s = (uintptr_t)src;
    const uintptr_t apart = (d > s) ? d - s : s - d;
    int i = 0;
    if (n > 8 && apart >= 4u)
    {
        const int words = n & ~3;
        for (; i < words; i += 4)
        {
            uint32_t w; /* one word load and store, whatever the alignment */
            memcpy(&w, src + i, sizeof w);
            memcpy(dst + i, &w, sizeof w);
        }
    }
    for (; i < n; i++)
    {
        dst[i] = src[i];
    }
    return 0;
}

void start_timer(void)
{
    cycle_counter_start();
}

void stop_timer(void)
{
    cycle_counter_stop();
}

uint32_t getCycles(void)
{
    return hw_read32(DWT_CYCCNT);
}

#endif /* VOICE_ENC_API_OBJECT_BUILD */
