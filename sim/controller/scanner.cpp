// The scanner; see scanner.hpp.
#include "scanner.hpp"

#include <algorithm>

#include "air_pdus.hpp"
#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

void Scanner::reset()
{
    // Stopping first cancels the timers before the parameters go back to their defaults.
    stop();
    type_ = 0;
    interval_ = window_ = 0x0010;
    ownType_ = filter_ = 0;
    seen_.clear();
}

void Scanner::stop()
{
    enabled_ = false;
    e_.trx.cancel(openTimer_);
    e_.trx.cancel(rspTimer_);
    awaitingRsp_ = false;
    // close() calls resumeScanning(), but with enabled_ already false resume() turns nothing on.
    close();
}

void Scanner::resume()
{
    // The listening() check stops a repeated rxOn(), which would move the receiver's start time
    // forward and drop a frame already arriving.
    if (enabled_ && inWindow_ && !awaitingRsp_)
    {
        uint8_t rf = rfOfAdvIdx(chIdx_);
        if (!e_.trx.listening(Owner::Scan, rf))
            e_.trx.rxOn(Owner::Scan, rf, radio::kAdvAccessAddress);
    }
}

void Scanner::report(uint8_t evType, const Addr &addr, const std::vector<uint8_t> &data,
                     int8_t rssi)
{
    if (filterDup_)
    {
        // The key is the event type, the address type and the six address bytes, so a changed
        // payload from the same advertiser is still a duplicate; seen_ empties only on reset() and
        // on enabling.
        std::array<uint8_t, 8> key{evType, addr.type};
        std::copy(addr.a.begin(), addr.a.end(), key.begin() + 2);
        if (!seen_.insert(key).second)
            return;
    }
    Bytes b;
    // One report per event; the RSSI is sent as its two's-complement byte, so -60 becomes 0xC4.
    b.u8(1)
        .u8(evType)
        .u8(addr.type)
        .put(addr.a)
        .u8(static_cast<uint8_t>(data.size()))
        .put(data)
        .u8(static_cast<uint8_t>(rssi));
    e_.host.leEvent(evt::kLeAdvReport, b.v);
}

void Scanner::onRx(const radio::AirFrame &f, int8_t rssi)
{
    std::optional<Heard> heard = read(f);
    if (!heard)
        return;
    uint8_t type = heard->type;
    const Addr &advA = heard->advA;
    if (type == kScanRsp)
    {
        onScanResponse(f, advA, rssi);
        return;
    }
    if (type != kAdvInd && type != kAdvDirectInd && type != kAdvNonconnInd && type != kAdvScanInd)
        return;
    Addr id;
    bool resolved;
    // While a scan request is outstanding, every other advertisement is ignored.
    if (awaitingRsp_ || !e_.addrs.admitAdvertiser(advA, &id, &resolved))
        return;
    if (type == kAdvDirectInd && !directedAtUs(f))
        return;
    // The white list is checked against the identity address, with its type cut to public or
    // random, so types 2 and 3 compare as 0 and 1.
    if ((filter_ & 1) && !e_.addrs.whiteListed(Addr{static_cast<uint8_t>(id.type & 1), id.a}))
        return;
    // Report event types: ADV_IND 0, ADV_DIRECT_IND 1, ADV_SCAN_IND 2, ADV_NONCONN_IND 3; scan
    // responses are reported as 4.
    uint8_t evType = type == kAdvInd ? 0 : type == kAdvDirectInd ? 1 : type == kAdvScanInd ? 2 : 3;
    std::vector<uint8_t> data;
    // Advertising data follows the header and AdvA at offset 8; a directed PDU has none.
    if (type != kAdvDirectInd)
        data.assign(f.pdu.begin() + 8, f.pdu.end());
    report(evType, id, data, rssi);

    // The advertisement is reported before the scan request goes out, and only the scannable types
    // get one.
    if (type_ == 1 && (type == kAdvInd || type == kAdvScanInd))
        requestScanResponse(f, advA);
}

