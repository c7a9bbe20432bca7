// Direct test mode; see dtm.hpp. Test packets carry the standard payload
// patterns (PRBS9, PRBS15 and the fixed bit patterns); the receiver counts
// every test packet that reaches it, without checking its pattern.
#include "dtm.hpp"

#include <vector>

#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

namespace
{
// Pseudo-random sequences sent least significant bit first, from an all-ones
// register, as direct test mode defines them.
std::vector<uint8_t> prbs(std::size_t n, int order, int tap)
{
    // The output starts zeroed because the bits are OR-ed in one at a time.
    std::vector<uint8_t> out(n, 0);
    // The register has `order` bits, all set at the start. For example, order 9 gives 0x1FF.
    uint32_t reg = (1u << order) - 1;
    for (std::size_t i = 0; i < n * 8; i++)
    {
        // The feedback bit is the XOR of register bits order-1 and tap-1. For PRBS9 (order 9, tap
        // 5) those are bits 8 and 4.
        uint32_t bit = ((reg >> (order - 1)) ^ (reg >> (tap - 1))) & 1;
        uint32_t outBit = reg & 1;
        // The register shifts left, the feedback bit enters at bit 0, and the mask keeps only
        // `order` bits.
        reg = ((reg << 1) | bit) & ((1u << order) - 1);
        // Bit i goes into byte i/8 at position i%8, so each byte's first bit sent is its least
        // significant bit. For example, i = 10 sets bit 2 of byte 1.
        out[i / 8] |= static_cast<uint8_t>(outBit << (i % 8));
    }
    return out;
}

std::vector<uint8_t> testPayload(uint8_t type, std::size_t n)
{
    switch (type)
    {
        case 0:
            return prbs(n, 9, 5);
        case 1:
            return std::vector<uint8_t>(n, 0x0F); // 11110000
        case 2:
            return std::vector<uint8_t>(n, 0x55); // 10101010
        case 3:
            return prbs(n, 15, 14);
        case 4:
            return std::vector<uint8_t>(n, 0xFF);
        case 5:
            return std::vector<uint8_t>(n, 0x00);
        case 6:
            return std::vector<uint8_t>(n, 0xF0); // 00001111
        // This branch serves type 7. mayStart refuses higher types, so the transmitter test
        // reaches it only with 7.
        default:
            return std::vector<uint8_t>(n, 0xAA); // 01010101
    }
}
} // namespace

void TestMode::txNext()
{
    // The event that called this has fired, so its id is dropped. If the test has ended meanwhile,
    // nothing is rescheduled.
    timer_ = 0;
    if (mode_ != Mode::Tx && mode_ != Mode::Carrier)
        return;
    std::vector<uint8_t> pdu;
    Time period;
    if (mode_ == Mode::Tx)
    {
        // The header holds the payload type in the low 4 bits and then the length, so the PDU is
        // len_ + 2 bytes. This is the size that onRx checks.
        pdu.push_back(payload_ & 0x0F);
        pdu.push_back(len_);
        auto pl = testPayload(payload_, len_);
        pdu.insert(pdu.end(), pl.begin(), pl.end());
        // I(L) = ceil((L + 249 us) / 625 us) * 625 us, L the packet's airtime.
        Time l = radio::airtimeNs(pdu.size()) / kNsPerUs;
        // The sum rounds the airtime plus 249 us up to a multiple of 625 us. With l = 376, (376 +
        // 249 + 624) / 625 = 1, giving 625 us. With l = 400, the result is 2, giving 1250 us.
        period = ((l + 249 + 624) / 625) * 625 * kNsPerUs;
        e_.stats.dtmPacketsSent++;
        e_.trx.transmit(ch_, radio::kTestAccessAddress, std::move(pdu));
    }
    else
    {
        // The carrier sends 257 zero bytes with access address 0, back to back (the period equals
        // their airtime), so the channel stays occupied.
        pdu.assign(257, 0);
        period = radio::airtimeNs(pdu.size());
        e_.trx.transmit(ch_, 0, std::move(pdu));
    }
    // The function reschedules itself. end() cancels the pending call through timer_, which stops
    // the chain.
    timer_ = e_.trx.at(e_.clock.now() + period, [this] { txNext(); });
}

