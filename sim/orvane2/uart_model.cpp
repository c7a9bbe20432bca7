// Orvane2 UART model; see uart_model.hpp for what it covers.
#include "sim/orvane2/uart_model.hpp"

#include "orvane2_regs.h"
#include "sim/board.hpp"
#include "sim/orvane2/clkgen_model.hpp"
#include "sim/orvane2/pwrctrl_model.hpp"

namespace sim::orvane2
{

namespace
{
// Receive time-out after this many idle bit times.
constexpr unsigned kTimeoutBits = 32;
// Bytes sent from the host before the divisors are programmed take the
// time of a character at 115200 baud.
constexpr Time kDefaultCharacterNs = 10 * kNsPerSec / 115200;

// Maps an IFLS level code to a FIFO fill level. For a depth of 32, code 2 gives 16 and code 4
// gives 28. Codes 5 and above fall back to half the FIFO.
size_t fifoLevel(uint32_t code, size_t depth)
{
    // 1/8, 1/4, 1/2, 3/4, 7/8 of the FIFO.
    static constexpr unsigned kEighths[] = {1, 2, 4, 6, 7};
    return code < 5 ? depth * kEighths[code] / 8 : depth / 2;
}
} // namespace

UartModel::UartModel(Board &board, unsigned index, unsigned irq, PwrctrlModel &pwrctrl,
                     ClkgenModel &clkgen)
    : board_(board), index_(index), irq_(irq), pwrctrl_(pwrctrl), clkgen_(clkgen)
{
    reset();
}

UartModel::~UartModel()
{
    // Each pending event captures this, so all three must be cancelled before destruction.
    board_.clock().cancel(txEvent_);
    board_.clock().cancel(rxEvent_);
    board_.clock().cancel(rtEvent_);
}

void UartModel::reset()
{
    board_.clock().cancel(txEvent_);
    board_.clock().cancel(rxEvent_);
    board_.clock().cancel(rtEvent_);
    txEvent_ = rxEvent_ = rtEvent_ = 0;
    ibrd_ = fbrd_ = lcrh_ = ifls_ = ier_ = 0;
    // Transmit and receive start enabled, but without UARTEN, CLKEN and a nonzero IBRD the UART is
    // not clocked.
    cr_ = ORVANE2_UART_CR_TXE | ORVANE2_UART_CR_RXE;
    latched_ = 0;
    rx_.clear();
    tx_.clear();
    // Bytes the host had in flight are lost with the reset.
    hostQueue_.clear();
    // received_, dropped_ and overruns_ are left alone here, so they span resets.
    storageClear();
    line_ = false;
    // The line is driven low unconditionally so the CPU side matches line_.
    board_.cpu().setIrqLine(irq_, false);
}

// ---- Conditions ---------------------------------------------------------

bool UartModel::powered() const
{
    // Requires both the DEVICEEN bit and the UART's power domain to read on in the power
    // controller.
    return pwrctrl_.peripheralPowered(ORVANE2_PWRCTRL_DEV_UART(index_));
}

bool UartModel::clocked() const
{
    // Every condition must hold. A zero IBRD counts as unclocked, which also keeps characterTime
    // nonzero whenever the transmitter is on.
    return powered() && clkgen_.uartClockField(index_) != ORVANE2_CLKGEN_UARTEN_DIS &&
           (cr_ & ORVANE2_UART_CR_CLKEN) != 0 && (cr_ & ORVANE2_UART_CR_UARTEN) != 0 && ibrd_ != 0;
}

bool UartModel::receiverOn() const
{
    return clocked() && (cr_ & ORVANE2_UART_CR_RXE) != 0;
}

bool UartModel::transmitterOn() const
{
    return clocked() && (cr_ & ORVANE2_UART_CR_TXE) != 0;
}

size_t UartModel::depth() const
{
    // Without FEN each direction holds a single byte.
    return (lcrh_ & ORVANE2_UART_LCRH_FEN) ? ORVANE2_UART_FIFO_DEPTH : 1u;
}

size_t UartModel::rxTrigger() const
{
    if (!(lcrh_ & ORVANE2_UART_LCRH_FEN))
    {
        // Without FIFOs, a single received byte raises the receive interrupt, and the transmit
        // interrupt waits for an empty holding register.
        return 1;
    }
    return fifoLevel((ifls_ & ORVANE2_UART_IFLS_RX_MASK) >> ORVANE2_UART_IFLS_RX_SHIFT, depth());
}

size_t UartModel::txTrigger() const
{
    if (!(lcrh_ & ORVANE2_UART_LCRH_FEN))
    {
        return 0;
    }
    return fifoLevel(ifls_ & ORVANE2_UART_IFLS_TX_MASK, depth());
}

Time UartModel::bitTime() const
{
    // bit time = 16 x (IBRD + FBRD / 64) / 24 MHz = (64 IBRD + FBRD) / 96 MHz
    const uint64_t sixtyFourths = 64u * uint64_t{ibrd_} + fbrd_;
    // The result scales with 64 IBRD + FBRD, so each FBRD step adds 1/64 of an IBRD step; IBRD 13
    // and FBRD 1, for example, give 833 sixty-fourths.
    return sixtyFourths * kNsPerSec / (64u * (ORVANE2_UART_CLOCK_HZ / 16u));
}

Time UartModel::characterTime() const
{
    if (ibrd_ == 0)
    {
        return 0;
    }
    // WLEN counts up from 5 data bits. Field value 3 gives 8 bits, and with no parity and one stop
    // bit a character is 1 + 8 + 0 + 1 = 10 bit times.
    const unsigned dataBits =
        5 + ((lcrh_ & ORVANE2_UART_LCRH_WLEN_MASK) >> ORVANE2_UART_LCRH_WLEN_SHIFT);
    const unsigned parity = (lcrh_ & ORVANE2_UART_LCRH_PEN) ? 1 : 0;
    const unsigned stop = (lcrh_ & ORVANE2_UART_LCRH_STP2) ? 2 : 1;
    return bitTime() * (1 + dataBits + parity + stop);
}

uint32_t UartModel::rawInterrupts() const
{
    // Latched sources stay set until cleared through IEC. The receive source is recomputed from
    // the FIFO level each time.
    uint32_t raw = latched_;
    if (!rx_.empty() && rx_.size() >= rxTrigger())
    {
        raw |= ORVANE2_UART_INT_RX;
    }
    return raw;
}

void UartModel::updateLine()
{
    // setIrqLine runs only when the masked state changes.
    const bool line = (rawInterrupts() & ier_) != 0;
    if (line != line_)
    {
        line_ = line;
        board_.cpu().setIrqLine(irq_, line);
    }
}

// ---- Transmit -------------------------------------------------------------

void UartModel::writeData(uint32_t value)
{
    if (!transmitterOn() || tx_.size() >= depth())
    {
        return; // a write to a full FIFO is lost, as on the chip
    }
    tx_.push_back(static_cast<uint8_t>(value));
    // Once the FIFO holds more than the trigger level, the transmit interrupt clears; transmitDone
    // sets it again.
    if (tx_.size() > txTrigger())
    {
        latched_ &= ~ORVANE2_UART_INT_TX;
    }
    startTransmit();
    updateLine();
}

void UartModel::startTransmit()
{
    // One character is in flight at a time. txEvent_ marks it, and the next one starts when it
    // completes.
    if (txEvent_ != 0 || tx_.empty() || !transmitterOn())
    {
        return;
    }
    txEvent_ = board_.clock().scheduleIn(characterTime(), [this] { transmitDone(); });
}

void UartModel::transmitDone()
{
    txEvent_ = 0;
    if (tx_.empty())
    {
        return;
    }
    const uint8_t byte = tx_.front();
    tx_.pop_front();
    // Each transmitted byte is logged in received_ and passed to sink_ if one is set. The byte in
    // flight is delivered even if the transmitter was turned off meanwhile.
    received_.push_back(static_cast<char>(byte));
    if (sink_)
    {
        sink_(byte);
    }
    // The transmit interrupt latches at or below the trigger level; with FIFOs off, that means the
    // FIFO is empty.
    if (tx_.size() <= txTrigger())
    {
        latched_ |= ORVANE2_UART_INT_TX;
    }
    startTransmit();
    updateLine();
}

// ---- Receive --------------------------------------------------------------

void UartModel::hostSend(const std::string &bytes)
{
    // New bytes queue behind anything already waiting from the host.
    for (char c : bytes)
    {
        hostQueue_.push_back(static_cast<uint8_t>(c));
    }
    scheduleArrival();
}

void UartModel::hostSend(uint8_t byte)
{
    hostQueue_.push_back(byte);
    scheduleArrival();
}

void UartModel::scheduleArrival()
{
    // Only one arrival is scheduled at a time. Each byte takes one character time, or
    // kDefaultCharacterNs while IBRD is 0.
    if (rxEvent_ != 0 || hostQueue_.empty())
    {
        return;
    }
    const Time t = characterTime() != 0 ? characterTime() : kDefaultCharacterNs;
    rxEvent_ = board_.clock().scheduleIn(t, [this] { arrival(); });
}

void UartModel::arrival()
{
    rxEvent_ = 0;
    if (hostQueue_.empty())
    {
        return;
    }
    const uint8_t byte = hostQueue_.front();
    hostQueue_.pop_front();
    // The byte leaves the host queue whatever happens. It is counted as dropped when the receiver
    // is off, or flagged as an overrun and lost when the FIFO is full.
    if (!receiverOn())
    {
        dropped_++;
    }
    else if (rx_.size() >= depth())
    {
        overruns_++;
        latched_ |= ORVANE2_UART_INT_OE;
    }
    else
    {
        rx_.push_back(byte);
        armTimeout();
    }
    // Chains the next waiting byte.
    scheduleArrival();
    updateLine();
}

void UartModel::armTimeout()
{
    // Each accepted byte restarts the idle timer, so the time-out fires only after 32 idle bit
    // times following the last byte.
    board_.clock().cancel(rtEvent_);
    rtEvent_ = board_.clock().scheduleIn(kTimeoutBits * bitTime(), [this] { timeout(); });
}

void UartModel::timeout()
{
    rtEvent_ = 0;
    // If the FIFO emptied before the timer fired, nothing latches.
    if (!rx_.empty())
    {
        latched_ |= ORVANE2_UART_INT_RT;
        updateLine();
    }
}

uint32_t UartModel::readData()
{
    // Reading an empty FIFO returns 0.
    if (rx_.empty())
    {
        return 0;
    }
    const uint8_t byte = rx_.front();
    rx_.pop_front();
    if (rx_.empty())
    {
        // Emptying the FIFO clears a pending time-out and cancels its timer.
        latched_ &= ~ORVANE2_UART_INT_RT;
        board_.clock().cancel(rtEvent_);
        rtEvent_ = 0;
    }
    updateLine();
    return byte;
}

void UartModel::writeInterruptClear(uint32_t value)
{
    latched_ &= ~value;
    // While data waits, the time-out comes back after another idle period.
    if ((value & ORVANE2_UART_INT_RT) && !rx_.empty() && rtEvent_ == 0)
    {
        // The timer is re-armed only when none is pending, so a timer already running keeps its
        // deadline.
        rtEvent_ = board_.clock().scheduleIn(kTimeoutBits * bitTime(), [this] { timeout(); });
    }
    updateLine();
}

// ---- Registers ----------------------------------------------------------

uint32_t UartModel::readWord(uint32_t offset)
{
    // While unpowered, every register reads 0 and the FIFOs are left untouched.
    if (!powered())
    {
        return 0;
    }
    switch (offset)
    {
        case ORVANE2_UART_DR:
            return readData();
        case ORVANE2_UART_FR:
        {
            uint32_t fr = 0;
            fr |= rx_.empty() ? ORVANE2_UART_FR_RXFE : 0u;
            // Without FIFOs the depth is 1, so one waiting byte sets RXFF.
            fr |= rx_.size() >= depth() ? ORVANE2_UART_FR_RXFF : 0u;
            fr |= tx_.size() >= depth() ? ORVANE2_UART_FR_TXFF : 0u;
            // BUSY and TXFE exclude each other: BUSY means bytes are still waiting to go out.
            fr |= tx_.empty() ? ORVANE2_UART_FR_TXFE : ORVANE2_UART_FR_BUSY;
            return fr;
        }
        case ORVANE2_UART_IBRD:
            return ibrd_;
        case ORVANE2_UART_FBRD:
            return fbrd_;
        case ORVANE2_UART_LCRH:
            return lcrh_;
        case ORVANE2_UART_CR:
            return cr_;
        case ORVANE2_UART_IFLS:
            return ifls_;
        case ORVANE2_UART_IER:
            return ier_;
        case ORVANE2_UART_IES:
            return rawInterrupts();
        case ORVANE2_UART_MIS:
            return rawInterrupts() & ier_;
        case ORVANE2_UART_IEC:
            // IEC is write-only and reads as 0.
            return 0;
        default:
            return storageRead(offset);
    }
}

void UartModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    // Writes while unpowered are ignored.
    if (!powered())
    {
        return;
    }
    switch (offset)
    {
        case ORVANE2_UART_DR:
            writeData(value & lanes);
            return;
        case ORVANE2_UART_FR:
        case ORVANE2_UART_IES:
        case ORVANE2_UART_MIS:
            return; // read-only
        case ORVANE2_UART_IBRD:
            // Register widths are IBRD 16 bits, LCRH 8 bits and IFLS 6 bits.
            ibrd_ = merge(ibrd_, value, lanes) & 0xFFFFu;
            break;
        case ORVANE2_UART_FBRD:
            fbrd_ = merge(fbrd_, value, lanes) & ORVANE2_UART_FBRD_MASK;
            break;
        case ORVANE2_UART_LCRH:
            lcrh_ = merge(lcrh_, value, lanes) & 0xFFu;
            break;
        case ORVANE2_UART_CR:
            cr_ = merge(cr_, value, lanes);
            break;
        case ORVANE2_UART_IFLS:
            ifls_ = merge(ifls_, value, lanes) & 0x3Fu;
            break;
        case ORVANE2_UART_IER:
            // IER keeps only the defined interrupt bits.
            ier_ = merge(ier_, value, lanes) & ORVANE2_UART_INT_ALL;
            break;
        case ORVANE2_UART_IEC:
            // IEC clears latched bits, not enable bits.
            writeInterruptClear(value & lanes);
            return;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
    // A change of clocks or enables may let a waiting byte go out.
    startTransmit();
    updateLine();
}

} // namespace sim::orvane2
