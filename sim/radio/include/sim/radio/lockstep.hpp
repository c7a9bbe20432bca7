// The two-process world: devices in several processes (each a firmware image
// on its own virtual board) share one medium that lives in a medium process.
// They talk over a Unix stream socket and advance in lockstep virtual time.
//
// How lockstep works: in each round every process reports its time, the
// frames it put on the air at that time, and its horizon: the earliest time
// at which it could next act on the air. The medium applies the frames in
// process rank order, grants every process the smallest horizon (or the end
// of the next frame on the air, whichever is first), delivers the frames that
// end at the granted time, and every process runs up to it. A process whose
// host may act at any time (a firmware image) reports now + kMinHostToAirNs,
// which is safe because a controller never reacts on the air sooner than that
// to a host command; while its core sleeps until the next event of its clock,
// that event's time + kMinHostToAirNs. The order of everything is fixed by rank and time, so
// runs repeat byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/radio/medium.hpp"

namespace sim::radio
{

// The medium process's side.
class MediumServer
{
  public:
    // Listens on `socketPath` (removed first if it exists) for `clients`
    // processes.
    MediumServer(const std::string &socketPath, unsigned clients, uint64_t seed = 1);
    ~MediumServer();
    MediumServer(const MediumServer &) = delete;
    MediumServer &operator=(const MediumServer &) = delete;

    Medium &medium() { return medium_; }
    // Accepts the clients and runs rounds until every client has finished.
    // Returns false on a protocol or socket error.
    bool run();
    uint64_t rounds() const { return rounds_; }
    const std::string &error() const { return error_; }

  private:
    struct Client;
    class Proxy;
    bool acceptClients();
    bool round();

    Clock clock_;
    Medium medium_;
    std::string path_;
    int listenFd_ = -1;
    unsigned expected_;
    std::vector<std::unique_ptr<Client>> clients_;
    uint64_t rounds_ = 0;
    std::string error_;
};

// A device process's side: an Air whose medium is in the medium process.
class LockstepClient : public Air
{
  public:
    // `rank` orders the processes (0, 1, ...); it must be unique.
    LockstepClient(Clock &clock, const std::string &socketPath, uint32_t rank);
    ~LockstepClient() override;
    LockstepClient(const LockstepClient &) = delete;
    LockstepClient &operator=(const LockstepClient &) = delete;

    bool connected() const { return fd_ >= 0; }

    Clock &clock() override { return clock_; }
    uint32_t attach(RadioNode &node, Position pos) override;
    void detach(uint32_t nodeId) override;
    void setPosition(uint32_t nodeId, Position pos) override;
    void transmit(uint32_t nodeId, AirFrame frame) override;

    // How this process moves its time to a granted instant. The default runs
    // the clock (an event-driven process: scripted hosts, peers). A firmware
    // image passes a function that runs its board up to the instant, and
    // sets eventDriven to false. It may pass `asleep` too: true while its
    // core sleeps until the next event of the clock (WFI), when its host can
    // act no sooner than that event, as an event-driven process's.
    void setAdvance(std::function<void(Time)> advance, bool eventDriven,
                    std::function<bool()> asleep = {});

    // Runs rounds until `done()` holds after a round or time reaches
    // `deadline`. Returns false when the medium went away.
    bool runUntil(const std::function<bool()> &done, Time deadline);
    // Tells the medium this process is finished and closes the socket.
    void finish();

  private:
    bool step(Time deadline);
    Time horizon(Time deadline) const;

    Clock &clock_;
    int fd_ = -1;
    std::map<uint32_t, RadioNode *> nodes_;
    std::set<EventId> deliveries_; // scheduled on the clock, not yet run
    uint32_t nextLocalId_ = 1;
    std::vector<uint8_t> pending_; // encoded attach/move/detach/frame records
    uint32_t pendingCount_ = 0;
    std::function<void(Time)> advance_;
    bool eventDriven_ = true;
    std::function<bool()> asleep_;
};

} // namespace sim::radio
