/*
 * EM9304 patch manager: at every radio boot, brings the EM9304's patch
 * containers in line with the ones stored in the image (em9304_patches.h),
 * then resets the EM9304's CPU so that the patches take effect.
 *
 * It speaks raw HCI command packets over the SPI link (mv_devices_em9304.h),
 * outside the HCI layer's command queue: the host stack is not running yet.
 * Every missing or malformed reply is printed and ends the step it belongs
 * to; the CPU reset is sent whatever happened before it.
 */
#ifndef EM9304_INIT_H
#define EM9304_INIT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Vendor commands of the patch procedure. */
#define HCI_OPCODE_EM_WRITE_AT_ADDRESS 0xFC22u
#define HCI_OPCODE_EM_PATCH_WRITE 0xFC27u
#define HCI_OPCODE_EM_PATCH_CONTINUE 0xFC28u
#define HCI_OPCODE_EM_SET_MEMORY_ENABLE 0xFC2Bu
#define HCI_OPCODE_EM_SET_SLEEP 0xFC2Du
#define HCI_OPCODE_EM_CPU_RESET 0xFC32u
#define HCI_OPCODE_EM_PATCH_QUERY 0xFC34u

/* Answers to a patch write or continue (first return parameter). */
#define EM9304_PATCH_ANSWER_COMPLETE 1u
#define EM9304_PATCH_ANSWER_MORE 2u

/* The HCI firmware container that, when found in OTP, gets container 77
 * written before anything else. */
#define EM9304_HCI_V6_CONTAINER_ID 53u
#define EM9304_HCI_V6_PATCH_ID 77u

/* Command packets without their indicator. */
extern const uint8_t g_pui8EM_SleepDisable[4];
extern const uint8_t g_pui8EM_SleepEnable[4];
extern const uint8_t g_pui8EM_SetOTPOn[4];
extern const uint8_t g_pui8EM_SetIRAMOn[4];
extern const uint8_t g_pui8EM_CpuReset[3];
/* Query of container nn: byte 3 is set before each use. */
extern uint8_t g_pui8EM_PatchQuery[5];

/* The patch manager's state as at reset (for host programs that run the
 * firmware many times in one process). */
void em9304_init_reset_state(void);

/* The whole procedure; always 0. */
uint32_t initEM9304(void);
bool validEM9304Patches(void);
/* 0 on success, 1 on a missing or malformed reply. */
uint32_t queryEM9304Patches(void);
/* Writes the stored containers marked applyPatch (only containerID's when
 * it is not 0) into target_memory; 0 on success, 1 on error. */
uint32_t applyEM9304Patches(uint32_t target_memory, uint32_t containerID);
uint32_t invalidateEM9304Patch(uint32_t address, uint32_t size);
/* 0 when a reply is in the link's receive buffer, 1 when none came. */
uint32_t waitEM9304Response(void);

#ifdef __cplusplus
}
#endif

#endif /* EM9304_INIT_H */
