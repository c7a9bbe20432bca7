/*
 * Lets the fault-capture tests drive a simulated Orvane3 chip: makeChip wraps one around the given
 * board, and busError injects a bus fault at an address through the chip's MCU control model.
 */
#include "faultisr_chip_hooks.hpp"
#include "sim/orvane3/chip.hpp"

namespace faultisr_test
{
namespace
{
class Orvane3 final : public ChipUnderTest
{
  public:
    explicit Orvane3(sim::Board &board) : chip_(board) {}
    void busError(Bus bus, uint32_t address) override
    {
        // This model takes the bus as a number: ICode is 0, DCode is 1, and every other Bus value
        // is 2.
        chip_.mcuctrl().injectBusFault(bus == Bus::ICode   ? 0u
                                       : bus == Bus::DCode ? 1u
                                                           : 2u,
                                       address);
    }

  private:
    sim::orvane3::Chip chip_;
};
} // namespace

std::unique_ptr<ChipUnderTest> makeChip(sim::Board &board)
{
    return std::make_unique<Orvane3>(board);
}

} // namespace faultisr_test
