// The Orvane2 chip helper; see chip.hpp.
#include "sim/orvane2/chip.hpp"

#include "cmsis_cm4.h"
#include "orvane2_regs.h"

namespace sim::orvane2
{

namespace
{
// Each word-mapped peripheral gets a 4 KB window starting at its base address.
constexpr uint32_t kBlock = 0x1000;
// These checks tie the ROM table model's PID0 and CID0 offsets to the register header, so a
// mismatch fails to compile instead of placing the identification words at the wrong address.
static_assert(ORVANE2_ROMTABLE_PID(0) - ORVANE2_ROMTABLE_BASE == RomTableModel::kPid0);
static_assert(ORVANE2_ROMTABLE_CID(0) - ORVANE2_ROMTABLE_BASE == RomTableModel::kCid0);
} // namespace

// The initialiser list relies on the header's declaration order: pwrctrl_ and clkgen_ come before
// cachectrl_ and the UARTs, so the references those models keep point at models that already
// exist.
Chip::Chip(Board &board, const ChipConfig &config)
    : ChipBase(board), pwrctrl_(board), clkgen_(board, config.coreClockHz), cachectrl_(pwrctrl_),
      vcomp_(), mcuctrl_(config), romTable_("ROMTABLE", config.pid, config.cid), reset_(board),
      gpio_(board, ORVANE2_IRQ_GPIO), uart0_(board, 0, ORVANE2_IRQ_UART0, pwrctrl_, clkgen_),
      uart1_(board, 1, ORVANE2_IRQ_UART1, pwrctrl_, clkgen_), flash_(board),
      timers_(board, timerBlockConfig())
{
    // Flash is mapped with attach rather than attachWord, and its window size comes from the flash
    // array.
    attach(ORVANE2_FLASH_BASE, flash_.array().size(), flash_);
    attachWord(ORVANE2_RSTGEN_BASE, kBlock, reset_);
    attachWord(ORVANE2_CLKGEN_BASE, kBlock, clkgen_);
    attachWord(ORVANE2_VCOMP_BASE, kBlock, vcomp_);
    attachWord(ORVANE2_GPIO_BASE, kBlock, gpio_);
    attachWord(ORVANE2_CACHECTRL_BASE, kBlock, cachectrl_);
    attachWord(ORVANE2_UART_BASE(0), kBlock, uart0_);
    attachWord(ORVANE2_UART_BASE(1), kBlock, uart1_);
    attachWord(ORVANE2_MCUCTRL_BASE, kBlock, mcuctrl_);
    attachWord(ORVANE2_PWRCTRL_BASE, kBlock, pwrctrl_);
    attach(ORVANE2_ROMTABLE_BASE, kBlock, romTable_);
    attachWord(ORVANE2_CTIMER_BASE, kBlock, timers_);
    // Each IOM instance gets its own model at its own base, and every one shares pwrctrl_ and
    // mcuctrl_; the array must be filled before pad 44 is wired below.
    for (unsigned n = 0; n < ORVANE2_IOM_COUNT; n++)
    {
        iom_[n] = std::make_unique<IomModel>(board, n, pwrctrl_, mcuctrl_);
        attachWord(ORVANE2_IOM_BASE(n), kBlock, *iom_[n]);
    }
    // IOM 4's data out is pad 44; the revision 0x20 chip-select hand-over
    // watches that pad's input.
    iom_[4]->setDataOutSink([this](bool level) { gpio_.setInput(ORVANE2_IOM4_MOSI_PAD, level); });
}

Chip::~Chip()
{
    // The mappings are removed in the destructor body, which runs before the member models are
    // destroyed, so the board never holds references to models that are gone.
    detachAll();
}

void Chip::powerOnReset()
{
    // The peripheral models return to their power-on state first, and only after that are the
    // core's interrupt and system control state reset.
    resetModels();
    resetCore();
}

} // namespace sim::orvane2
