// The two-process world; see lockstep.hpp for the protocol's idea.
//
// Wire format: every message is a u32 length (of what follows), a u8 type and
// its payload, all little-endian. A client sends HELLO (u32 rank) once, then a
// REPORT per round: u64 now, u64 horizon, u8 done, u32 record count, records.
// A record is a u8 kind and its fields: attach (u32 local id, 3 x f64
// position), move (same), detach (u32 local id), frame (u32 local id, u8 RF
// channel, u32 access address, i8 power, u64 start, u16 length, PDU). The
// medium answers each REPORT with GRANT: u64 granted time, u32 delivery
// count, deliveries (u32 local id, i8 RSSI, u8 channel, u32 access address,
// i8 power, u64 start, u64 end, u32 sender, u16 length, PDU).
#include "sim/radio/lockstep.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim::radio
{

namespace
{
// Message types. A client sends one kHello, then alternates sending a kReport and waiting for a
// kGrant; the server answers only after it has read a report from every active client.
enum MsgType : uint8_t
{
    kHello = 1,
    kReport = 2,
    kGrant = 3,
};
// Record kinds inside a REPORT. Any other kind makes round fail with "bad record", which ends the
// whole run.
enum RecordKind : uint8_t
{
    kAttach = 1,
    kMove = 2,
    kDetach = 3,
    kFrame = 4,
};

// Bound on one message, well above a round's worth of frames.
constexpr uint32_t kMaxMessage = 16u << 20;
// Limit on each wait for the next connection, not on all of them together: with three clients,
// each may take up to a minute before run fails.
constexpr int kAcceptTimeoutMs = 60000;

// Appends integers little-endian: put writes the low byte first, so u32(0x01020304) appends 04 03
// 02 01.
class Writer
{
  public:
    std::vector<uint8_t> buf;
    void u8(uint8_t v) { buf.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    // Sends the double's raw bit pattern, and Reader::f64 copies it back unchanged, so a position
    // crosses the socket without rounding.
    void f64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u64(bits);
    }
    void bytes(const std::vector<uint8_t> &b) { buf.insert(buf.end(), b.begin(), b.end()); }

  private:
    void put(uint64_t v, int n)
    {
        for (int i = 0; i < n; i++)
            buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

// Reads the Writer layout from a buffer it only references, so the buffer must outlive the Reader.
class Reader
{
  public:
    Reader(const std::vector<uint8_t> &b) : b_(b) {}
    // ok_ never returns to true after a short read, so one check after a batch of reads catches a
    // failure anywhere in it.
    bool ok() const { return ok_; }
    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    double f64()
    {
        uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    // Fails without advancing when fewer than n bytes remain, and returns an empty vector.
    std::vector<uint8_t> bytes(std::size_t n)
    {
        if (pos_ + n > b_.size())
        {
            ok_ = false;
            return {};
        }
        std::vector<uint8_t> out(b_.begin() + static_cast<long>(pos_),
                                 b_.begin() + static_cast<long>(pos_ + n));
        pos_ += n;
        return out;
    }

  private:
    uint64_t get(int n)
    {
        if (pos_ + static_cast<std::size_t>(n) > b_.size())
        {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; i++)
            v |= static_cast<uint64_t>(b_[pos_ + i]) << (8 * i);
        pos_ += static_cast<std::size_t>(n);
        return v;
    }
    const std::vector<uint8_t> &b_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Loops over partial writes and retries on EINTR. A zero-byte write or any other error returns
// false and can leave the stream in the middle of a message.
bool writeAll(int fd, const uint8_t *p, std::size_t n)
{
    while (n > 0)
    {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// A read of 0 means the peer closed the stream; it is reported as false, the same as an error.
bool readAll(int fd, uint8_t *p, std::size_t n)
{
    while (n > 0)
    {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The u32 length counts the type byte plus the payload. A HELLO with its 4-byte rank is therefore
// 05 00 00 00 01 followed by the rank: 9 bytes on the wire.
bool sendMsg(int fd, uint8_t type, const std::vector<uint8_t> &payload)
{
    Writer w;
    w.u32(static_cast<uint32_t>(payload.size() + 1));
    w.u8(type);
    w.bytes(payload);
    return writeAll(fd, w.buf.data(), w.buf.size());
}

bool recvMsg(int fd, uint8_t &type, std::vector<uint8_t> &payload)
{
    uint8_t hdr[5];
    if (!readAll(fd, hdr, sizeof hdr))
        return false;
    // hdr[3] is cast before the 24-bit shift so that the shift happens in unsigned arithmetic.
    uint32_t len = hdr[0] | (hdr[1] << 8) | (hdr[2] << 16) | (static_cast<uint32_t>(hdr[3]) << 24);
    // A length of 0 cannot even hold the type byte. Anything over kMaxMessage is refused before
    // resize, so a corrupt header cannot force a multi-gigabyte allocation.
    if (len < 1 || len > kMaxMessage)
        return false;
    type = hdr[4];
    payload.resize(len - 1);
    return payload.empty() || readAll(fd, payload.data(), payload.size());
}

// The path plus its terminating NUL must fit in sun_path. Otherwise ok is false and only the
// family is set.
sockaddr_un socketAddress(const std::string &path, bool &ok)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ok = path.size() < sizeof(addr.sun_path);
    if (ok)
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// Saturates instead of overflowing: with a = kNever - 5 and b = 1 ms, it returns kNever.
Time satAdd(Time a, Time b)
{
    return a > kNever - b ? kNever : a + b;
}
} // namespace

// ---------------------------------------------------------------------------
// Medium process

struct MediumServer::Client
{
    // Set to -1 once the client has finished or its connection has been closed.
    int fd = -1;
    uint32_t rank = 0;
    // Cleared when the client reports done; inactive clients are skipped when reading reports and
    // sending grants, and their proxies stop recording deliveries.
    bool active = true;
    // The horizon from this client's latest report. The shared clock is never granted past the
    // smallest horizon of the active clients.
    Time horizon = 0;
    std::map<uint32_t, uint32_t> nodeOfLocal; // local id -> medium node id
    // Owns the Proxy the medium points to for each local id. An entry is erased only after
    // medium_.detach, so the medium never holds a pointer to a destroyed proxy.
    std::map<uint32_t, std::unique_ptr<Proxy>> proxies;
    // Delivery records gathered during the current clock advance. They are cleared just before it
    // and sent as the body of the GRANT.
    Writer grant;
    uint32_t deliveries = 0;
};

// Stands in the medium for a node that lives in another process. Each frame offered to it is
// serialised into its client's grant buffer instead of being handled here.
class MediumServer::Proxy : public RadioNode
{
  public:
    Proxy(Client &c, uint32_t localId) : client_(c), localId_(localId) {}
    // Appends one delivery in the GRANT record layout; RSSI and power travel as their
    // two's-complement byte.
    void airReceive(const AirFrame &f, int8_t rssi) override
    {
        if (!client_.active)
            return;
        Writer &w = client_.grant;
        w.u32(localId_);
        w.u8(static_cast<uint8_t>(rssi));
        w.u8(f.rfChannel);
        w.u32(f.accessAddress);
        w.u8(static_cast<uint8_t>(f.txPowerDbm));
        w.u64(f.start);
        w.u64(f.end);
        w.u32(f.sender);
        w.u16(static_cast<uint16_t>(f.pdu.size()));
        w.bytes(f.pdu);
        client_.deliveries++;
    }
    // Always kNever: the remote node's own limit reaches the server only through the horizon its
    // client reports.
    Time nextAirActivity() const override { return kNever; }

  private:
    Client &client_;
    uint32_t localId_;
};

MediumServer::MediumServer(const std::string &socketPath, unsigned clients, uint64_t seed)
    : medium_(clock_, seed), path_(socketPath), expected_(clients)
{
    bool ok;
    // An existing file at the path would make bind fail, so the path is unlinked before the socket
    // is bound.
    sockaddr_un addr = socketAddress(path_, ok);
    if (!ok)
    {
        error_ = "socket path too long";
        return;
    }
    ::unlink(path_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The listen backlog is the expected client count. On any failure, error_ is set and listenFd_
    // is -1, so run returns false at once.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, static_cast<int>(clients)) != 0)
    {
        error_ = std::string("cannot listen: ") + std::strerror(errno);
        if (listenFd_ >= 0)
            ::close(listenFd_);
        listenFd_ = -1;
    }
}

// The socket file is unlinked only when this server holds a listening socket.
MediumServer::~MediumServer()
{
    for (auto &c : clients_)
        if (c->fd >= 0)
            ::close(c->fd);
    if (listenFd_ >= 0)
    {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
}

// Accepts every client, then runs rounds until no client is active or one fails. It returns true
// only when no error was recorded.
bool MediumServer::run()
{
    if (listenFd_ < 0)
        return false;
    if (acceptClients())
    {
        // Processes connect in any order; rank fixes the order of everything.
        std::sort(clients_.begin(), clients_.end(),
                  [](const auto &a, const auto &b) { return a->rank < b->rank; });
        // round returns false both at a normal end (no active client left) and on an error; error_
        // is what tells them apart.
        while (round())
        {
        }
    }
    if (!error_.empty())
    {
        // Let the other processes see the end instead of waiting for a grant.
        for (auto &c : clients_)
            if (c->fd >= 0)
            {
                ::close(c->fd);
                // Setting fd to -1 keeps the destructor from closing the same descriptor again.
                c->fd = -1;
            }
    }
    return error_.empty();
}

// Accepts exactly expected_ clients. Each must open with a HELLO holding a 4-byte rank; a bad
// hello, a duplicate rank or a timed-out wait sets error_ and returns false.
bool MediumServer::acceptClients()
{
    while (clients_.size() < expected_)
    {
        // A process that never comes must not hang the medium for good.
        pollfd pfd{listenFd_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, kAcceptTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            error_ = "a client did not connect";
            return false;
        }
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
        {
            if (errno == EINTR)
                continue;
            error_ = "accept failed";
            return false;
        }
        uint8_t type;
        std::vector<uint8_t> payload;
        // Requiring exactly 4 payload bytes means the rank read below cannot run short.
        if (!recvMsg(fd, type, payload) || type != kHello || payload.size() != 4)
        {
            ::close(fd);
            error_ = "bad hello";
            return false;
        }
        auto c = std::make_unique<Client>();
        c->fd = fd;
        Reader r(payload);
        c->rank = r.u32();
        // Ranks must be unique because sorting by rank is what fixes the order in which clients
        // are served.
        for (auto &other : clients_)
            if (other->rank == c->rank)
            {
                error_ = "duplicate rank";
                ::close(fd);
                return false;
            }
        clients_.push_back(std::move(c));
    }
    return true;
}

// One lockstep round. It reads a REPORT from each active client in rank order and applies its
// records to the medium. It then picks the grant time t, advances the shared clock to t (frame
// ends by then fill the grant buffers) and sends each active client its GRANT. It returns false
// when no client is left active or on any error.
bool MediumServer::round()
{
    bool anyActive = false;
    for (auto &cp : clients_)
    {
        Client &c = *cp;
        if (!c.active)
            continue;
        uint8_t type;
        std::vector<uint8_t> payload;
        // Each read blocks, in rank order. Handling reports in that order gives every run the same
        // medium node ids and the same order of transmitAt calls.
        if (!recvMsg(c.fd, type, payload) || type != kReport)
        {
            error_ = "client " + std::to_string(c.rank) + " went away";
            return false;
        }
        Reader r(payload);
        Time now = r.u64();
        c.horizon = r.u64();
        bool done = r.u8() != 0;
        uint32_t n = r.u32();
        (void)now;
        // Stops at the first short read; the check after the loop then fails the round.
        for (uint32_t i = 0; i < n && r.ok(); i++)
        {
            uint8_t kind = r.u8();
            uint32_t local = r.u32();
            if (kind == kAttach || kind == kMove)
            {
                Position pos;
                pos.x = r.f64();
                pos.y = r.f64();
                pos.z = r.f64();
                if (kind == kAttach)
                {
                    // The proxy exists before attach and is then kept in c.proxies, so the pointer
                    // the medium stores stays valid.
                    auto proxy = std::make_unique<Proxy>(c, local);
                    c.nodeOfLocal[local] = medium_.attach(*proxy, pos);
                    c.proxies[local] = std::move(proxy);
                }
                else if (c.nodeOfLocal.count(local))
                    medium_.setPosition(c.nodeOfLocal[local], pos);
            }
            else if (kind == kDetach)
            {
                if (c.nodeOfLocal.count(local))
                {
                    // Detaches from the medium before the proxy is destroyed, so no later frame
                    // end can reach a freed proxy.
                    medium_.detach(c.nodeOfLocal[local]);
                    c.nodeOfLocal.erase(local);
                    c.proxies.erase(local);
                }
            }
            else if (kind == kFrame)
            {
                AirFrame f;
                f.rfChannel = r.u8();
                f.accessAddress = r.u32();
                f.txPowerDbm = static_cast<int8_t>(r.u8());
                f.start = r.u64();
                // The u16 length is read first, then that many PDU bytes.
                f.pdu = r.bytes(r.u16());
                // A start earlier than the server clock is moved forward to now, because the
                // medium cannot place a frame in time already passed. For example, a start of 4 ms
                // with the clock at 5 ms goes on the air at 5 ms.
                if (f.start < clock_.now())
                    f.start = clock_.now();
                auto it = c.nodeOfLocal.find(local);
                // Frames from an unknown local id are dropped. A truncated frame is dropped too,
                // and then fails the round below.
                if (it != c.nodeOfLocal.end() && r.ok())
                    medium_.transmitAt(it->second, std::move(f));
            }
            else
            {
                error_ = "bad record";
                return false;
            }
        }
        if (!r.ok())
        {
            error_ = "bad report";
            return false;
        }
        // A done client's nodes leave the medium, so later frames do not reach its proxies. Its
        // socket is closed and it gets no grant.
        if (done)
        {
            c.active = false;
            for (auto &[local, node] : c.nodeOfLocal)
                medium_.detach(node);
            c.nodeOfLocal.clear();
            ::close(c.fd);
            c.fd = -1;
        }
        else
            anyActive = true;
    }
    // Ends the run normally once every client has reported done.
    if (!anyActive)
        return false;

    // The grant time is the earliest of the medium's next frame end and each active client's
    // horizon. For example, a frame ending at 12 ms with horizons of 15 ms and 11 ms gives t = 11
    // ms.
    Time t = medium_.nextEventTime();
    for (auto &c : clients_)
        if (c->active)
            t = std::min(t, c->horizon);
    if (t < clock_.now())
        t = clock_.now();
    // Buffers are cleared here for inactive clients too, so each one holds only deliveries made
    // during this advance.
    for (auto &c : clients_)
    {
        c->grant.buf.clear();
        c->deliveries = 0;
    }
    // Advancing runs Medium::frameEnds for frames ending by t; each delivery to a proxy lands in
    // its client's grant buffer.
    clock_.advanceTo(t);
    rounds_++;
    for (auto &cp : clients_)
    {
        Client &c = *cp;
        if (!c.active)
            continue;
        // A GRANT is t, the delivery count, then the records that Proxy::airReceive wrote.
        Writer w;
        w.u64(t);
        w.u32(c.deliveries);
        w.bytes(c.grant.buf);
        if (!sendMsg(c.fd, kGrant, w.buf))
        {
            error_ = "client " + std::to_string(c.rank) + " went away";
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Device process

LockstepClient::LockstepClient(Clock &clock, const std::string &socketPath, uint32_t rank)
    : clock_(clock)
{
    // By default the local clock moves straight to the granted time; setAdvance replaces this.
    advance_ = [this](Time t) { clock_.advanceTo(t); };
    bool ok;
    sockaddr_un addr = socketAddress(socketPath, ok);
    if (!ok)
        return;
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd_ < 0)
        return;
    // On a failed connect or hello, the socket is closed and fd_ set to -1, so step returns false
    // and finish does nothing.
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
    {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    Writer w;
    w.u32(rank);
    if (!sendMsg(fd_, kHello, w.buf))
    {
        ::close(fd_);
        fd_ = -1;
    }
}

// finish reports done first. Delivery events still scheduled are then cancelled, because their
// callbacks capture this.
LockstepClient::~LockstepClient()
{
    finish();
    for (EventId id : deliveries_)
        clock_.cancel(id);
}

// When eventDriven is true, or asleep reports true, horizon measures from the clock's next event
// instead of from now.
void LockstepClient::setAdvance(std::function<void(Time)> advance, bool eventDriven,
                                std::function<bool()> asleep)
{
    advance_ = std::move(advance);
    eventDriven_ = eventDriven;
    asleep_ = std::move(asleep);
}

// Local ids belong to this process. The attach is only queued; the server maps the id to a medium
// node when it reads the next REPORT.
uint32_t LockstepClient::attach(RadioNode &node, Position pos)
{
    uint32_t id = nextLocalId_++;
    nodes_[id] = &node;
    Writer w;
    w.u8(kAttach);
    w.u32(id);
    w.f64(pos.x);
    w.f64(pos.y);
    w.f64(pos.z);
    pending_.insert(pending_.end(), w.buf.begin(), w.buf.end());
    pendingCount_++;
    return id;
}

// The node leaves nodes_ at once, so deliveries for it that are already scheduled find nothing,
// even though the server learns of the detach only with the next report.
void LockstepClient::detach(uint32_t nodeId)
{
    nodes_.erase(nodeId);
    Writer w;
    w.u8(kDetach);
    w.u32(nodeId);
    pending_.insert(pending_.end(), w.buf.begin(), w.buf.end());
    pendingCount_++;
}

void LockstepClient::setPosition(uint32_t nodeId, Position pos)
{
    Writer w;
    w.u8(kMove);
    w.u32(nodeId);
    w.f64(pos.x);
    w.f64(pos.y);
    w.f64(pos.z);
    pending_.insert(pending_.end(), w.buf.begin(), w.buf.end());
    pendingCount_++;
}

// The frame's own start, end and sender are ignored. The start is stamped with local now; the
// server fills end and sender and may move start forward to its own clock.
void LockstepClient::transmit(uint32_t nodeId, AirFrame frame)
{
    Writer w;
    w.u8(kFrame);
    w.u32(nodeId);
    w.u8(frame.rfChannel);
    w.u32(frame.accessAddress);
    w.u8(static_cast<uint8_t>(frame.txPowerDbm));
    w.u64(clock_.now());
    w.u16(static_cast<uint16_t>(frame.pdu.size()));
    w.bytes(frame.pdu);
    pending_.insert(pending_.end(), w.buf.begin(), w.buf.end());
    pendingCount_++;
}

// Returns the earliest of the deadline, any local node's next air activity, and base +
// kMinHostToAirNs. For example, with now at 10 ms, idle nodes, no waiting and a late deadline, it
// returns 11 ms; event-driven with the next event at 30 ms, it returns 31 ms.
Time LockstepClient::horizon(Time deadline) const
{
    Time h = deadline;
    for (auto &[id, node] : nodes_)
        h = std::min(h, node->nextAirActivity());
    // A sleeping core wakes on an event of the clock at the earliest.
    const bool waits = eventDriven_ || (asleep_ && asleep_());
    // With no event scheduled, base can be kNever, and satAdd then keeps the sum at kNever instead
    // of overflowing.
    Time base = waits ? clock_.nextEventTime() : clock_.now();
    return std::min(h, satAdd(std::max(base, clock_.now()), kMinHostToAirNs));
}

// Sends the queued records with the horizon, blocks for the GRANT, schedules each delivery at its
// frame end on the local clock, then advances to the granted time. Any failure to send, receive or
// parse closes the connection and returns false.
bool LockstepClient::step(Time deadline)
{
    if (fd_ < 0)
        return false;
    Writer w;
    w.u64(clock_.now());
    w.u64(horizon(deadline));
    w.u8(0);
    w.u32(pendingCount_);
    w.bytes(pending_);
    pending_.clear();
    pendingCount_ = 0;
    uint8_t type;
    std::vector<uint8_t> payload;
    if (!sendMsg(fd_, kReport, w.buf) || !recvMsg(fd_, type, payload) || type != kGrant)
    {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    Reader r(payload);
    Time t = r.u64();
    uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && r.ok(); i++)
    {
        uint32_t local = r.u32();
        int8_t rssi = static_cast<int8_t>(r.u8());
        AirFrame f;
        f.rfChannel = r.u8();
        f.accessAddress = r.u32();
        f.txPowerDbm = static_cast<int8_t>(r.u8());
        f.start = r.u64();
        f.end = r.u64();
        f.sender = r.u32();
        f.pdu = r.bytes(r.u16());
        if (!r.ok())
            break;
        // The EventId exists only after schedule returns, so it is shared through holder; that
        // lets the callback remove its own id from deliveries_.
        auto holder = std::make_shared<EventId>(0);
        *holder = clock_.schedule(f.end,
                                  [this, holder, local, rssi, f = std::move(f)]
                                  {
                                      // The node is looked up when the event fires, so one
                                      // detached in the meantime receives nothing.
                                      deliveries_.erase(*holder);
                                      auto it = nodes_.find(local);
                                      if (it != nodes_.end())
                                          it->second->airReceive(f, rssi);
                                  });
        deliveries_.insert(*holder);
    }
    if (!r.ok())
    {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Advances when the grant moves time forward, or when it does not but local events are due by
    // t, so that a round at the same time still makes progress.
    if (t > clock_.now() || clock_.nextEventTime() <= t)
        advance_(t);
    return true;
}

// A null done counts as never done. It returns false once the connection is gone or was never
// made.
bool LockstepClient::runUntil(const std::function<bool()> &done, Time deadline)
{
    while (!(done && done()) && clock_.now() < deadline)
        if (!step(deadline))
            return false;
    return fd_ >= 0;
}

// Sends a final REPORT with done set, horizon kNever and any queued records, then closes without
// waiting for a grant. A second call does nothing because fd_ is then -1.
void LockstepClient::finish()
{
    if (fd_ < 0)
        return;
    Writer w;
    w.u64(clock_.now());
    w.u64(kNever);
    w.u8(1);
    w.u32(pendingCount_);
    w.bytes(pending_);
    sendMsg(fd_, kReport, w.buf);
    ::close(fd_);
    fd_ = -1;
}

} // namespace sim::radio
