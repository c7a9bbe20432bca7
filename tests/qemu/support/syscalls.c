/*
 * The few newlib system calls a test image may pull in through the C
 * library (formatted output, abort), and the C++ run time's registration of
 * static destructors. There is no heap on the target, so
 * _sbrk always refuses; output on stdout and stderr goes to the semihosting
 * console; every way out of the program ends the emulation with a failing
 * status unless it is a plain exit(0).
 */
#include <errno.h>
#include <stddef.h>
#include <sys/stat.h>

#include "semihost.h"

#undef errno
extern int errno;

void *_sbrk(ptrdiff_t increment)
{
    (void)increment;
    errno = ENOMEM;
    return (void *)-1;
}

int _write(int fd, const char *data, int length)
{
    if (fd != 1 && fd != 2)
    {
        errno = EBADF;
        return -1;
    }
    for (int i = 0; i < length; i++)
    {
        semihost_writec(data[i]);
    }
    return length;
}

int _read(int fd, char *data, int length)
{
    (void)fd;
    (void)data;
    (void)length;
    errno = EBADF;
    return -1;
}

int _close(int fd)
{
    (void)fd;
    errno = EBADF;
    return -1;
}

int _lseek(int fd, int offset, int whence)
{
    (void)fd;
    (void)offset;
    (void)whence;
    errno = ESPIPE;
    return -1;
}

int _fstat(int fd, struct stat *st)
{
    (void)fd;
    st->st_mode = S_IFCHR;
    return 0;
}

int _isatty(int fd)
{
    return fd >= 0 && fd <= 2;
}

int _getpid(void)
{
    return 1;
}

int _kill(int pid, int sig)
{
    (void)pid;
    semihost_write0("\nFAULT: signal ");
    semihost_write_u32((unsigned)sig);
    semihost_write0(" raised\n");
    semihost_exit(1);
}

__attribute__((noreturn)) void _exit(int status)
{
    semihost_exit(status);
}

/*
 * The image ends through semihosting, never by returning from main, so static
 * destructors would never run: not registering them keeps newlib's exit
 * machinery (and its heap use) out of the image.
 */
void *__dso_handle = 0;

int __aeabi_atexit(void *object, void (*destructor)(void *), void *dso)
{
    (void)object;
    (void)destructor;
    (void)dso;
    return 0;
}

int __cxa_atexit(void (*destructor)(void *), void *object, void *dso)
{
    (void)object;
    (void)destructor;
    (void)dso;
    return 0;
}
