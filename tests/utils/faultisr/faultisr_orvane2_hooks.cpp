/*
 * Lets the fault-capture tests drive a simulated Orvane2 chip: makeChip wraps one around the given
 * board, and busError passes a bus fault at an address to the chip's MCU control model for
 * capture.
 */
#include "faultisr_chip_hooks.hpp"
#include "sim/orvane2/chip.hpp"

namespace faultisr_test
{
namespace
{
class Orvane2 final : public ChipUnderTest
{
  public:
    explicit Orvane2(sim::Board &board) : chip_(board) {}
    void busError(Bus bus, uint32_t address) override
    {
        using B = sim::orvane2::McuctrlModel::FaultBus;
        // ICode and DCode map one to one onto the model's own fault buses; every other Bus value
        // becomes System.
        chip_.mcuctrl().captureBusFault(bus == Bus::ICode   ? B::ICode
                                        : bus == Bus::DCode ? B::DCode
                                                            : B::System,
                                        address);
    }

  private:
    sim::orvane2::Chip chip_;
};
} // namespace

std::unique_ptr<ChipUnderTest> makeChip(sim::Board &board)
{
    return std::make_unique<Orvane2>(board);
}

} // namespace faultisr_test
