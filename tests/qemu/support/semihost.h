/*
 * Semihosting for the QEMU test images: console output and the exit status.
 *
 * QEMU runs with `-semihosting-config enable=on,target=native`, so a
 * `bkpt 0xAB` is serviced by the emulator itself. On AArch32 SYS_EXIT takes
 * only a reason code: ADP_Stopped_ApplicationExit makes qemu exit with status
 * 0, every other reason with status 1. That is the whole contract between a
 * test image and CTest.
 */
#ifndef QEMU_SEMIHOST_H
#define QEMU_SEMIHOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define SEMIHOST_SYS_WRITEC 0x03u
#define SEMIHOST_SYS_WRITE0 0x04u
#define SEMIHOST_SYS_EXIT 0x18u

#define SEMIHOST_ADP_STOPPED_APPLICATION_EXIT 0x20026u
#define SEMIHOST_ADP_STOPPED_RUNTIME_ERROR 0x20023u

    /* Writes a NUL-terminated string to the host console. */
    void semihost_write0(const char *text);

    /* Writes one character to the host console. */
    void semihost_writec(char c);

    /* Writes `value` as 0x-prefixed, eight-digit hexadecimal. */
    void semihost_write_hex32(uint32_t value);

    /* Writes `value` in decimal. */
    void semihost_write_u32(uint32_t value);

    /* Ends the emulation: status 0 gives qemu exit status 0, anything else 1. */
    __attribute__((noreturn)) void semihost_exit(int status);

#ifdef __cplusplus
}
#endif

#endif /* QEMU_SEMIHOST_H */