void TestMode::onRx(const radio::AirFrame &f)
{
    // A frame is counted only in receive mode, and only when its length byte plus the 2 header
    // bytes equals the PDU size. For example, a 37-byte payload needs a 39-byte PDU.
    if (mode_ == Mode::Rx && f.pdu.size() >= 2 && f.pdu[1] + 2u == f.pdu.size())
        received_++;
}

bool TestMode::radioInUse() const
{
    return e_.advScanOrInit() || !e_.conns.empty();
}

uint8_t TestMode::startContinuousTx(uint8_t rfChannel)
{
    // RF channels run from 0 to 39. Any higher value is refused before any state changes.
    if (rfChannel > 39)
        return status::kInvalidParams;
    // This refuses the request when advertising, scanning, initiating or a connection is using the
    // radio, and also when a test is already running.
    if (radioInUse() || active())
        return status::kCommandDisallowed;
    mode_ = Mode::Carrier;
    ch_ = rfChannel;
    received_ = 0;
    e_.trx.hold(Owner::Test);
    // The first carrier frame goes out only after the host-to-air delay, not at once. From then
    // on, txNext keeps the radio busy.
    timer_ = e_.trx.at(e_.clock.now() + radio::kMinHostToAirNs, [this] { txNext(); });
    return status::kSuccess;
}

uint16_t TestMode::end()
{
    // The count is read before the state is cleared. Transmit and carrier tests report 0.
    uint16_t count = mode_ == Mode::Rx ? received_ : 0;
    // This cancels the next scheduled txNext, if any, so no packet goes out after the test ends.
    e_.trx.cancel(timer_);
    e_.trx.rxOff(Owner::Test);
    mode_ = Mode::Off;
    received_ = 0;
    // The radio is released only if the test still holds it, so a hold taken by another owner
    // stays in place.
    if (e_.trx.holder() == Owner::Test)
        e_.trx.release();
    return count;
}

// ---------------------------------------------------------------------------
// HCI commands (a running test refuses them through the command table)

bool TestMode::mayStart(Command &cmd, bool transmitter)
{
    if (radioInUse())
    {
        cmd.reply(status::kCommandDisallowed);
        return false;
    }
    // The payload type byte is read only for the transmitter test. Types 0 to 7 are the ones that
    // testPayload maps.
    if (cmd[0] > 39 || (transmitter && cmd[2] > 7)) // channel, payload type
    {
        cmd.reply(status::kInvalidParams);
        return false;
    }
    ch_ = cmd[0];
    // Nothing here checks whether a test is already running. The command table refuses such
    // commands.
    received_ = 0;
    return true;
}

void TestMode::receiverTest(Command &cmd)
{
    if (!mayStart(cmd, false))
        return;
    mode_ = Mode::Rx;
    e_.trx.hold(Owner::Test);
    // The receiver listens on the same test access address that txNext sends on, so onRx sees test
    // packets from another node's transmitter test.
    e_.trx.rxOn(Owner::Test, ch_, radio::kTestAccessAddress);
    cmd.reply(status::kSuccess);
}

void TestMode::transmitterTest(Command &cmd)
{
    if (!mayStart(cmd, true))
        return;
    mode_ = Mode::Tx;
    // The payload length is taken as one byte, from 0 to 255.
    len_ = cmd[1];
    payload_ = cmd[2];
    e_.trx.hold(Owner::Test);
    timer_ = e_.trx.at(e_.clock.now() + radio::kMinHostToAirNs, [this] { txNext(); });
    cmd.reply(status::kSuccess);
}

void TestMode::testEnd(Command &cmd)
{
    // With no test running, the host still gets a Command Complete, with the disallowed status and
    // a zero packet count.
    if (!active())
        return cmd.complete({status::kCommandDisallowed, 0, 0});
    uint16_t count = end();
    Bytes b;
    // The return parameters are the status followed by the 16-bit received count.
    b.u8(status::kSuccess).u16(count);
    cmd.complete(b.v);
}

} // namespace sim::controller
