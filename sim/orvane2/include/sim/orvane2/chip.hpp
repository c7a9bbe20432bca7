// The Orvane2 chip on a virtual board: every Orvane2 peripheral model mapped
// at its address, the core clock set, and the boot-ROM routines (delay, flash
// page erase and program over the flash model at address 0) installed.
//
//     sim::Board board;
//     sim::orvane2::Chip chip(board);          // or Chip(board, config)
//     chip.gpio().setInput(46, true);
//     auto outcome = chip.run([] { image_main(); }, 10 * sim::kNsPerSec);
//
// A software power-on reset ends the running image with the Reset outcome;
// Chip::run() then brings every model back to its power-on state (flash keeps
// its contents, levels applied from outside stay) and starts the image again.
//
// Adding a model: give it a member here, map it with attach() in the
// constructor (which also enrols its reset() in the chip's power-on reset),
// and an accessor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/board.hpp"
#include "sim/orvane2/cache_model.hpp"
#include "sim/orvane2/chip_config.hpp"
#include "sim/orvane2/clkgen_model.hpp"
#include "sim/orvane2/flash_model.hpp"
#include "sim/orvane2/gpio_model.hpp"
#include "sim/orvane2/iom_model.hpp"
#include "sim/orvane2/mcuctrl_model.hpp"
#include "sim/orvane2/power_model.hpp"
#include "sim/orvane2/reset_model.hpp"
#include "sim/orvane2/timer_block_model.hpp"
#include "sim/orvane2/uart_model.hpp"
#include "sim/orvane2/vcomp_model.hpp"

namespace sim::orvane2
{

class Chip
{
  public:
    explicit Chip(Board &board, const ChipConfig &config = {});
    ~Chip();
    Chip(const Chip &) = delete;
    Chip &operator=(const Chip &) = delete;

    Board &board() { return board_; }
    const ChipConfig &config() const { return mcuctrl_.config(); }

    PowerModel &power() { return power_; }
    ClkgenModel &clkgen() { return clkgen_; }
    CacheModel &cache() { return cache_; }
    VcompModel &vcomp() { return vcomp_; }
    McuctrlModel &mcuctrl() { return mcuctrl_; }
    RomTableModel &romTable() { return romTable_; }
    ResetModel &resetGenerator() { return reset_; }
    GpioModel &gpio() { return gpio_; }
    UartModel &uart(unsigned n) { return n == 0 ? uart0_ : uart1_; }
    FlashModel &flash() { return flash_; }
    // SPI/I2C master n (0..5). IOM 4's data-out level drives pad 44.
    IomModel &iom(unsigned n) { return *iom_.at(n); }
    TimerBlockModel &timers() { return timers_; }
    CtimerModel &ctimer() { return timers_.ctimer(); }
    StimerModel &stimer() { return timers_.stimer(); }

    // Every model back to its power-on state, and the core's interrupt and
    // system control state with it.
    void powerOnReset();

    // Runs `entry` as board.run() does; after a software reset the chip is
    // reset and `entry` starts again, at most `maxRestarts` times.
    Outcome run(const std::function<void()> &entry, Time deadline, unsigned maxRestarts = 8);
    Outcome runFor(const std::function<void()> &entry, Time duration, unsigned maxRestarts = 8)
    {
        return run(entry, board_.clock().now() + duration, maxRestarts);
    }
    // Images started by run(): 1 + the restarts after software resets.
    unsigned boots() const { return boots_; }

    // Maps a further model at `base`; `onReset` runs at every power-on reset.
    void attach(uint32_t base, uint32_t size, Model &model, std::function<void()> onReset = {});

  private:
    void resetCore();

    Board &board_;
    PowerModel power_;
    ClkgenModel clkgen_;
    CacheModel cache_;
    VcompModel vcomp_;
    McuctrlModel mcuctrl_;
    RomTableModel romTable_;
    ResetModel reset_;
    GpioModel gpio_;
    UartModel uart0_;
    UartModel uart1_;
    FlashModel flash_;
    std::array<std::unique_ptr<IomModel>, ORVANE2_IOM_COUNT> iom_;
    TimerBlockModel timers_;

    std::vector<Model *> mapped_;
    std::vector<std::function<void()>> resetHooks_;
    unsigned boots_ = 0;
};

} // namespace sim::orvane2
