/*
 * Preloaded into btmon when the tests decode a btsnoop log (btmonDecode).
 *
 * btmon 5.66 registers a connection only after asking the kernel for the
 * local adapter's address (hci_devba: a raw HCI socket and the
 * HCIGETDEVINFO ioctl). On a machine without a Bluetooth adapter the
 * question fails, the connection is never registered, and decoding ATT
 * discovery later looks that connection up and crashes. This shim answers
 * that one question, for the raw HCI sockets btmon opens and nothing else,
 * with an adapter that is up at address 00:00:00:00:00:00; every other
 * call goes to the C library. btmon's decoding is unchanged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lib/bluetooth.h"
#include "lib/hci.h"

static int fake_fd = -1;

int socket(int domain, int type, int protocol)
{
    static int (*real_socket)(int, int, int);
    if (domain == AF_BLUETOOTH && (type & 0xF) == SOCK_RAW && protocol == BTPROTO_HCI)
    {
        fake_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        return fake_fd;
    }
    if (real_socket == NULL)
    {
        real_socket = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
    }
    return real_socket(domain, type, protocol);
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real_ioctl)(int, unsigned long, ...);
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (fd >= 0 && fd == fake_fd && request == HCIGETDEVINFO && arg != NULL)
    {
        struct hci_dev_info *di = (struct hci_dev_info *)arg;
        const uint16_t id = di->dev_id;
        memset(di, 0, sizeof *di);
        di->dev_id = id;
        di->flags = 1u << HCI_UP;
        return 0;
    }
    if (real_ioctl == NULL)
    {
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    }
    return real_ioctl(fd, request, arg);
}

int close(int fd)
{
    static int (*real_close)(int);
    if (fd >= 0 && fd == fake_fd)
    {
        fake_fd = -1;
    }
    if (real_close == NULL)
    {
        real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    }
    return real_close(fd);
}
