// Direct test mode of the virtual controller: the transmitter test sends test
// packets at the standard spacing, the receiver test counts the ones it hears,
// and a front end's continuous transmission occupies a channel. Test packets
// carry the standard payload patterns (PRBS9, PRBS15 and the fixed bit
// patterns); the receiver counts every test packet that reaches it, without
// checking its pattern.
#include "sim/controller/controller.hpp"

namespace sim::controller
{

namespace
{
// Pseudo-random sequences sent least significant bit first, from an all-ones
// register, as direct test mode defines them.
std::vector<uint8_t> prbs(std::size_t n, int order, int tap)
{
    std::vector<uint8_t> out(n, 0);
    uint32_t reg = (1u << order) - 1;
    for (std::size_t i = 0; i < n * 8; i++)
    {
        uint32_t bit = ((reg >> (order - 1)) ^ (reg >> (tap - 1))) & 1;
        uint32_t outBit = reg & 1;
        reg = ((reg << 1) | bit) & ((1u << order) - 1);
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
        default:
            return std::vector<uint8_t>(n, 0xAA); // 01010101
    }
}
} // namespace

void Controller::dtmTxNext()
{
    dtm_.timer = 0;
    if (dtm_.mode != DtmMode::Tx && dtm_.mode != DtmMode::Carrier)
        return;
    std::vector<uint8_t> pdu;
    Time period;
    if (dtm_.mode == DtmMode::Tx)
    {
        pdu.push_back(dtm_.payload & 0x0F);
        pdu.push_back(dtm_.len);
        auto pl = testPayload(dtm_.payload, dtm_.len);
        pdu.insert(pdu.end(), pl.begin(), pl.end());
        // I(L) = ceil((L + 249 us) / 625 us) * 625 us, L the packet's airtime.
        Time l = radio::airtimeNs(pdu.size()) / kNsPerUs;
        period = ((l + 249 + 624) / 625) * 625 * kNsPerUs;
        stats_.dtmPacketsSent++;
        transmit(dtm_.ch, radio::kTestAccessAddress, std::move(pdu));
    }
    else
    {
        pdu.assign(257, 0);
        period = radio::airtimeNs(pdu.size());
        transmit(dtm_.ch, 0, std::move(pdu));
    }
    dtm_.timer = llAt(clock_.now() + period, [this] { dtmTxNext(); });
}

void Controller::dtmOnRx(const radio::AirFrame &f)
{
    if (dtm_.mode == DtmMode::Rx && f.pdu.size() >= 2 && f.pdu[1] + 2u == f.pdu.size())
        dtm_.received++;
}

uint8_t Controller::startContinuousTx(uint8_t rfChannel)
{
    if (rfChannel > 39)
        return status::kInvalidParams;
    if (adv_.enabled || scan_.enabled || init_.enabled || !conns_.empty() ||
        dtm_.mode != DtmMode::Off)
        return status::kCommandDisallowed;
    dtm_.mode = DtmMode::Carrier;
    dtm_.ch = rfChannel;
    dtm_.received = 0;
    busy_ = Owner::Test;
    dtm_.timer = llAt(clock_.now() + radio::kMinHostToAirNs, [this] { dtmTxNext(); });
    return status::kSuccess;
}

uint16_t Controller::endTest()
{
    uint16_t count = dtm_.mode == DtmMode::Rx ? dtm_.received : 0;
    llCancel(dtm_.timer);
    rxOff(Owner::Test);
    dtm_.mode = DtmMode::Off;
    dtm_.received = 0;
    if (busy_ == Owner::Test)
        radioFree();
    return count;
}

} // namespace sim::controller
