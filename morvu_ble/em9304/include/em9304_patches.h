/*
 * The patch containers stored in the image for the EM9304, and the patch
 * records that carry them.
 *
 * A record is a complete vendor HCI command without its indicator: opcode
 * (u16 LE: patch write for a container's first record, patch continue for
 * the rest), parameter length (u8), parameters. In a container's first
 * record the first parameter byte is the target memory; the container image
 * begins at parameter byte 5 with the container magic.
 *
 * The tables are generated at build time (tools/em9304/gen_em9304_patches.py).
 */
#ifndef EM9304_PATCHES_H
#define EM9304_PATCHES_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    uint16_t buildNumber;
    uint16_t userBuildNumber;
    uint8_t containerVersion;
    uint8_t containerType;
    uint8_t containerID;
    bool applyPatch;       /* set at run time: write this container */
    uint8_t startingPatch; /* first record */
    uint8_t endingPatch;   /* one past the last record */
} em9304_container_info_t;

#define EM9304_PATCHES_NUM_PATCHES 8u
#define EM9304_PATCHES_NUM_RECORDS 131u
#define EM9304_PATCHES_RECORD_SIZE 68u

#define EM9304_PATCH_MAGIC 0x656D3933u

/* Writable: applyPatch is recomputed at every radio boot. */
extern em9304_container_info_t g_pEm9304Patches[EM9304_PATCHES_NUM_PATCHES];
extern const uint8_t g_pEm9304PatchesHCICmd[EM9304_PATCHES_NUM_RECORDS][EM9304_PATCHES_RECORD_SIZE];

#ifdef __cplusplus
}
#endif

#endif /* EM9304_PATCHES_H */
