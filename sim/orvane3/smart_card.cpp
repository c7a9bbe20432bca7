// ISO/IEC 7816-3 card for the smart-card interface model; see smart_card.hpp.
#include "sim/orvane3/smart_card.hpp"

namespace sim::orvane3
{

namespace
{
// The only class byte the card accepts; command() answers any other CLA with status 6E 00 and
// ignores the instruction.
constexpr uint8_t kClass = 0x00;
// A command header is CLA, INS, P1, P2 and P3; receive() collects this many bytes before command()
// decodes them.
constexpr std::size_t kHeaderBytes = 5;
} // namespace

SmartCard::SmartCard()
    // Direct convention; TA1 offers Fi 372 / Di 4; one historical byte.
    : atr_{0x3B, 0x11, 0x13, 0x4F}
{
    // Each file byte holds its own index modulo 256, so a read returns a predictable pattern for
    // any offset.
    for (std::size_t i = 0; i < kFileSize; i++)
    {
        file_[i] = static_cast<uint8_t>(i);
    }
}

void SmartCard::setContacts(bool supply, bool clock, bool resetReleased)
{
    // Power off drops queued output, a half-received header and any pending UPDATE BINARY data,
    // but does not count a reset.
    if (!supply)
    {
        state_ = State::Off;
        out_.clear();
        header_.clear();
        dataExpected_ = 0;
        return;
    }
    if (!resetReleased)
    {
        // Only the transition into Reset is counted, so holding the reset line across many calls
        // adds one to resets_.
        if (state_ != State::Reset)
        {
            resets_++;
        }
        state_ = State::Reset;
        out_.clear();
        header_.clear();
        dataExpected_ = 0;
        return;
    }
    // The ATR goes out once: only the first call with reset released and clock running leaves
    // Reset, and later calls in Ready fall through.
    if (state_ == State::Reset && clock)
    {
        state_ = State::Ready;
        for (std::size_t i = 0; i < atr_.size(); i++)
        {
            // Only the first ATR byte waits kAtrDelayEtus; the remaining bytes follow back to
            // back.
            queue(atr_[i], i == 0 ? kAtrDelayEtus : 0u);
        }
    }
    // Supply on with the reset line never held: the card never saw a reset.
}

void SmartCard::queue(uint8_t byte, unsigned gapEtus)
{
    // corruptNext_ applies to exactly one queued byte and is cleared here, so the next byte goes
    // out intact.
    out_.push_back({byte, gapEtus, corruptNext_});
    corruptNext_ = false;
    // The listener is called once per queued byte, not once per response.
    if (listener_)
    {
        listener_();
    }
}

void SmartCard::send(const std::vector<uint8_t> &bytes, unsigned firstGapEtus)
{
    for (std::size_t i = 0; i < bytes.size(); i++)
    {
        queue(bytes[i], i == 0 ? firstGapEtus : 0u);
    }
}

void SmartCard::answer(std::initializer_list<uint8_t> status)
{
    // The turnaround gap applies only if nothing is already waiting, so a status word behind a
    // procedure byte and data follows with no gap.
    unsigned gap = out_.empty() ? kTurnaroundEtus : 0u;
    for (uint8_t b : status)
    {
        queue(b, gap);
        gap = 0;
    }
}

bool SmartCard::receive(uint8_t byte)
{
    if (state_ != State::Ready)
    {
        return true; // a dead or reset card ignores the line
    }
    // rejectNext_ refuses a single byte without logging it; the byte after it is handled normally.
    if (rejectNext_)
    {
        rejectNext_ = false;
        return false;
    }
    received_.push_back(byte);
    // While an UPDATE BINARY data phase is open, every byte is data, so no header bytes are
    // collected until all P3 bytes have arrived.
    if (dataExpected_ != 0)
    {
        dataIn_.push_back(byte);
        if (dataIn_.size() == dataExpected_)
        {
            // The file is written only after the last data byte, and 90 00 follows immediately.
            for (std::size_t i = 0; i < dataIn_.size(); i++)
            {
                file_[dataOffset_ + i] = dataIn_[i];
            }
            dataExpected_ = 0;
            dataIn_.clear();
            answer({0x90, 0x00});
        }
        return true;
    }
    header_.push_back(byte);
    if (header_.size() == kHeaderBytes)
    {
        command();
        header_.clear();
    }
    return true;
}

void SmartCard::command()
{
    commands_.push_back(header_);
    const uint8_t cla = header_[0];
    const uint8_t ins = header_[1];
    // P1 and P2 form a big-endian offset: P1 0x01 and P2 0x20 give 0x0120, or 288.
    const uint32_t offset = (uint32_t{header_[2]} << 8) | header_[3];
    const uint8_t p3 = header_[4];
    if (cla != kClass)
    {
        answer({0x6E, 0x00});
        return;
    }
    if (ins == kReadBinary)
    {
        // For READ BINARY, P3 of 0 asks for 256 bytes.
        const uint32_t length = p3 == 0 ? 256u : p3;
        // The whole range must fit in the file, otherwise the card sends 6B 00 and no procedure
        // byte or data.
        if (offset + length > kFileSize)
        {
            answer({0x6B, 0x00});
            return;
        }
        // The reply is the INS echo as procedure byte after the turnaround gap, then the data,
        // then 90 00 queued by answer() with no gap.
        queue(ins, kTurnaroundEtus);
        for (uint32_t i = 0; i < length; i++)
        {
            queue(file_[offset + i], 0);
        }
        answer({0x90, 0x00});
        return;
    }
    if (ins == kUpdateBinary)
    {
        if (offset + p3 > kFileSize)
        {
            answer({0x6B, 0x00});
            return;
        }
        // A zero-length update has no data phase, so it completes at once with 90 00 and no
        // procedure byte.
        if (p3 == 0)
        {
            answer({0x90, 0x00});
            return;
        }
        // After the INS echo the card waits for P3 data bytes; receive() routes them into dataIn_
        // until dataExpected_ is reached.
        queue(ins, kTurnaroundEtus);
        dataOffset_ = offset;
        dataExpected_ = p3;
        dataIn_.clear();
        return;
    }
    // Any other instruction under the accepted class gets 6D 00.
    answer({0x6D, 0x00});
}

} // namespace sim::orvane3
