// A level interrupt line of a model: drives the CPU's line only on changes.
#pragma once

namespace sim
{

class Board;

class IrqLine
{
  public:
    IrqLine(Board &board, unsigned irq) : board_(board), irq_(irq) {}
    void set(bool high);
    bool level() const { return level_; }
    unsigned irq() const { return irq_; }

  private:
    Board &board_;
    unsigned irq_;
    bool level_ = false;
};

} // namespace sim
