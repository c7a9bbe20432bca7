// ATT over fixed channel 4; see att_bearer.hpp.
#include "att_bearer.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <unistd.h>

extern "C"
{
#include "lib/bluetooth.h"
#include "src/shared/att.h"
}

namespace sim::peers::phone
{

// If the socket pair fails, the descriptors stay -1 and att_ stays null, so ok() is false and
// every other call returns early. The peer is registered before bt_att_new, so the io that bt_att
// builds on fds_[0] uses this bearer.
AttBearer::AttBearer(Clock &clock, Send send, std::function<void()> closed)
    : clock_(clock), send_(std::move(send)), closed_(std::move(closed))
{
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_) != 0)
    {
        fds_[0] = fds_[1] = -1;
        return;
    }
    bluez_port::registerIoPeer(fds_[0], this, clock_);
    bluez_port::ClockScope scope(clock_);
    att_ = bt_att_new(fds_[0], false);
}

// bt_att is released with the clock bound, before its descriptor is unregistered and both ends are
// closed.
AttBearer::~AttBearer()
{
    bluez_port::ClockScope scope(clock_);
    if (att_ != nullptr)
    {
        bt_att_unref(att_);
    }
    if (fds_[0] >= 0)
    {
        bluez_port::unregisterIoPeer(fds_[0]);
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
}

void AttBearer::receive(const uint8_t *pdu, std::size_t len)
{
    if (att_ == nullptr || hungUp_ || len == 0)
    {
        return;
    }
    // A non-blocking write; a PDU that cannot be written whole is dropped, and bt_att is not
    // woken.
    if (::send(fds_[1], pdu, len, MSG_DONTWAIT) == static_cast<ssize_t>(len))
    {
        bluez_port::ioReadable(fds_[0]);
    }
}

void AttBearer::setSecurity(int level, uint8_t keySize)
{
    if (att_ == nullptr)
    {
        return;
    }
    bluez_port::ClockScope scope(clock_);
    bt_att_set_security(att_, level);
    bt_att_set_enc_key_size(att_, keySize);
}

void AttBearer::hangUp()
{
    if (hungUp_ || att_ == nullptr)
    {
        return;
    }
    hungUp_ = true;
    bluez_port::ioHangUp(fds_[0]);
}

// Joins the scattered buffers into one PDU for send_; after a hang-up it reports the connection as
// gone.
ssize_t AttBearer::ioSend(const struct iovec *iov, int iovcnt)
{
    if (hungUp_)
    {
        return -ENOTCONN;
    }
    std::vector<uint8_t> pdu;
    for (int i = 0; i < iovcnt; i++)
    {
        const auto *p = static_cast<const uint8_t *>(iov[i].iov_base);
        pdu.insert(pdu.end(), p, p + iov[i].iov_len);
    }
    send_(pdu);
    return static_cast<ssize_t>(pdu.size());
}

// Runs closed_ once: hangUp sets hungUp_, so later shutdowns return early.
void AttBearer::ioShutdown()
{
    if (hungUp_)
    {
        return;
    }
    hangUp();
    if (closed_)
    {
        closed_();
    }
}

} // namespace sim::peers::phone
