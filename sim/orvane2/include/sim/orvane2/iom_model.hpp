// Orvane2 SPI/I2C master (IOM n at 0x50004000 + 0x1000 x n), one instance
// per IOM.
//
// What it models:
// - Power: an IOM whose domain is off (PwrctrlModel::peripheralPowered) reads
//   0 and ignores writes.
// - FIFO: 128 bytes, or 64 each way while configuration bit 3 (split FIFO)
//   is set. A 32-bit write to the FIFO port (offsets below 0x100) pushes its
//   four bytes, low byte first; a read pops up to four received bytes into
//   the low bytes (missing bytes read 0 and are counted). The fill register
//   reports transmit plus receive bytes, or the transmit side alone with the
//   split FIFO. Bytes pushed beyond the room are dropped and counted.
// - Transfers: a command write while the interface is enabled (configuration
//   bit 31) starts one: the offset byte first unless bit 30 is set, then the
//   12-bit length of data bytes, exchanged byte by byte with the attached
//   IomSlave. Bytes shift at the rate the clock word gives (48 MHz / 2^(S-1),
//   divided by 3 and by total period + 1 when those bits are set; 8 bit times
//   per byte in SPI mode, 9 in I2C mode); one event per byte, re-timed from
//   the current bit when the clock word changes mid-byte. A write takes each
//   byte from the FIFO as it starts shifting and stalls while the FIFO is
//   empty; a read stores each answer as it finishes and stalls while the
//   FIFO is full. Bytes still in the transmit FIFO at command end (padding of
//   a last partial word) are discarded.
// - Full duplex on revision 0x22: a write command with the split FIFO also
//   stores the slave's answers on the receive side (dropped and counted when
//   it is full). On other revisions the answers during a write are lost.
// - Interrupts: status bits are set by the hardware whatever the enables:
//   command complete at command end; threshold whenever a byte leaves the
//   transmit FIFO of a write and leaves it at or below the write threshold,
//   or enters the receive FIFO and brings it to the read threshold or above.
//   Clear is write-1-to-clear; the line (IRQ 6 + n) is status AND enable.
// - Data out: the level of the data-out line, bit by bit (MSB first), is
//   reported to a sink (the chip wires IOM 4's to pad 44); with no sink only
//   byte events are scheduled.
// - Test hooks: error bits now or at the next completion, stalled transfers,
//   stale receive bytes, the register write log.
//
// What it approximates: register contents survive a power-down (the driver's
// save and restore are seen in the write log, not by lost state); disabling
// the interface does not stop a running command; a command written while one
// runs is ignored and counted; I2C has no address phase, start, stop or
// acknowledge of its own (a missing acknowledge is injected as an error
// bit); options bits 26..28 have no effect on the bus; the partial bit at a
// clock change restarts at the new rate; a read sends 0x00; with no slave
// attached a read receives 0xFF; FIFO pops are whole words whatever the
// access size.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/clock.hpp"
#include "sim/orvane2/iom_slave.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class PwrctrlModel;
class McuctrlModel;

class IomModel final : public WordModel
{
  public:
    IomModel(Board &board, unsigned index, PwrctrlModel &pwrctrl, const McuctrlModel &mcuctrl);
    ~IomModel() override;
    IomModel(const IomModel &) = delete;
    IomModel &operator=(const IomModel &) = delete;

    const char *name() const override;
    void reset() override;

    // ---- Bus side ----
    // The one device on this IOM's bus (nullptr: none).
    void attachSlave(IomSlave *slave) { slave_ = slave; }
    // Told the data-out level at every change while set.
    void setDataOutSink(std::function<void(bool level)> sink);
    bool dataOutLevel() const { return mosi_; }

    // ---- State, for tests and other models ----
    unsigned index() const { return index_; }
    bool powered() const;
    bool enabled() const;
    bool commandActive() const { return active_; }
    uint32_t status() const { return status_; }
    uint32_t interruptEnable() const { return inten_; }
    uint32_t configuration() const { return cfg_; }
    uint32_t clockConfig() const { return clkcfg_; }
    uint32_t thresholds() const { return fifothr_; }
    uint32_t lastCommand() const { return cmd_; }
    size_t txFill() const { return tx_.size(); }
    size_t rxFill() const { return rx_.size(); }
    unsigned commandsStarted() const { return started_; }
    unsigned commandsIgnored() const { return ignored_; }
    unsigned rxOverruns() const { return rxOverruns_; }
    unsigned txOverflows() const { return txOverflows_; }
    unsigned underflows() const { return underflows_; }
    // Bus clock rate of a clock configuration word, in Hz (0: no clock).
    static double clockRateHz(uint32_t clockWord);

    struct RegisterWrite
    {
        uint32_t offset;
        uint32_t value;
    };
    // Writes to the registers other than the FIFO port, while powered.
    const std::vector<RegisterWrite> &registerWrites() const { return writes_; }
    void clearRegisterWrites() { writes_.clear(); }

    // ---- Test hooks ----
    // Sets interrupt-status bits now, as the hardware would on an error.
    void raiseStatus(uint32_t bits);
    // ORs `bits` into the status when the next command completes.
    void failNextCommand(uint32_t bits) { failBits_ |= bits; }
    // While set, commands are accepted but no byte shifts.
    void stallTransfers(bool stall);
    // Bytes left in the receive FIFO by an earlier command.
    void preloadRx(const std::vector<uint8_t> &bytes);

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    void writeFifo(uint32_t value, uint32_t lanes);
    uint32_t readFifo();
    void writeCommand(uint32_t value);
    void writeClock(uint32_t value);
    void writeInterruptClear(uint32_t bits);

    size_t capacity() const;
    size_t txRoom() const;
    size_t rxRoom() const;
    uint32_t fillRegister() const;
    void pushRx(uint8_t byte);
    uint32_t bitsPerByte() const;
    uint64_t divisor() const; // 48 MHz periods per bit, 0 without a clock
    Time bitsToNs(uint64_t bits) const;

    void startNextByte();
    void scheduleShift();
    void shiftEvent();
    void completeByte();
    void finishCommand();
    void retime();
    void setMosi(bool level);
    bool bitOf(uint32_t bit) const;
    void updateLine();

    Board &board_;
    unsigned index_;
    unsigned irq_;
    PwrctrlModel &pwrctrl_;
    const McuctrlModel &mcuctrl_;
    IomSlave *slave_ = nullptr;
    std::function<void(bool)> dataOut_;

    uint32_t fifothr_ = 0, clkcfg_ = 0, cmd_ = 0, cfg_ = 0, inten_ = 0, status_ = 0;
    std::deque<uint8_t> tx_;
    std::deque<uint8_t> rx_;

    // The command in progress.
    bool active_ = false;
    bool read_ = false;
    bool fullDuplex_ = false;
    bool offsetPending_ = false;
    uint8_t offsetByte_ = 0;
    uint32_t dataLeft_ = 0;
    bool stalled_ = false;
    bool stallHook_ = false;
    uint32_t failBits_ = 0;

    // The byte in the shift register: bits done, and the point its timing
    // counts from (time, bit), moved when the clock word changes.
    bool shifting_ = false;
    uint8_t byteOut_ = 0;
    uint32_t bitPos_ = 0;
    uint32_t target_ = 0;
    Time anchorTime_ = 0;
    uint32_t anchorBit_ = 0;
    EventId event_ = 0;
    bool mosi_ = false;

    bool line_ = false;
    unsigned started_ = 0, ignored_ = 0, rxOverruns_ = 0, txOverflows_ = 0, underflows_ = 0;
    std::vector<RegisterWrite> writes_;
};

} // namespace sim::orvane2
