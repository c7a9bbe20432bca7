// What every chip on a virtual board shares: the models it maps (unmapped
// when the chip goes), the reset hooks they enrol, and run(), which starts
// the image again after a run ends with the Reset outcome.
//
// A chip derives from this, maps its models with attach() (or attachWord()
// for a word-register model, whose reset() becomes its hook) in its
// constructor, unmaps them with detachAll() in its destructor (before its
// members go), and says in resetForRestart() what a reset does to it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/board.hpp"
#include "sim/word_model.hpp"

namespace sim
{

class ChipBase
{
  public:
    ChipBase(const ChipBase &) = delete;
    ChipBase &operator=(const ChipBase &) = delete;

    Board &board() { return board_; }

    // Runs `entry` as board.run() does; after a reset the chip is reset and
    // `entry` starts again, at most `maxRestarts` times.
    Outcome run(const std::function<void()> &entry, Time deadline, unsigned maxRestarts = 8);
    Outcome runFor(const std::function<void()> &entry, Time duration, unsigned maxRestarts = 8)
    {
        return run(entry, board_.clock().now() + duration, maxRestarts);
    }
    // Images started by run(): 1 + the restarts after resets.
    unsigned boots() const { return boots_; }

    // Maps a further model at `base`; `onReset` runs at every chip reset.
    void attach(uint32_t base, uint32_t size, Model &model, std::function<void()> onReset = {});

  protected:
    explicit ChipBase(Board &board) : board_(board) {}
    ~ChipBase();

    // Maps a word-register model whose reset() is its reset hook.
    void attachWord(uint32_t base, uint32_t size, WordModel &model);
    // Unmaps every model attach() mapped.
    void detachAll();
    // Runs every reset hook, in the order they were enrolled.
    void resetModels();
    // The core's interrupt and system control state back to reset.
    void resetCore();

    Board &board_;

  private:
    // What run() does to the chip after a run ended with the Reset outcome.
    virtual void resetForRestart() = 0;

    std::vector<Model *> mapped_;
    std::vector<std::function<void()>> resetHooks_;
    unsigned boots_ = 0;
};

} // namespace sim
