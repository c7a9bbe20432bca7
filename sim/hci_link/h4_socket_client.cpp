// The host's side of the external H4 link; see h4_socket.hpp.
//
// Design: the controller process only acts at its own clock events or when
// a packet arrives, and it tells after every Advance when its next event
// is. So the session keeps one event on the host's clock at that time, and
// advances the controller to exactly there; a packet the host sends is
// preceded by an Advance to the host's time, and followed by one that
// learns the new next event. Packets from the controller wait in the
// socket until an Advance's answer, then reach the host from clock events at
// the current instant, channel by channel. Every wait on the socket is
// bounded: a controller process that stops answering ends the session.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
constexpr int kAnswerTimeoutMs = 10000;

} // namespace

class SimControllerSession::Channel final : public HciLink
{
  public:
    Channel(SimControllerSession &s, int fd)
        : session(s), fd(fd), stream([this](uint8_t type, const std::vector<uint8_t> &packet)
                                     { received(type, packet); })
    {
    }
    ~Channel() override
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }

    void sendToController(uint8_t type, const std::vector<uint8_t> &packet) override
    {
        session.sendFrom(*this, type, packet);
    }

    void received(uint8_t type, const std::vector<uint8_t> &packet)
    {
        // The answer to Advance: Command Complete, opcode 0xFFF0.
        if (type == controller::h4::kEvent && packet.size() >= 6 && packet[0] == 0x0E &&
            (packet[3] | (packet[4] << 8)) == kAdvanceOpcode)
        {
            answered = true;
            answerOk = packet[5] == 0 && packet.size() >= 6 + 16;
            if (answerOk)
            {
                now = getU64(&packet[6]);
                next = getU64(&packet[14]);
            }
            return;
        }
        inbox.emplace_back(type, packet);
    }

    // Reads what is waiting; with `block`, until Advance is answered.
    bool pump(bool block)
    {
        uint8_t buf[4096];
        while (true)
        {
            if (block && answered)
            {
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, block ? kAnswerTimeoutMs : 0);
            if (r < 0 && errno == EINTR)
            {
                continue;
            }
            if (r == 0)
            {
                return !block; // nothing more waiting, or no answer in time
            }
            if (r < 0)
            {
                return false;
            }
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                return false;
            }
            stream.feed(buf, static_cast<std::size_t>(n));
        }
    }

    void deliverOne(uint8_t type, const std::vector<uint8_t> &packet) { deliver(type, packet); }

    SimControllerSession &session;
    int fd;
    controller::H4Stream stream;
    std::deque<std::pair<uint8_t, std::vector<uint8_t>>> inbox;
    bool answered = false;
    bool answerOk = false;
    Time now = 0, next = kNever;
};

SimControllerSession::SimControllerSession(Clock &clock) : clock_(clock) {}

SimControllerSession::~SimControllerSession()
{
    *alive_ = false;
    clock_.cancel(nextEvent_);
}

HciLink *SimControllerSession::connect(const std::string &socketPath)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path)
    {
        error_ = "socket path too long or empty: " + socketPath;
        return nullptr;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
    {
        error_ = "cannot reach " + socketPath + ": " + std::strerror(errno);
        if (fd >= 0)
        {
            ::close(fd);
        }
        return nullptr;
    }
    channels_.push_back(std::make_unique<Channel>(*this, fd));
    Channel &c = *channels_.back();
    // Bring the controller process to the host's time and learn its next event.
    advance(c, clock_.now());
    return ok() ? &c : nullptr;
}

void SimControllerSession::fail(const std::string &why)
{
    if (error_.empty())
    {
        error_ = why;
        std::fprintf(stderr, "sim-controller link: %s\n", why.c_str());
    }
    clock_.cancel(nextEvent_);
    nextEvent_ = 0;
}

void SimControllerSession::advance(Channel &via, Time t)
{
    if (!ok())
    {
        return;
    }
    std::vector<uint8_t> cmd{controller::h4::kCommand, static_cast<uint8_t>(kAdvanceOpcode),
                             static_cast<uint8_t>(kAdvanceOpcode >> 8), 8};
    putU64(cmd, t);
    via.answered = false;
    advances_++;
    if (!writeAll(via.fd, cmd.data(), cmd.size()) || !via.pump(true))
    {
        fail("the controller process does not answer");
        return;
    }
    if (!via.answerOk)
    {
        fail("the controller process refuses to advance (is it running on the real-time clock?)");
        return;
    }
    next_ = via.next;
    // Whatever the other controllers sent was written before this answer.
    for (auto &c : channels_)
    {
        if (c.get() != &via && !c->pump(false))
        {
            fail("a controller socket closed");
            return;
        }
    }
    // Hand what arrived to the hosts from clock events now, in order.
    for (auto &c : channels_)
    {
        while (!c->inbox.empty())
        {
            auto packet = std::move(c->inbox.front());
            c->inbox.pop_front();
            Channel *ch = c.get();
            std::weak_ptr<bool> alive = alive_;
            clock_.schedule(clock_.now(),
                            [alive, ch, p = std::move(packet)]
                            {
                                if (auto a = alive.lock(); a && *a)
                                {
                                    ch->deliverOne(p.first, p.second);
                                }
                            });
        }
    }
    scheduleNext();
}

void SimControllerSession::scheduleNext()
{
    clock_.cancel(nextEvent_);
    nextEvent_ = 0;
    if (next_ == kNever || channels_.empty())
    {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    nextEvent_ = clock_.schedule(next_,
                                 [this, alive]
                                 {
                                     if (auto a = alive.lock(); a && *a)
                                     {
                                         nextEvent_ = 0;
                                         advance(*channels_.front(), clock_.now());
                                     }
                                 });
}

void SimControllerSession::sendFrom(Channel &c, uint8_t type, const std::vector<uint8_t> &packet)
{
    if (!ok())
    {
        return;
    }
    // The packet crosses at the host's time: the controller first catches
    // up, then takes it, then says what it will do next.
    advance(c, clock_.now());
    std::vector<uint8_t> h4{type};
    h4.insert(h4.end(), packet.begin(), packet.end());
    if (!writeAll(c.fd, h4.data(), h4.size()))
    {
        fail("a controller socket closed");
        return;
    }
    advance(c, clock_.now());
}

} // namespace sim::hci_link
