// orvane2_blue_evb on a virtual board; see orvane2_blue_evb.hpp.
#include "sim/boards/orvane2_blue_evb.hpp"

#include "orvane2_regs.h"

namespace sim::boards
{

Orvane2BlueEvb::Orvane2BlueEvb(Board &board, const orvane2::ChipConfig &config)
    : EvaluationBoard(board), chip_(board, config)
{
    // The body runs only after chip_ has been built in the initializer list, so releaseAllButtons
    // can already reach the chip.
    releaseAllButtons();
}

void Orvane2BlueEvb::driveButtonPad(unsigned pad, bool level)
{
    chip_.gpio().setInput(pad, level);
}

Outcome Orvane2BlueEvb::runChip(const std::function<void()> &entry, Time deadline,
                                unsigned maxRestarts)
{
    return chip_.run(entry, deadline, maxRestarts);
}

uint32_t Orvane2BlueEvb::traceBaud()
{
    // The TPIU of this chip is plain storage on the bus; its settings are
    // read back as the core would see them.
    Bus &bus = chip_.board().bus();
    // Only the low 16 bits of the TPIU prescaler register count. For example, a raw value of
    // 0x00010005 gives a prescaler of 5.
    const uint32_t prescaler = bus.read(ORVANE2_TPIU_ACPR, 4) & 0xFFFFu;
    // For example, a 48 MHz system clock with prescaler 5 gives 48,000,000 / 8 / 6 = 1,000,000
    // baud.
    return chip_.clkgen().sysclkHz() / 8u / (prescaler + 1u);
}

std::string Orvane2BlueEvb::traceRoutingProblem()
{
    Bus &bus = chip_.board().bus();
    // Each failed check appends a reason ending in "; ". An empty result means every check passed.
    std::string problem;
    if (chip_.gpio().padFunction(kTracePad) != kTracePadFunction)
    {
        problem += "pad 41 is not in its trace function; ";
    }
    if (chip_.mcuctrl().traceportControl() != ORVANE2_MCUCTRL_TPIUCTRL_SWO)
    {
        problem += "the chip's trace port is not enabled for serial-wire output; ";
    }
    // The current port size register must read exactly 1 for the one-pin setting.
    if (bus.read(ORVANE2_TPIU_SPPR, 4) != ORVANE2_TPIU_SPPR_NRZ ||
        bus.read(ORVANE2_TPIU_CSPSR, 4) != 1u)
    {
        problem += "the TPIU is not set for one-pin serial-wire output; ";
    }
    if (traceBaud() != kTraceBaud)
    {
        problem +=
            "the serial-wire rate is " + std::to_string(traceBaud()) + " baud, not 1000000; ";
    }
    return problem;
}

} // namespace sim::boards
