// Images on one radio medium in lockstep virtual time, the medium served by
// the test's process as sim-medium would serve it. Each image is either a
// runner program of the build, started as a user starts it, or a board run
// in a forked child of the test's process; the test's process may take part
// itself on the first ranks (the phone peer, for one). What comes back, per
// image: its trace, what it wrote to stderr, its HCI log and whether it
// ended as it should.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/clock.hpp"

namespace sim::radio
{
class MediumServer;
}

namespace testsupport
{

// Where a forked image meets the world.
struct LockstepSeat
{
    std::string socket; // the medium's
    uint32_t rank = 0;
    std::string hciLog;    // the btsnoop log it writes
    std::string tracePath; // where its console text goes
    sim::Time end = 0;     // the world's end
};

struct WorldImage
{
    std::string name; // its files in the run's directory: <name>.txt, .err, .btsnoop
    // A runner program, started with --medium, --rank, --time, --hci-log
    // (and --uart-log when uartLog is set) followed by `args`...
    std::string program{};
    std::vector<std::string> args{};
    bool uartLog = false;
    // ... or, with no program, a board run in a forked child of this
    // process; what it returns is the child's exit status (0: as it should).
    std::function<int(const LockstepSeat &)> process{};
};

struct WorldImageRun
{
    std::string name;
    std::string trace;  // its stdout (a program's) or the console text it wrote
    std::string notes;  // its stderr (a program's)
    std::string uart;   // its UART 0 output, with uartLog
    std::string hciLog; // btsnoop path
    bool ok = false;     // ended as it should
    int exitStatus = -1; // its exit status (-1: it did not exit by itself)
};

struct WorldRun
{
    std::string dir;
    std::vector<WorldImageRun> images; // in the order given
    bool mediumOk = false;             // the medium served the world to its end
    bool ok = false;                   // every image and the medium
    std::string error;                 // which did not, and the medium's error
    std::string mediumError;           // the medium's own error (empty: none)

    // The image of this name (std::out_of_range when there is none).
    const WorldImageRun &image(const std::string &name) const;
};

class LockstepWorld
{
  public:
    // The images take the ranks after the `ownRanks` first, which the
    // test's own clients connect at. The run's files go to a fresh
    // directory named after `name`; `loss` is the medium's share of frames
    // lost.
    LockstepWorld(const std::string &name, std::vector<WorldImage> images, sim::Time end,
                  unsigned ownRanks = 0, double loss = 0);
    // A world not finished (a test stopped early) has its images ended and
    // its files removed.
    ~LockstepWorld();
    LockstepWorld(const LockstepWorld &) = delete;
    LockstepWorld &operator=(const LockstepWorld &) = delete;

    // The medium's socket, for the test's own clients.
    const std::string &socket() const { return socket_; }
    // The medium's error when it could not listen (empty when it does).
    const std::string &listenError() const { return listenError_; }

    // Starts the images; with own ranks the medium is served from a thread
    // from here on, else by finish().
    void start();
    // Serves the medium (without own ranks), waits for every image and
    // reads back what they left.
    WorldRun finish();

  private:
    std::string name_;
    std::vector<WorldImage> images_;
    sim::Time end_;
    unsigned ownRanks_;
    std::string dir_, socket_, listenError_;
    // Shared with the thread that serves the medium, which a test that
    // stops early leaves behind.
    std::shared_ptr<sim::radio::MediumServer> medium_;
    std::shared_ptr<bool> mediumOk_;
    std::vector<pid_t> pids_;
    std::thread served_;
    bool started_ = false, finished_ = false;
};

// Runs a world without own ranks from start to end.
WorldRun runLockstepWorld(const std::string &name, std::vector<WorldImage> images, sim::Time end,
                          double loss = 0);

// Removes the run's files and directory.
void removeWorldFiles(const WorldRun &run);

} // namespace testsupport
