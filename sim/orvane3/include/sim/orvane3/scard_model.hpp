// Orvane3 smart-card interface (0x40080000, IRQ 17) with a card in its slot.
//
// What it models:
// - Power: the interface lives in the power domain of peripheral 11; while
//   the domain is off its registers read 0 and ignore writes, and switching
//   it off returns every register to its reset value and takes the card's
//   supply (the chip reports the switch, see chip.cpp).
// - Synchronised registers (transfer control, control, wait counter low):
//   a write takes effect 1 us later, when status 1 bit 2 (synchronisation
//   done) sets; writing that bit as 1 clears it. Reads return the value in
//   effect. A test can stall synchronisation.
// - The line: one character at a time, half duplex. A character takes
//   12 ETUs (start, 8 data, parity, 2 guard), plus the guard-time register's
//   ETUs when the interface sends; one ETU is divider / 3 MHz. Characters
//   move only while the interface clock (0x100 bit 0), the card clock and
//   supply (control bits 0 and 1) are on and the divider is not 0.
// - Transmit: an 8-byte FIFO sent in transmit direction (transfer control
//   bit 3); a byte written while the last-character bit is set is tagged,
//   and when a tagged byte has gone out with the FIFO empty, "transmit
//   complete" (status 0 bit 5) sets; writing the data register clears it.
//   A character the card rejects sets status 0 bit 4.
// - Receive: a 16-byte FIFO filled in receive direction; status 0 bit 0 (data
//   present), bit 6 (4 waiting) and, in receive direction, bit 1 (8 waiting)
//   follow its level. A character arriving in transmit direction is lost; a
//   corrupted one or one that finds the FIFO full sets status 0 bit 2.
// - Wait counter: counts ETUs from its last restart (a write of either
//   byte, or the end of any character); when it reaches (high << 8 | low),
//   status 1 bit 0 sets. A count of 0 never expires.
// - Status 1 bit 3 reads 1 while nothing waits to be sent or is being sent.
// - Status registers clear their latched flags on writing 1s; the interrupt
//   line is (status 0 AND enable 0) OR (status 1 AND enable 1).
// - The card sees supply = control bit 1, clock = control bit 0 with the
//   interface clock, reset released = control bit 2.
//
// What it approximates: character format and error-signal bits are stored
// but the line always carries direct convention and nothing is repeated;
// pending synchronised writes all complete together; the wait counter runs
// whenever the divider is set.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "mv_hal_orvane3_regs.h"
#include "sim/clock.hpp"
#include "sim/irq_line.hpp"
#include "sim/orvane3/smart_card.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class PwrctrlModel;

class ScardModel final : public WordModel
{
  public:
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kTxDepth = 8;
    static constexpr unsigned kRxDepth = 16;
    static constexpr Time kSyncLatencyNs = 1 * kNsPerUs;
    static constexpr unsigned kCharEtus = 12;
    // The interface's enable in the power controller (peripheral 11).
    static constexpr uint32_t kDeviceEnable = 1u << 10;

    ScardModel(Board &board, PwrctrlModel &pwrctrl);
    ~ScardModel() override;
    const char *name() const override { return "orvane3.scard"; }
    void reset() override;

    SmartCard &card() { return card_; }
    // The power controller cleared device enables: when none is left on in
    // the interface's domain, every register returns to reset and the card
    // loses its supply.
    void powerEnablesCleared();

    // ---- Test hooks ----
    void setSyncStalled(bool stalled) { syncStalled_ = stalled; }

    // ---- Observation ----
    struct Sent
    {
        uint8_t byte;
        bool last; // written with the last-character bit set
    };
    // Characters that went out on the line, in order.
    const std::vector<Sent> &sent() const { return sent_; }
    unsigned lostCharacters() const { return lost_; }
    uint32_t divider() const;
    uint32_t transferControl() const { return tcr_; }
    uint32_t control() const { return cr_; }
    uint32_t guardTime() const { return gtr_; }
    uint32_t waitCount() const { return (wth_ << 8) | wtl_; }
    unsigned syncWrites() const { return syncWrites_; }
    bool irqLevel() const { return line_.level(); }
    bool powered() const;

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    struct Pending
    {
        uint32_t offset;
        uint32_t value;
    };
    struct TxByte
    {
        uint8_t byte;
        bool last;
    };

    bool checkPower();
    void clearState();
    void writeSynchronised(uint32_t offset, uint32_t value);
    void completeSync();
    void apply(uint32_t offset, uint32_t value);
    void writeData(uint8_t byte);
    void writeStatus0(uint32_t bits);
    void writeStatus1(uint32_t bits);

    bool lineRunning() const;
    Time etus(uint64_t count) const;
    void contactsChanged();
    void kick();
    void txDone(TxByte b);
    void rxDone(SmartCard::Output o);
    void restartWaitCounter();
    uint32_t status0() const;
    uint32_t status1() const;
    void update();

    Board &board_;
    PwrctrlModel &pwrctrl_;
    IrqLine line_;
    SmartCard card_;

    bool wasPowered_ = false;
    uint32_t ier_ = 0, tcr_ = 0, cr_ = 0, bprl_ = 0, bprh_ = 0, cr1_ = 0;
    uint32_t ier1_ = 0, wtl_ = 0, wth_ = 0, gtr_ = 0, retain_ = 0, clkctrl_ = 0;
    uint32_t sr_ = 0;  // latched status 0 flags
    uint32_t sr1_ = 0; // latched status 1 flags
    std::deque<TxByte> txFifo_;
    std::deque<uint8_t> rxFifo_;
    bool lineBusy_ = false;
    bool txInFlight_ = false;
    Time lineFreeAt_ = 0;
    EventId lineEvent_ = 0;
    EventId waitEvent_ = 0;
    EventId syncEvent_ = 0;
    std::vector<Pending> pending_;
    bool syncStalled_ = false;
    unsigned syncWrites_ = 0;
    unsigned lost_ = 0;
    std::vector<Sent> sent_;
    bool contactSupply_ = false, contactClock_ = false, contactReset_ = false;
};

} // namespace sim::orvane3
