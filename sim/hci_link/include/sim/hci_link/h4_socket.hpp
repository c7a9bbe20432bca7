// The external H4 link: a virtual controller served on a Unix stream socket
// (H4SocketServer, the `sim-controller` executable) and the host side that
// drives it (SimControllerSession), so that any HCI host can use the
// virtual controller, and a virtual board's controller front end can use a
// controller in another process.
//
// The socket carries plain H4: an indicator byte (1 command, 2 ACL data,
// 4 event) followed by the packet. Time is the only addition, and it is
// itself an HCI vendor command:
//
//   Advance (opcode 0xFFF0), parameters: the host's virtual time T (8 bytes,
//   little-endian, nanoseconds). The controller process runs its clock to T
//   (its radio, its other controllers) and answers with Command Complete:
//   status 0, its time now (8 bytes) and the time of its next event (8
//   bytes, all ones when it has none).
//
// With the host clock (the default), time moves only by Advance, so a host
// in virtual time stays in lockstep: SimControllerSession advances the
// controller to exactly the next event it announced, and to the host's own
// time before each packet it sends, so every packet crosses at the virtual
// time it would cross in one process. Runs repeat byte for byte.
// With the real-time clock the controller process runs its clock at the
// wall clock's pace and refuses Advance (Command Disallowed): for HCI hosts
// that know nothing of virtual time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/controller/controller.hpp"
#include "sim/controller/h4_stream.hpp"
#include "sim/hci_link/hci_link.hpp"
#include "sim/radio/medium.hpp"

namespace sim::hci_link
{

constexpr uint16_t kAdvanceOpcode = 0xFFF0;

// ---- The controller process's side ----

struct ServedController
{
    std::string socketPath;
    controller::ControllerConfig config;
    std::string snoopPath; // btsnoop log of its host interface, when set
};

enum class ClockMode
{
    Host,
    Realtime,
};

class H4SocketServer
{
  public:
    // Listens on each controller's socket (an existing file at the path is
    // replaced). All controllers share one radio medium.
    H4SocketServer(const std::vector<ServedController> &controllers, ClockMode mode,
                   uint64_t seed = 1);
    ~H4SocketServer();
    H4SocketServer(const H4SocketServer &) = delete;
    H4SocketServer &operator=(const H4SocketServer &) = delete;

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    Clock &clock() { return clock_; }
    radio::Medium &medium() { return medium_; }
    controller::Controller &controller(std::size_t i);

    // Serves hosts, one at a time per socket. With `once`, returns true after
    // every socket has had a host that went away again; otherwise runs until
    // an error.
    bool run(bool once);

  private:
    struct Channel;
    void accept(Channel &c);
    bool readFrom(Channel &c);
    void fromHost(Channel &c, uint8_t type, const std::vector<uint8_t> &packet);
    void toHost(Channel &c, uint8_t type, const std::vector<uint8_t> &packet);
    void advanceRealtime();

    Clock clock_;
    radio::Medium medium_;
    ClockMode mode_;
    std::vector<std::unique_ptr<Channel>> channels_;
    std::string error_;
    int64_t wallStartNs_ = 0;
};

// ---- The host's side ----

// One controller process reached over its sockets, in lockstep with the
// host's clock. Each connect() gives the HciLink of one of its controllers.
class SimControllerSession
{
  public:
    explicit SimControllerSession(Clock &clock);
    ~SimControllerSession();
    SimControllerSession(const SimControllerSession &) = delete;
    SimControllerSession &operator=(const SimControllerSession &) = delete;

    // Null when the socket cannot be reached (see error()).
    HciLink *connect(const std::string &socketPath);
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    // How many Advance round trips the session made.
    uint64_t advances() const { return advances_; }

  private:
    class Channel;
    void advance(Channel &via, Time t);
    void sendFrom(Channel &c, uint8_t type, const std::vector<uint8_t> &packet);
    void fail(const std::string &why);
    void scheduleNext();

    Clock &clock_;
    std::vector<std::unique_ptr<Channel>> channels_;
    Time next_ = kNever;
    EventId nextEvent_ = 0;
    uint64_t advances_ = 0;
    std::string error_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace sim::hci_link
