// BlueZ's I/O interface (src/shared/io.h) on the virtual clock.
//
// BlueZ's ATT reads each PDU itself from its descriptor (one read per PDU),
// so the phone gives it one end of a local sequenced-packet socket pair and
// writes each received PDU into the other end. Everything else an io does
// runs on clock events at the current instant, in the order the main loop of
// the package would run them: the read handler once per PDU (ioReadable),
// the write handler as long as it has more to send (after
// io_set_write_handler), the disconnect handler once the far end went away
// (ioHangUp, or after io_shutdown). What BlueZ sends (io_send) goes straight
// to the registered IoPeer, which puts it on the link.
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "bluez_port.hpp"

extern "C"
{
#include "src/shared/io.h"
}

using sim::peers::phone::bluez_port::IoPeer;

struct io
{
    int fd = -1;
    bool closeOnDestroy = false;
    IoPeer *peer = nullptr;
    sim::Clock *clock = nullptr;
    // Shared with the clock events of this io: false once it is destroyed.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool writeScheduled = false;

    // A handler as BlueZ gives it: the callback, its data, and what frees
    // the data when the handler goes.
    struct Handler
    {
        io_callback_func_t cb = nullptr;
        void *data = nullptr;
        io_destroy_func_t destroy = nullptr;

        // Replaces it; the old one's data is freed, as the main loop does.
        void set(io_callback_func_t c, void *d, io_destroy_func_t x)
        {
            if (destroy != nullptr)
            {
                destroy(data);
            }
            cb = c;
            data = d;
            destroy = x;
        }
        // Ends it after its callback said no more (if it is still the same).
        void endIf(io_callback_func_t c, void *d)
        {
            if (cb == c && data == d)
            {
                io_destroy_func_t x = destroy;
                cb = nullptr;
                data = nullptr;
                destroy = nullptr;
                if (x != nullptr)
                {
                    x(d);
                }
            }
        }
    };
    Handler read, write, disconnect;
};

namespace sim::peers::phone::bluez_port
{

namespace
{

struct Registration
{
    IoPeer *peer;
    Clock *clock;
    struct io *io;
};
std::map<int, Registration> gPeers;

// Runs `fn(io)` from a clock event now, if the io still exists then.
template <typename Fn> void later(struct io *io, Fn fn)
{
    std::weak_ptr<bool> alive = io->alive;
    scheduleBound(*io->clock, io->clock->now(),
                  [alive, io, fn]
                  {
                      if (auto a = alive.lock(); a && *a)
                      {
                          fn(io);
                      }
                  });
}

bool stillAlive(const std::weak_ptr<bool> &w)
{
    auto a = w.lock();
    return a && *a;
}

void runWriter(struct io *io)
{
    io->writeScheduled = false;
    std::weak_ptr<bool> alive = io->alive;
    // Each call sends at most one PDU; a queue that keeps reporting more is
    // cut off rather than spun forever.
    for (int guard = 0; guard < 4096 && io->write.cb != nullptr; guard++)
    {
        io_callback_func_t cb = io->write.cb;
        void *data = io->write.data;
        const bool more = cb(io, data);
        if (!stillAlive(alive))
        {
            return;
        }
        if (!more)
        {
            io->write.endIf(cb, data);
            return;
        }
    }
}

void runReader(struct io *io)
{
    if (io->read.cb == nullptr)
    {
        return;
    }
    std::weak_ptr<bool> alive = io->alive;
    io_callback_func_t cb = io->read.cb;
    void *data = io->read.data;
    if (!cb(io, data) && stillAlive(alive))
    {
        io->read.endIf(cb, data);
    }
}

void runHangUp(struct io *io)
{
    io->read.cb = nullptr;
    io->write.cb = nullptr;
    if (io->disconnect.cb == nullptr)
    {
        return;
    }
    std::weak_ptr<bool> alive = io->alive;
    io_callback_func_t cb = io->disconnect.cb;
    void *data = io->disconnect.data;
    // ATT's handler destroys the io from inside: nothing of it is touched
    // after the call unless it still lives.
    if (!cb(io, data) && stillAlive(alive))
    {
        io->disconnect.endIf(cb, data);
    }
}

} // namespace

void registerIoPeer(int fd, IoPeer *peer, Clock &clock)
{
    gPeers[fd] = Registration{peer, &clock, nullptr};
}

void unregisterIoPeer(int fd)
{
    auto it = gPeers.find(fd);
    if (it == gPeers.end())
    {
        return;
    }
    if (it->second.io != nullptr)
    {
        it->second.io->peer = nullptr;
    }
    gPeers.erase(it);
}

void ioReadable(int fd)
{
    auto it = gPeers.find(fd);
    if (it != gPeers.end() && it->second.io != nullptr)
    {
        later(it->second.io, runReader);
    }
}

void ioHangUp(int fd)
{
    auto it = gPeers.find(fd);
    if (it != gPeers.end() && it->second.io != nullptr)
    {
        later(it->second.io, runHangUp);
    }
}

} // namespace sim::peers::phone::bluez_port

