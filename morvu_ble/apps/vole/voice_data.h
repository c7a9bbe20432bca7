/*
 * The voice remote's audio source: a clip compiled into the image, the
 * speech-like test signal of the voice encoder tests as a WAV image
 * (generated at build time by tools/vole/gen_voice_data.py).
 *
 * 44-byte header ("RIFF", "WAVE", "fmt " chunk: PCM, 1 channel, 16000 Hz,
 * 16 bits; "data" with length 85760), then 42880 samples (2.68 s) of 16-bit
 * little-endian mono PCM. Constant data: nothing writes the clip, so it
 * stays in flash.
 */
#ifndef VOICE_DATA_H
#define VOICE_DATA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Bytes of the WAV header in front of the PCM data. */
#define AUD_HEADER_LEN 44
/* Bytes of PCM data, and of the whole image. */
#define VOICE_DATA_PCM_BYTES 85760u
#define VOICE_DATA_BYTES (AUD_HEADER_LEN + VOICE_DATA_PCM_BYTES)

    extern const uint8_t voice_data[VOICE_DATA_BYTES];

#ifdef __cplusplus
}
#endif

#endif /* VOICE_DATA_H */
