/*
 * Runs a set of images on one lockstep radio medium that the test's process serves, then gathers
 * what each one left behind. The constructor makes a directory for this process and a MediumServer
 * sized for the own ranks plus the images. start() launches each image, either as a spawned
 * program writing to files or as a forked child running the image's function, and with own ranks
 * serves the medium from a thread. finish() serves the medium itself when there are no own ranks,
 * reaps every child, reads back the files and merges the errors. The destructor kills and cleans
 * up any world that finish() never ended.
 */
#include "lockstep_world.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "sim/radio/lockstep.hpp"
#include "spawned_program.hpp"

namespace testsupport
{

namespace
{

// Whole seconds are written as seconds and anything else as milliseconds: 2 s gives "--time=2s"
// and 100 ms gives "--time=100ms".
std::string timeArgument(sim::Time end)
{
    return end % sim::kNsPerSec == 0 ? "--time=" + std::to_string(end / sim::kNsPerSec) + "s"
                                     : "--time=" + std::to_string(end / sim::kNsPerMs) + "ms";
}

} // namespace

LockstepWorld::LockstepWorld(const std::string &name, std::vector<WorldImage> images,
                             sim::Time end, unsigned ownRanks, double loss)
    : name_(name), images_(std::move(images)), end_(end), ownRanks_(ownRanks)
{
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directories.
    dir_ = "/tmp/" + name + "-" + std::to_string(::getpid());
    ::mkdir(dir_.c_str(), 0700);
    socket_ = dir_ + "/medium.sock";
    // The medium listens before anyone connects.
    medium_ = std::make_shared<sim::radio::MediumServer>(
        socket_, static_cast<unsigned>(ownRanks + images_.size()));
    // Held by shared pointer so that a detached serving thread can still write it after this
    // object is gone.
    mediumOk_ = std::make_shared<bool>(false);
    // Kept so that start() launches nothing and finish() reports it when the medium could not
    // listen.
    listenError_ = medium_->error();
    medium_->medium().setLossRate(loss);
}

LockstepWorld::~LockstepWorld()
{
    // After finish() the children are already reaped, and the files stay for the caller to remove
    // with removeWorldFiles.
    if (finished_)
    {
        return;
    }
    for (pid_t pid : pids_)
    {
        // A pid of -1 marks an image whose spawn or fork failed, and it is skipped.
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    if (served_.joinable())
    {
        served_.detach(); // it may wait for a client of the test's that never came
    }
    // A WorldRun is built only to carry the directory to removeWorldFiles.
    WorldRun run;
    run.dir = dir_;
    removeWorldFiles(run);
}

void LockstepWorld::start()
{
    if (!listenError_.empty())
    {
        return;
    }
    started_ = true;
    for (uint32_t i = 0; i < images_.size(); i++)
    {
        const WorldImage &image = images_[i];
        // Images take the ranks after the own ones: with one own rank, images a and b get ranks 1
        // and 2, as the test expects.
        const uint32_t rank = ownRanks_ + i;
        const std::string base = dir_ + "/" + image.name;
        pid_t pid = -1;
        if (!image.program.empty())
        {
            std::vector<std::string> args = {"--medium=" + socket_,
                                             "--rank=" + std::to_string(rank), timeArgument(end_),
                                             "--hci-log=" + base + ".btsnoop"};
            if (image.uartLog)
            {
                args.push_back("--uart-log=" + base + ".uart");
            }
            args.insert(args.end(), image.args.begin(), image.args.end());
            pid = spawnToFiles(image.program, args, base + ".txt", base + ".err");
        }
        else
        {
            const LockstepSeat seat{socket_, rank, base + ".btsnoop", base + ".txt", end_};
            std::fflush(nullptr); // nothing buffered is written twice
            pid = ::fork();
            // The child's return value becomes its exit status, and _exit skips the atexit
            // handlers and static destructors of the copied parent.
            if (pid == 0)
            {
                ::_exit(image.process(seat));
            }
        }
        // Failed launches are pushed too, so pids_[i] always belongs to images_[i].
        pids_.push_back(pid);
    }
    if (ownRanks_ > 0)
    {
        // The lambda copies both shared pointers, so the server and the flag live as long as the
        // thread.
        served_ = std::thread([medium = medium_, ok = mediumOk_] { *ok = medium->run(); });
    }
}

WorldRun LockstepWorld::finish()
{
    WorldRun run;
    run.dir = dir_;
    // Without start(), or after a listen error, the result carries only the listen error and ok
    // stays false.
    if (!started_)
    {
        run.mediumError = listenError_;
        run.error = "medium: " + listenError_;
        return run;
    }
    finished_ = true;
    bool allStarted = true;
    for (pid_t pid : pids_)
    {
        allStarted = allStarted && pid > 0;
    }
    // With no own ranks this thread serves the medium, but only when every image started;
    // otherwise mediumOk stays false.
    if (ownRanks_ == 0)
    {
        *mediumOk_ = allStarted && medium_->run();
    }
    run.ok = true;
    for (size_t i = 0; i < images_.size(); i++)
    {
        const std::string base = dir_ + "/" + images_[i].name;
        WorldImageRun r;
        r.name = images_[i].name;
        int status = 0;
        // exitStatus stays -1 when the wait fails or the child ended by a signal, so such an image
        // is never ok.
        if (pids_[i] > 0 && ::waitpid(pids_[i], &status, 0) == pids_[i] && WIFEXITED(status))
        {
            r.exitStatus = WEXITSTATUS(status);
        }
        r.ok = r.exitStatus == 0;
        r.hciLog = base + ".btsnoop";
        r.trace = readWholeFile(base + ".txt");
        r.notes = readWholeFile(base + ".err");
        r.uart = readWholeFile(base + ".uart");
        run.ok = run.ok && r.ok;
        if (!r.ok)
        {
            run.error += images_[i].name + " did not end as it should; ";
        }
        run.images.push_back(std::move(r));
    }
    // Joined only after every child is reaped, so the serving thread has no clients left to wait
    // for.
    if (served_.joinable())
    {
        served_.join();
    }
    run.mediumOk = *mediumOk_;
    run.ok = run.ok && run.mediumOk;
    run.mediumError = medium_->error();
    if (!run.mediumOk)
    {
        run.error += "medium: " + run.mediumError;
    }
    return run;
}

const WorldImageRun &WorldRun::image(const std::string &name) const
{
    for (const WorldImageRun &i : images)
    {
        if (i.name == name)
        {
            return i;
        }
    }
    throw std::out_of_range("no image " + name + " in the world");
}

WorldRun runLockstepWorld(const std::string &name, std::vector<WorldImage> images, sim::Time end,
                          double loss)
{
    // No own ranks, so finish() serves the medium on this thread.
    LockstepWorld world(name, std::move(images), end, 0, loss);
    world.start();
    return world.finish();
}

void removeWorldFiles(const WorldRun &run)
{
    std::error_code ignored;
    if (!run.dir.empty())
    {
        // The error_code overload keeps a failed removal from throwing.
        std::filesystem::remove_all(run.dir, ignored);
    }
}

} // namespace testsupport