namespace bp = sim::peers::phone::bluez_port;

extern "C"
{

    struct io *io_new(int fd)
    {
        auto it = bp::gPeers.find(fd);
        if (fd < 0 || it == bp::gPeers.end() || it->second.io != nullptr)
        {
            return nullptr;
        }
        auto *io = new struct io;
        io->fd = fd;
        io->peer = it->second.peer;
        io->clock = it->second.clock;
        it->second.io = io;
        return io;
    }

    void io_destroy(struct io *io)
    {
        if (io == nullptr)
        {
            return;
        }
        *io->alive = false;
        auto it = bp::gPeers.find(io->fd);
        if (it != bp::gPeers.end() && it->second.io == io)
        {
            it->second.io = nullptr;
        }
        io->write.set(nullptr, nullptr, nullptr);
        io->read.set(nullptr, nullptr, nullptr);
        io->disconnect.set(nullptr, nullptr, nullptr);
        if (io->closeOnDestroy && io->fd >= 0)
        {
            ::close(io->fd);
        }
        delete io;
    }

    int io_get_fd(struct io *io)
    {
        return io != nullptr ? io->fd : -ENOTCONN;
    }

    bool io_set_close_on_destroy(struct io *io, bool do_close)
    {
        if (io == nullptr)
        {
            return false;
        }
        io->closeOnDestroy = do_close;
        return true;
    }

    ssize_t io_send(struct io *io, const struct iovec *iov, int iovcnt)
    {
        if (io == nullptr || io->peer == nullptr)
        {
            return -ENOTCONN;
        }
        return io->peer->ioSend(iov, iovcnt);
    }

    bool io_shutdown(struct io *io)
    {
        if (io == nullptr || io->peer == nullptr)
        {
            return false;
        }
        io->peer->ioShutdown();
        return true;
    }

    bool io_set_read_handler(struct io *io, io_callback_func_t callback, void *user_data,
                             io_destroy_func_t destroy)
    {
        if (io == nullptr)
        {
            return false;
        }
        io->read.set(callback, user_data, destroy);
        return true;
    }

    bool io_set_write_handler(struct io *io, io_callback_func_t callback, void *user_data,
                              io_destroy_func_t destroy)
    {
        if (io == nullptr)
        {
            return false;
        }
        io->write.set(callback, user_data, destroy);
        if (callback != nullptr && !io->writeScheduled)
        {
            io->writeScheduled = true;
            bp::later(io, bp::runWriter);
        }
        return true;
    }

    bool io_set_disconnect_handler(struct io *io, io_callback_func_t callback, void *user_data,
                                   io_destroy_func_t destroy)
    {
        if (io == nullptr)
        {
            return false;
        }
        io->disconnect.set(callback, user_data, destroy);
        return true;
    }

} // extern "C"
