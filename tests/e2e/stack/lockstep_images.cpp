/*
 * Runs several host-stack images in lockstep, each in a process with its own simulated board and
 * controller model, joined by a radio medium that grants virtual time. runLockstep wraps each
 * image in a process callback for runLockstepWorld and copies back the directory, the HCI logs,
 * the traces and the per-image results. In a child, each instant the medium grants calls the
 * advance callback, which starts or resumes the board. removeLockstepFiles reuses the world's
 * cleanup with only the directory set.
 */
#include "lockstep_images.hpp"

#include <cstring>
#include <fstream>

#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "lockstep_world.hpp"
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
        // The exit codes tell the failures apart: 10 when the medium can't be reached, 11 when the
        // HCI log can't be opened, 12 when the image doesn't return with its script done.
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
            // Once the image has stopped, only the clock follows the grants, so the board stays in
            // step; afterStep is skipped from then on.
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
            // Reaching the granted instant still running is normal, so Deadline goes back to
            // Running and the wait below keeps going.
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
    // Detached before closing, so the controller model writes nothing to a closed writer.
    em.setSnoop(nullptr);
    snoop.close();
    std::ofstream(tracePath) << board.console().text();
    // Success needs both a normal return and the image's own done() check.
    return outcome == sim::Outcome::Returned && image.done() ? 0 : 12;
}

} // namespace

LockstepRun runLockstep(const std::string &name, const std::vector<LockstepImage> &images,
                        sim::Time end)
{
    std::vector<testsupport::WorldImage> world;
    for (size_t i = 0; i < images.size(); i++)
    {
        testsupport::WorldImage w;
        w.name = "image" + std::to_string(i);
        const LockstepImage &image = images[i];
        // Captures the image by reference, which is valid because runLockstepWorld returns before
        // `images` goes out of scope.
        w.process = [&image](const testsupport::LockstepSeat &seat)
        {
            return imageProcess(seat.socket, seat.rank, image, seat.hciLog, seat.tracePath,
                                seat.end);
        };
        world.push_back(std::move(w));
    }
    const testsupport::WorldRun run = testsupport::runLockstepWorld(name, std::move(world), end);
    LockstepRun out;
    out.dir = run.dir;
    // Left empty when the medium reports no error.
    out.error = run.mediumOk ? "" : run.mediumError;
    for (const testsupport::WorldImageRun &r : run.images)
    {
        out.logs.push_back(r.hciLog);
        out.traces.push_back(r.trace);
        out.ok.push_back(r.ok);
    }
    return out;
}

void removeLockstepFiles(const LockstepRun &run)
{
    testsupport::WorldRun world;
    world.dir = run.dir;
    testsupport::removeWorldFiles(world);
}

} // namespace stacke2e
