// The Orvane2 chip on a virtual board: every Orvane2 peripheral model mapped
// at its address, the core clock set, and the boot ROM's flash routines (mass
// and page erase and program over the flash model at address 0) installed
// beside the board's delay routine.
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
// Adding a model: give it a member here, map it with attachWord() (or
// attach() with its reset hook) in the constructor, which also enrols its
// reset in the chip's power-on reset, and an accessor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/board.hpp"
#include "sim/chip_base.hpp"
#include "sim/rom_table_model.hpp"
#include "sim/timer_block_model.hpp"
#include "sim/orvane2/cachectrl_model.hpp"
#include "sim/orvane2/chip_config.hpp"
#include "sim/orvane2/clkgen_model.hpp"
#include "sim/orvane2/flash_model.hpp"
#include "sim/orvane2/gpio_model.hpp"
#include "sim/orvane2/iom_model.hpp"
#include "sim/orvane2/mcuctrl_model.hpp"
#include "sim/orvane2/pwrctrl_model.hpp"
#include "sim/orvane2/reset_model.hpp"
#include "sim/orvane2/timer_block.hpp"
#include "sim/orvane2/uart_model.hpp"
#include "sim/orvane2/vcomp_model.hpp"

namespace sim::orvane2
{

class Chip final : public ChipBase
{
  public:
    explicit Chip(Board &board, const ChipConfig &config = {});
    ~Chip();

    const ChipConfig &config() const { return mcuctrl_.config(); }

    PwrctrlModel &pwrctrl() { return pwrctrl_; }
    ClkgenModel &clkgen() { return clkgen_; }
    CachectrlModel &cachectrl() { return cachectrl_; }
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

    // run(), runFor(), boots() and attach() come from ChipBase; run() restarts
    // the image after a software reset, with a power-on reset in between.

  private:
    void resetForRestart() override { powerOnReset(); }

    PwrctrlModel pwrctrl_;
    ClkgenModel clkgen_;
    CachectrlModel cachectrl_;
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
};

} // namespace sim::orvane2
