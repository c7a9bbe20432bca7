// The Orvane3 chip on a virtual board: every Orvane3 peripheral model mapped
// at its address, the core clock set to the chip's 48 MHz, and the boot-ROM
// routines (delay, word loader, flash helpers) and the secure bootloader's
// version routine installed.
//
//     sim::Board board;
//     sim::orvane3::Chip chip(board);
//     chip.mcuctrl().setRevision(0x12);
//     auto outcome = chip.runFor([] { image_main(); }, 10 * sim::kNsPerSec);
//
// A reset key (or the watchdog) ends the running image with the Reset
// outcome; Chip::run() then resets the chip (every model back to its reset
// state, the reset status keeping the cause) and starts the image again.
//
// Adding a model: give it a member and an accessor here, construct it in the
// constructor's initialiser list and attachWord() (or attach()) it there,
// which maps it and enrols its reset in chipReset().
#pragma once

#include <cstdint>
#include <memory>

#include "sim/board.hpp"
#include "sim/chip_base.hpp"
#include "sim/orvane3/ble_model.hpp"
#include "sim/rom_table_model.hpp"
#include "sim/timer_block_model.hpp"
#include "sim/orvane3/bootrom_model.hpp"
#include "sim/orvane3/cachectrl_model.hpp"
#include "sim/orvane3/clkgen_model.hpp"
#include "sim/orvane3/flash_model.hpp"
#include "sim/orvane3/gpio_model.hpp"
#include "sim/orvane3/mcuctrl_model.hpp"
#include "sim/orvane3/pwrctrl_model.hpp"
#include "sim/orvane3/reset_model.hpp"
#include "sim/orvane3/scard_model.hpp"
#include "sim/orvane3/secure_boot_model.hpp"
#include "sim/orvane3/security_model.hpp"
#include "sim/orvane3/timer_block.hpp"
#include "sim/orvane3/tpiu_model.hpp"
#include "sim/orvane3/vcomp_model.hpp"
#include "sim/orvane3/wdt_model.hpp"

namespace sim::orvane3
{

class Chip final : public ChipBase
{
  public:
    static constexpr uint32_t kCoreClockHz = 48'000'000;
    static constexpr unsigned kIrqCount = 32;

    explicit Chip(Board &board);
    ~Chip();

    BootRomModel &bootrom() { return bootrom_; }
    ResetModel &resetGenerator() { return resetGen_; }
    ClkgenModel &clkgen() { return clkgen_; }
    TimerBlockModel &timers() { return timers_; }
    CtimerModel &ctimer() { return timers_.ctimer(); }
    StimerModel &stimer() { return timers_.stimer(); }
    CachectrlModel &cachectrl() { return cachectrl_; }
    McuctrlModel &mcuctrl() { return mcuctrl_; }
    PwrctrlModel &pwrctrl() { return pwrctrl_; }
    WdtModel &wdt() { return wdt_; }
    RomTableModel &romTable() { return romTable_; }
    GpioModel &gpio() { return gpio_; }
    VcompModel &vcomp() { return vcomp_; }
    TpiuModel &tpiu() { return tpiu_; }
    ScardModel &scard() { return scard_; }
    SecurityModel &security() { return security_; }
    FlashModel &flash() { return flash_; }
    SecureBootModel &secureBoot() { return secureBoot_; }
    BleModel &ble() { return ble_; }

    // Every model back to its reset state (the reset status keeps the cause),
    // the core clock back to 48 MHz, and the core's interrupt and system
    // control state with them.
    void chipReset();

    // run(), runFor(), boots() and attach() come from ChipBase; run() restarts
    // the image after a reset key or watchdog reset, with chipReset() in
    // between.

  private:
    void resetForRestart() override { chipReset(); }

    BootRomModel bootrom_;
    McuctrlModel mcuctrl_;
    ResetModel resetGen_;
    ClkgenModel clkgen_;
    TimerBlockModel timers_;
    CachectrlModel cachectrl_;
    PwrctrlModel pwrctrl_;
    WdtModel wdt_;
    RomTableModel romTable_;
    GpioModel gpio_;
    VcompModel vcomp_;
    TpiuModel tpiu_;
    ScardModel scard_;
    SecurityModel security_;
    FlashModel flash_;
    SecureBootModel secureBoot_;
    BleModel ble_;

    std::unique_ptr<Model> powerTap_;
};

} // namespace sim::orvane3