void Scanner::onScanResponse(const radio::AirFrame &f, const Addr &advA, int8_t rssi)
{
    // Only a response from the advertiser that was asked counts; any other is dropped.
    if (!awaitingRsp_ || !(advA == rspFrom_))
        return;
    e_.trx.cancel(rspTimer_);
    awaitingRsp_ = false;
    Addr id;
    bool resolved;
    if (e_.addrs.admitAdvertiser(advA, &id, &resolved))
        report(4, id, std::vector<uint8_t>(f.pdu.begin() + 8, f.pdu.end()), rssi);
    e_.resumeScanning();
}

// Active scanning: a scan request after T_IFS, then the receiver open for
// the response for as long as the longest one takes to start and end.
void Scanner::requestScanResponse(const radio::AirFrame &f, const Addr &advA)
{
    // Setting awaitingRsp_ first keeps resume() from taking the receiver back during the exchange.
    awaitingRsp_ = true;
    rspFrom_ = advA;
    e_.trx.rxOff(Owner::Scan);
    uint8_t rf = f.rfChannel;
    rspTimer_ = e_.trx.at(f.end + kIfs, [this, rf] { sendScanRequest(rf); });
}

void Scanner::sendScanRequest(uint8_t rf)
{
    Bytes b;
    // The header holds the PDU type, TxAdd (bit 6) for the own address type and RxAdd (bit 7) for
    // the advertiser's; the payload is 12 bytes, ScanA then AdvA.
    b.u8(static_cast<uint8_t>(kScanReq | (ownUsed_.type << 6) | (rspFrom_.type << 7)));
    b.u8(12).put(ownUsed_.a).put(rspFrom_.a);
    Time end = e_.clock.now() + radio::airtimeNs(b.v.size());
    e_.trx.transmit(rf, radio::kAdvAccessAddress, std::move(b.v));
    rspTimer_ = e_.trx.at(end, [this, rf] { listenForScanResponse(rf); });
}

void Scanner::listenForScanResponse(uint8_t rf)
{
    // The receiver is taken only if no role holds the radio; otherwise the timeout below still
    // ends the wait.
    if (e_.trx.holder() == Owner::None)
        e_.trx.rxOn(Owner::Scan, rf, radio::kAdvAccessAddress);
    // The wait covers T_IFS, some slack and the airtime of the longest response, a 2-byte header
    // plus a 37-byte payload.
    rspTimer_ = e_.trx.at(e_.clock.now() + kIfs + kIfsSlack + radio::airtimeNs(2 + 37),
                          [this]
                          {
                              rspTimer_ = 0;
                              awaitingRsp_ = false;
                              e_.trx.rxOffScanning();
                              e_.resumeScanning();
                          });
}

// ---------------------------------------------------------------------------
// HCI commands

void Scanner::setParams(Command &cmd)
{
    if (enabled_)
        return cmd.reply(status::kCommandDisallowed);
    uint16_t iv = cmd.u16(1), win = cmd.u16(3);
    // Bytes: 0 scan type, 1–2 interval, 3–4 window, 5 own address type, 6 filter policy; the
    // window may not exceed the interval.
    if (cmd[0] > 1 || iv < 4 || iv > 0x4000 || win < 4 || win > iv || cmd[5] > 3 || cmd[6] > 3)
        return cmd.reply(status::kInvalidParams);
    type_ = cmd[0];
    interval_ = iv;
    window_ = win;
    ownType_ = cmd[5];
    filter_ = cmd[6];
    cmd.reply(status::kSuccess);
}

void Scanner::setEnable(Command &cmd)
{
    if (cmd[0] > 1 || cmd[1] > 1)
        return cmd.reply(status::kInvalidParams);
    if (cmd[0] == 0)
    {
        stop();
        return cmd.reply(status::kSuccess);
    }
    filterDup_ = cmd[1] != 0;
    // Enabling while already enabled only updates the duplicate filter and keeps seen_.
    if (!enabled_)
    {
        // Own address types 1 and 3 need a random address set beforehand.
        if ((ownType_ == 1 || ownType_ == 3) && !e_.addrs.randomAddressSet())
            return cmd.reply(status::kInvalidParams);
        seen_.clear();
        begin(0, BdAddr{});
    }
    cmd.reply(status::kSuccess);
}

} // namespace sim::controller
