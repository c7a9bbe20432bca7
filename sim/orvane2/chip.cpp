// The Orvane2 chip helper; see chip.hpp.
#include "sim/orvane2/chip.hpp"

#include "cmsis_cm4.h"
#include "orvane2_regs.h"

namespace sim::orvane2
{

namespace
{
constexpr uint32_t kBlock = 0x1000;
}

Chip::Chip(Board &board, const ChipConfig &config)
    : board_(board), power_(board), clkgen_(board, config.coreClockHz), cache_(power_), vcomp_(),
      mcuctrl_(config), romTable_(mcuctrl_), reset_(board), gpio_(board, ORVANE2_IRQ_GPIO),
      uart0_(board, 0, ORVANE2_IRQ_UART0, power_, clkgen_),
      uart1_(board, 1, ORVANE2_IRQ_UART1, power_, clkgen_), flash_(board), timers_(board)
{
    attach(ORVANE2_FLASH_BASE, FlashModel::kSize, flash_);
    attach(ORVANE2_RSTGEN_BASE, kBlock, reset_, [this] { reset_.reset(); });
    attach(ORVANE2_CLKGEN_BASE, kBlock, clkgen_, [this] { clkgen_.reset(); });
    attach(ORVANE2_VCOMP_BASE, kBlock, vcomp_, [this] { vcomp_.reset(); });
    attach(ORVANE2_GPIO_BASE, kBlock, gpio_, [this] { gpio_.reset(); });
    attach(ORVANE2_CACHECTRL_BASE, kBlock, cache_, [this] { cache_.reset(); });
    attach(ORVANE2_UART_BASE(0), kBlock, uart0_, [this] { uart0_.reset(); });
    attach(ORVANE2_UART_BASE(1), kBlock, uart1_, [this] { uart1_.reset(); });
    attach(ORVANE2_MCUCTRL_BASE, kBlock, mcuctrl_, [this] { mcuctrl_.reset(); });
    attach(ORVANE2_PWRCTRL_BASE, kBlock, power_, [this] { power_.reset(); });
    attach(ORVANE2_ROMTABLE_BASE, kBlock, romTable_);
    attach(ORVANE2_CTIMER_BASE, kBlock, timers_, [this] { timers_.reset(); });
    for (unsigned n = 0; n < ORVANE2_IOM_COUNT; n++)
    {
        iom_[n] = std::make_unique<IomModel>(board, n, power_, mcuctrl_);
        IomModel &iom = *iom_[n];
        attach(ORVANE2_IOM_BASE(n), kBlock, iom, [&iom] { iom.reset(); });
    }
    // IOM 4's data out is pad 44; the revision 0x20 chip-select hand-over
    // watches that pad's input.
    iom_[4]->setDataOutSink([this](bool level) { gpio_.setInput(ORVANE2_IOM4_MOSI_PAD, level); });
    flash_.installBootRom();
}

Chip::~Chip()
{
    for (Model *m : mapped_)
    {
        board_.bus().unmap(*m);
    }
}

void Chip::attach(uint32_t base, uint32_t size, Model &model, std::function<void()> onReset)
{
    board_.bus().map(base, size, model);
    mapped_.push_back(&model);
    if (onReset)
    {
        resetHooks_.push_back(std::move(onReset));
    }
}

void Chip::powerOnReset()
{
    for (const auto &hook : resetHooks_)
    {
        hook();
    }
    resetCore();
}

void Chip::resetCore() { board_.cpu().reset(); }

Outcome Chip::run(const std::function<void()> &entry, Time deadline, unsigned maxRestarts)
{
    boots_ = 1;
    Outcome outcome = board_.run(entry, deadline);
    while (outcome == Outcome::Reset && boots_ <= maxRestarts)
    {
        powerOnReset();
        boots_++;
        outcome = board_.run(entry, deadline);
    }
    return outcome;
}

} // namespace sim::orvane2
