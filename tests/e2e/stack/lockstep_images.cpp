#include "lockstep_images.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/radio/lockstep.hpp"

namespace stacke2e
{

namespace
{

// One image on its board: returns the process's exit code. The board runs
// up to each instant the medium grants; the image's trace goes to a file.
int imageProcess(const std::string &socket, uint32_t rank, const LockstepImage &image,
                 const std::string &log, const std::string &tracePath, sim::Time end)
{
    sim::Board board;
    sim::radio::LockstepClient client(board.clock(), socket, rank);
    if (!client.connected())
    {
        return 10;
    }
    sim::orvane2::Chip chip(board, sim::orvane2::ChipConfig{});
    sim::em9304::Em9304Config cfg;
    std::memcpy(cfg.controller.bdAddr.data(), image.bdAddr, 6);
    cfg.controller.seed = image.seed;
    cfg.controller.centralParamRequest = image.centralParamRequest;
    sim::em9304::Em9304Model em(chip, client, cfg);
    sim::controller::BtsnoopWriter snoop;
    if (!snoop.open(log))
    {
        return 11;
    }
    em.setSnoop(&snoop);

    bool started = false;
    sim::Outcome outcome = sim::Outcome::Running;
    client.setAdvance(
        [&](sim::Time t)
        {
            if (outcome != sim::Outcome::Running && started)
            {
                board.clock().advanceTo(t);
                return;
            }
            if (!started)
            {
                started = true;
                outcome = board.run(image.entry, t);
            }
            else
            {
                outcome = board.resume(t);
            }
            if (outcome == sim::Outcome::Deadline)
            {
                outcome = sim::Outcome::Running;
            }
            if (image.afterStep)
            {
                image.afterStep(board.console().text(), em.controller());
            }
        },
        false);
    client.runUntil([&] { return outcome != sim::Outcome::Running; }, end);
    // Stay on the air until the common end, so neither side leaves early.
    client.runUntil(nullptr, end);
    client.finish();
    em.setSnoop(nullptr);
    snoop.close();
    std::ofstream(tracePath) << board.console().text();
    return outcome == sim::Outcome::Returned && image.done() ? 0 : 12;
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

LockstepRun runLockstep(const std::string &name, const std::vector<LockstepImage> &images,
                        sim::Time end)
{
    LockstepRun run;
    run.dir = "/tmp/" + name + "-" + std::to_string(::getpid());
    ::mkdir(run.dir.c_str(), 0700);
    const std::string socket = run.dir + "/medium.sock";
    sim::radio::MediumServer server(socket, static_cast<uint32_t>(images.size()));
    if (!server.error().empty())
    {
        run.error = server.error();
        return run;
    }
    std::vector<pid_t> pids;
    for (uint32_t rank = 0; rank < images.size(); rank++)
    {
        run.logs.push_back(run.dir + "/image" + std::to_string(rank) + ".btsnoop");
        run.traces.push_back(run.dir + "/image" + std::to_string(rank) + ".txt");
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::_exit(
                imageProcess(socket, rank, images[rank], run.logs[rank], run.traces[rank], end));
        }
        pids.push_back(pid);
    }
    if (!server.run())
    {
        run.error = server.error();
    }
    for (uint32_t rank = 0; rank < images.size(); rank++)
    {
        int status = 0;
        ::waitpid(pids[rank], &status, 0);
        run.ok.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // From here on the trace is the text itself.
        run.traces[rank] = readFile(run.traces[rank]);
    }
    return run;
}

void removeLockstepFiles(const LockstepRun &run)
{
    for (const std::string &log : run.logs)
    {
        std::remove(log.c_str());
    }
    for (size_t i = 0; i < run.logs.size(); i++)
    {
        std::remove((run.dir + "/image" + std::to_string(i) + ".txt").c_str());
    }
    ::rmdir(run.dir.c_str());
}

} // namespace stacke2e
