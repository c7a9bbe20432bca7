// Orvane2 UART n (0x4001C000 + 0x1000 x n), connected to a host byte stream.
//
// What it models:
// - Registers are reachable only while the UART is powered (its peripheral
//   enable bit and power domain in the power controller); otherwise reads
//   return 0 and writes are ignored.
// - Transmit and receive FIFOs of 32 bytes (1 byte with FIFOs off, line
//   control bit 4). Characters move at the rate the divisors give
//   (24 MHz / (16 x (IBRD + FBRD / 64))) with start, data, parity and stop
//   bits from line control, one event per character. Data moves only while
//   the UART is powered, its clock-generator field and control clock enable
//   are on, control bit 0 is set and, per direction, transmit or receive is
//   enabled.
// - The host side: hostSend() queues bytes that arrive at the line rate;
//   bytes that arrive while the receiver is off are dropped and counted, a
//   byte that finds the receive FIFO full sets the overrun interrupt bit and
//   is lost. Transmitted bytes go to hostReceived() and an optional sink.
// - Interrupts: receive (bit 4) is raised while the receive FIFO holds at
//   least its trigger level (1/8 .. 7/8 of 32 by the level select; 1 with
//   FIFOs off) and cannot be cleared while it does; receive time-out (bit 6)
//   is raised 32 bit times after the last arrival while data waits, and after
//   a clear it is raised again 32 bit times later for as long as data
//   remains; transmit (bit 5) is raised when the transmit FIFO drains to its
//   trigger level. The line is (raw AND enable).
// - Flags: receive FIFO empty/full, transmit FIFO full/empty, busy.
//
// What it approximates: no break, framing or parity errors; the receive
// time-out restarts only on arrivals and clears; the host line has no baud
// rate of its own (bytes take the UART's character time); register contents
// survive a power-down.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "sim/clock.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class PwrctrlModel;
class ClkgenModel;

class UartModel final : public WordModel
{
  public:
    UartModel(Board &board, unsigned index, unsigned irq, PwrctrlModel &pwrctrl,
              ClkgenModel &clkgen);
    ~UartModel() override;
    const char *name() const override { return index_ == 0 ? "UART0" : "UART1"; }
    void reset() override;

    // ---- Host byte stream ----
    void hostSend(const std::string &bytes);
    void hostSend(uint8_t byte);
    const std::string &hostReceived() const { return received_; }
    void clearHostReceived() { received_.clear(); }
    void setHostSink(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }
    unsigned droppedBytes() const { return dropped_; }
    unsigned overruns() const { return overruns_; }

    // ---- State for tests ----
    uint32_t integerDivisor() const { return ibrd_; }
    uint32_t fractionalDivisor() const { return fbrd_; }
    uint32_t lineControl() const { return lcrh_; }
    uint32_t control() const { return cr_; }
    uint32_t rawInterrupts() const;
    size_t rxLevel() const { return rx_.size(); }
    // Time of one character on the line at the programmed rate (0 when the
    // divisors are not set).
    Time characterTime() const;

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    bool powered() const;
    bool clocked() const;
    bool receiverOn() const;
    bool transmitterOn() const;
    size_t depth() const;
    size_t rxTrigger() const;
    size_t txTrigger() const;
    Time bitTime() const;

    uint32_t readData();
    void writeData(uint32_t value);
    void writeInterruptClear(uint32_t value);
    void startTransmit();
    void transmitDone();
    void scheduleArrival();
    void arrival();
    void armTimeout();
    void timeout();
    void updateLine();

    Board &board_;
    unsigned index_;
    unsigned irq_;
    PwrctrlModel &pwrctrl_;
    ClkgenModel &clkgen_;

    uint32_t ibrd_ = 0, fbrd_ = 0, lcrh_ = 0, cr_ = 0, ifls_ = 0, ier_ = 0;
    uint32_t latched_ = 0; // transmit, time-out and overrun bits
    std::deque<uint8_t> rx_, tx_;
    std::deque<uint8_t> hostQueue_;
    EventId txEvent_ = 0, rxEvent_ = 0, rtEvent_ = 0;
    std::string received_;
    std::function<void(uint8_t)> sink_;
    unsigned dropped_ = 0, overruns_ = 0;
    bool line_ = false;
};

} // namespace sim::orvane2
