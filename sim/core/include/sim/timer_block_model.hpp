// The timer block of the Orvane2 and Orvane3 chips: the counter/timers
// (ctimer_model.hpp) and the system timer (stimer_model.hpp) behind one bus
// mapping. Each access goes to the model whose register it is; offsets
// neither decodes are storage.
#pragma once

#include <cstdint>

#include "sim/ctimer_model.hpp"
#include "sim/stimer_model.hpp"
#include "sim/word_model.hpp"

namespace sim
{

class Board;

class TimerBlockModel final : public WordModel
{
  public:
    struct Config
    {
        const char *name;
        CtimerModel::Config ctimer;
        StimerModel::Config stimer;
    };

    TimerBlockModel(Board &board, const Config &config);
    const char *name() const override { return name_; }
    void reset() override;

    CtimerModel &ctimer() { return ctimer_; }
    StimerModel &stimer() { return stimer_; }

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    const char *name_;
    CtimerModel ctimer_;
    StimerModel stimer_;
};

} // namespace sim
