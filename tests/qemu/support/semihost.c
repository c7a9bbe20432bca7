#include "semihost.h"

/* The ARM semihosting call: operation in r0, argument in r1, result in r0.
 * The memory clobber matters: the host reads the buffer r1 points to. */
static uint32_t semihost_call(uint32_t op, const void *arg)
{
    register uint32_t r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = arg;
    __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void semihost_write0(const char *text)
{
    if (text != 0 && text[0] != '\0')
    {
        (void)semihost_call(SEMIHOST_SYS_WRITE0, text);
    }
}

void semihost_writec(char c)
{
    (void)semihost_call(SEMIHOST_SYS_WRITEC, &c);
}

void semihost_write_hex32(uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    char text[11];
    text[0] = '0';
    text[1] = 'x';
    for (int i = 0; i < 8; i++)
    {
        text[2 + i] = digits[(value >> (28 - 4 * i)) & 0xFu];
    }
    text[10] = '\0';
    semihost_write0(text);
}

void semihost_write_u32(uint32_t value)
{
    char text[11];
    int at = 10;
    text[at] = '\0';
    do
    {
        text[--at] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0u);
    semihost_write0(&text[at]);
}

void semihost_exit(int status)
{
    const uint32_t reason =
        status == 0 ? SEMIHOST_ADP_STOPPED_APPLICATION_EXIT : SEMIHOST_ADP_STOPPED_RUNTIME_ERROR;
    /* The AArch32 form passes the reason itself in r1, not a parameter block. */
    (void)semihost_call(SEMIHOST_SYS_EXIT, (const void *)(uintptr_t)reason);
    /* Only reached when semihosting is off; a debugger sees the breakpoint. */
    for (;;)
    {
        __asm__ volatile("bkpt 0x00");
    }
}
