// The Orvane3 chip's models on a board; see chip.hpp.
#include "sim/orvane3/chip.hpp"

#include <array>

#include "cmsis_cm4.h"
#include "mv_hal_orvane3_regs.h"

namespace sim::orvane3
{

namespace
{
// Builds the chip's peripheral models, maps each one at its register base on the board, and sets
// the CPU core clock and the SysTick reference. The power controller is mapped through a private
// tap that forwards every access. When a write clears device-enable bits, the tap tells the
// smart-card model. chipReset resets the models, restores the default clocks and resets the core.
// The destructor detaches every mapping.
constexpr uint32_t kBlock = 0x400;
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kResetStatusSize = 4;
constexpr uint32_t kCoreSightBase = 0xF0000000u;
// These checks tie the ROM table model's ID offsets to the register header's addresses relative to
// the CoreSight base, so any disagreement fails to compile.
static_assert(O3_CORESIGHT_PID0 - kCoreSightBase == RomTableModel::kPid0);
static_assert(O3_CORESIGHT_CID0 - kCoreSightBase == RomTableModel::kCid0);
// The debug ROM table's peripheral IDs of this chip.
constexpr std::array<uint32_t, 4> kPeripheralIds{0x000000C3u, 0x000000B0u, 0x0000001Bu,
                                                 0x00000000u};

// The power controller's registers, passed through; a write that clears
// peripheral enables is reported, so that models whose state a power switch
// loses hear of it even when the firmware does not touch them while off.
class PowerSwitchTap final : public Model
{
  public:
    PowerSwitchTap(PwrctrlModel &pwrctrl, std::function<void(uint32_t)> onCleared)
        : pwrctrl_(pwrctrl), onCleared_(std::move(onCleared))
    {
    }
    const char *name() const override { return pwrctrl_.name(); }
    uint32_t read(uint32_t offset, unsigned size) override { return pwrctrl_.read(offset, size); }
    void write(uint32_t offset, uint32_t value, unsigned size) override
    {
        // Enables are sampled before and after the forwarded write, and the bits set before but
        // clear after are the cleared set. Example: 0x5 before and 0x1 after gives 0x4.
        const uint32_t before = pwrctrl_.deviceEnable();
        pwrctrl_.write(offset, value, size);
        const uint32_t cleared = before & ~pwrctrl_.deviceEnable();
        // Writes that only set enables, or change nothing, raise no callback.
        if (cleared != 0)
        {
            onCleared_(cleared);
        }
    }

  private:
    PwrctrlModel &pwrctrl_;
    std::function<void(uint32_t)> onCleared_;
};
} // namespace

Chip::Chip(Board &board)
    : ChipBase(board), bootrom_(board), mcuctrl_(board), resetGen_(board), clkgen_(board, mcuctrl_),
      timers_(board, timerBlockConfig()), pwrctrl_(board), wdt_(board, resetGen_),
      romTable_("orvane3.romtable", kPeripheralIds), vcomp_(board), scard_(board, pwrctrl_),
      security_(board), flash_(board), secureBoot_(board, flash_), ble_(board, pwrctrl_, mcuctrl_)
{
    board_.cpu().setCoreClockHz(kCoreClockHz);
    // The SysTick reference runs at half the core clock.
    board_.cpu().setSystickReferenceHz(kCoreClockHz / 2);
    attachWord(O3_RSTGEN_BASE, kBlock, resetGen_);
    attach(O3_RSTGEN_STAT, kResetStatusSize, resetGen_.statusFace()); // survives resets
    attachWord(O3_CLKGEN_BASE, kBlock, clkgen_);
    attachWord(O3_CTIMER_BASE, kBlock, timers_);
    attachWord(O3_CACHECTRL_BASE, kBlock, cachectrl_);
    attachWord(O3_MCUCTRL_BASE, kPage, mcuctrl_);
    // The callback ignores which bits were cleared: any cleared enable notifies the smart-card
    // model.
    powerTap_ = std::make_unique<PowerSwitchTap>(pwrctrl_, [this](uint32_t)
                                                 { scard_.powerEnablesCleared(); });
    // The tap holds no state of its own, so the reset lambda resets the underlying power
    // controller.
    attach(O3_PWRCTRL_BASE, kBlock, *powerTap_, [this] { pwrctrl_.reset(); });
    attachWord(O3_WDT_BASE, kBlock, wdt_);
    attachWord(kCoreSightBase, RomTableModel::kSize, romTable_);
    attachWord(O3_GPIO_BASE, kBlock, gpio_);
    attachWord(O3_VCOMP_BASE, kBlock, vcomp_);
    attachWord(O3_TPIU_BASE, kPage, tpiu_);
    attachWord(O3_SCARD_BASE, ScardModel::kSize, scard_);
    attachWord(O3_SECURITY_BASE, kBlock, security_);
    attach(O3_FLASH_BASE, flash_.array().size(), flash_);  // keeps its contents
    attach(O3_INFO0_BASE, O3_INFO0_SIZE, secureBoot_); // read-only
    attachWord(O3_BLEIF_BASE, O3_BLEIF_SIZE, ble_);
    attach(O3_INFO1_BASE, O3_INFO1_SIZE, ble_.info1Face()); // read-only
}

Chip::~Chip()
{
    detachAll();
}

void Chip::chipReset()
{
    resetModels();
    // Resets the CPU to the default core clock and half-rate SysTick reference, whatever the model
    // resets left, before the core itself is reset.
    board_.cpu().setCoreClockHz(kCoreClockHz);
    board_.cpu().setSystickReferenceHz(kCoreClockHz / 2);
    resetCore();
}

} // namespace sim::orvane3
