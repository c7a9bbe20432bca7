// The controller process's side of the external H4 link; see h4_socket.hpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim/hci_link/h4_socket.hpp"
#include "socket_io.hpp"

namespace sim::hci_link
{

using detail::getU64;
using detail::putU64;
using detail::writeAll;

namespace
{
using controller::h4::kCommand;
using controller::h4::kEvent;

// Only the realtime clock mode reads the wall clock: it serves a host that
// knows nothing of virtual time (run by hand). Tests use the lockstep mode,
// where the host advances the clock with the Advance command.
int64_t wallNs()
{
    // Only differences from wallStartNs_ are used, so the epoch of steady_clock does not matter;
    // it is monotonic, so those differences never go backwards.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// One served controller with its socket state. listenFd and clientFd are -1 while not open, and
// served turns true the first time a host connection is closed and stays true.
struct H4SocketServer::Channel
{
    std::string path;
    int listenFd = -1;
    int clientFd = -1;
    bool served = false; // a host came and went
    std::unique_ptr<controller::Controller> controller;
    std::unique_ptr<controller::H4Stream> stream;
    controller::BtsnoopWriter snoop;
};

// clock_ is declared before medium_, so the clock exists when the medium is built from it.
H4SocketServer::H4SocketServer(const std::vector<ServedController> &controllers, ClockMode mode,
                               uint64_t seed)
    : medium_(clock_, seed), mode_(mode)
{
    for (const ServedController &sc : controllers)
    {
        // Each channel is heap-allocated, so the raw pointer the lambdas capture stays valid as
        // channels_ grows.
        auto c = std::make_unique<Channel>();
        c->path = sc.socketPath;
        c->controller = std::make_unique<controller::Controller>(medium_, sc.config);
        Channel *raw = c.get();
        // The stream reassembles the H4 bytes fed by readFrom into whole packets and hands each
        // one to fromHost.
        c->stream = std::make_unique<controller::H4Stream>(
            [this, raw](uint8_t type, const std::vector<uint8_t> &packet)
            { fromHost(*raw, type, packet); });
        // Controller output goes through toHost, which drops it while no host is connected.
        c->controller->setHostSink([this, raw](uint8_t type, const std::vector<uint8_t> &packet)
                                   { toHost(*raw, type, packet); });
        if (!sc.snoopPath.empty())
        {
            // A failed open still attaches the writer, but it sets error_, so ok() is false and
            // run() refuses to start.
            if (!c->snoop.open(sc.snoopPath))
            {
                error_ = "cannot write " + sc.snoopPath;
            }
            c->controller->setSnoop(&c->snoop);
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // sun_path must hold the path plus its NUL. The channel is still kept, so controller(i)
        // matches the order of the input.
        if (sc.socketPath.empty() || sc.socketPath.size() >= sizeof addr.sun_path)
        {
            error_ = "socket path too long or empty: " + sc.socketPath;
            channels_.push_back(std::move(c));
            continue;
        }
        std::memcpy(addr.sun_path, sc.socketPath.c_str(), sc.socketPath.size() + 1);
        ::unlink(sc.socketPath.c_str());
        c->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A backlog of 1 suits one host at a time. Only the last error is kept in error_.
        if (c->listenFd < 0 ||
            ::bind(c->listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(c->listenFd, 1) != 0)
        {
            error_ = "cannot listen on " + sc.socketPath + ": " + std::strerror(errno);
        }
        channels_.push_back(std::move(c));
    }
    // Realtime virtual time counts from this instant, after all sockets are set up.
    wallStartNs_ = wallNs();
}

// Both the snoop and the host sink point into the channel, so they are cleared before the
// descriptors close.
H4SocketServer::~H4SocketServer()
{
    for (auto &c : channels_)
    {
        c->controller->setSnoop(nullptr);
        c->controller->setHostSink(nullptr);
        if (c->clientFd >= 0)
        {
            ::close(c->clientFd);
        }
        if (c->listenFd >= 0)
        {
            ::close(c->listenFd);
            ::unlink(c->path.c_str());
        }
    }
}

controller::Controller &H4SocketServer::controller(std::size_t i)
{
    // at() throws std::out_of_range for an index past the channels.
    return *channels_.at(i)->controller;
}

void H4SocketServer::accept(Channel &c)
{
    // A failed accept is ignored; the listen socket is polled again on the next loop.
    const int fd = ::accept4(c.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
    {
        return;
    }
    c.clientFd = fd;
    // Clears any partial packet left over from a previous host.
    c.stream->reset();
}

bool H4SocketServer::readFrom(Channel &c)
{
    uint8_t buf[4096];
    const ssize_t n = ::read(c.clientFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
    {
        return true;
    }
    // End of file or a read error closes the client and marks the channel served; run() then goes
    // back to polling its listen socket.
    if (n <= 0)
    {
        ::close(c.clientFd);
        c.clientFd = -1;
        c.served = true;
        return false;
    }
    // In realtime mode the clock is brought up to the wall clock first, so the packet is handled
    // at the current time.
    if (mode_ == ClockMode::Realtime)
    {
        advanceRealtime();
    }
    c.stream->feed(buf, static_cast<std::size_t>(n));
    return true;
}

void H4SocketServer::fromHost(Channel &c, uint8_t type, const std::vector<uint8_t> &packet)
{
    // packet[0..1] is the little-endian opcode. Advance is answered here and never reaches the
    // controller.
    if (type == kCommand && packet.size() >= 3 && (packet[0] | (packet[1] << 8)) == kAdvanceOpcode)
    {
        // Command Complete: one command packet, the opcode, the status, and
        // for a successful Advance the time now and of the next event.
        std::vector<uint8_t> params{0x01, static_cast<uint8_t>(kAdvanceOpcode),
                                    static_cast<uint8_t>(kAdvanceOpcode >> 8)};
        // Advance is valid only with the host clock and a parameter length byte of 8, which makes
        // 11 bytes in all. Otherwise the reply carries only the status.
        if (mode_ != ClockMode::Host || packet.size() != 3 + 8 || packet[2] != 8)
        {
            params.push_back(mode_ != ClockMode::Host ? controller::status::kCommandDisallowed
                                                      : controller::status::kInvalidParams);
        }
        else
        {
            const Time t = getU64(&packet[3]);
            // Also at the same instant: events due now run before the answer.
            if (t >= clock_.now())
            {
                clock_.advanceTo(t);
            }
            params.push_back(0x00);
            putU64(params, clock_.now());
            putU64(params, clock_.nextEventTime());
        }
        // The length byte is 20 on success (1+2+1+8+8) and 4 on refusal.
        std::vector<uint8_t> event{0x0E, static_cast<uint8_t>(params.size())};
        event.insert(event.end(), params.begin(), params.end());
        toHost(c, kEvent, event);
        return;
    }
    c.controller->receiveFromHost(type, packet);
}

void H4SocketServer::toHost(Channel &c, uint8_t type, const std::vector<uint8_t> &packet)
{
    if (c.clientFd < 0)
    {
        return;
    }
    std::vector<uint8_t> h4;
    h4.reserve(packet.size() + 1);
    h4.push_back(type);
    h4.insert(h4.end(), packet.begin(), packet.end());
    // A failed write ends the host connection just as end of file does in readFrom.
    if (!writeAll(c.clientFd, h4.data(), h4.size()))
    {
        ::close(c.clientFd);
        c.clientFd = -1;
        c.served = true;
    }
}

void H4SocketServer::advanceRealtime()
{
    const int64_t elapsed = wallNs() - wallStartNs_;
    // The clock only moves forward, with one wall nanosecond per virtual nanosecond.
    if (elapsed > 0 && static_cast<Time>(elapsed) > clock_.now())
    {
        clock_.advanceTo(static_cast<Time>(elapsed));
    }
}

bool H4SocketServer::run(bool once)
{
    if (!ok())
    {
        return false;
    }
    while (true)
    {
        bool allServed = true, anyClient = false;
        std::vector<pollfd> fds;
        std::vector<Channel *> owners;
        // The poll set is rebuilt each pass: the client socket if one is connected, else the
        // listen socket. Further hosts wait in the backlog.
        for (auto &c : channels_)
        {
            allServed = allServed && c->served;
            anyClient = anyClient || c->clientFd >= 0;
            const int fd = c->clientFd >= 0 ? c->clientFd : c->listenFd;
            fds.push_back({fd, POLLIN, 0});
            owners.push_back(c.get());
        }
        if (once && allServed && !anyClient)
        {
            return true;
        }
        // With the host clock, poll waits with no timeout, since only Advance moves time. In
        // realtime mode it waits until the next event, rounded up and capped at 1000 ms. For
        // example, due at 2,500,000 ns gives 3 ms, and due at 5 s gives 1000 ms.
        int timeoutMs = -1;
        if (mode_ == ClockMode::Realtime)
        {
            advanceRealtime();
            const Time next = clock_.nextEventTime();
            if (next != kNever)
            {
                const int64_t due = static_cast<int64_t>(next) - (wallNs() - wallStartNs_);
                timeoutMs =
                    due <= 0 ? 0 : static_cast<int>(std::min<int64_t>(due / 1000000 + 1, 1000));
            }
        }
        const int n = ::poll(fds.data(), fds.size(), timeoutMs);
        // On EINTR the loop just starts over.
        if (n < 0 && errno != EINTR)
        {
            error_ = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        for (std::size_t i = 0; i < fds.size(); i++)
        {
            // POLLHUP or POLLERR on a client lets readFrom see the closed socket and tidy up.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            {
                continue;
            }
            Channel &c = *owners[i];
            if (c.clientFd < 0)
            {
                accept(c);
            }
            else
            {
                readFrom(c);
            }
        }
    }
}

} // namespace sim::hci_link
