// Scan windows; see scan_window.hpp.
#include "scan_window.hpp"

#include "air_pdus.hpp"
#include "engine.hpp"

namespace sim::controller
{

void ScanWindow::begin(uint8_t peerType, const BdAddr &peer)
{
    enabled_ = true;
    // Starting at index 2 makes the first open() step to (2 + 1) % 3 = 0, so every run of windows
    // begins on the first advertising channel.
    chIdx_ = 2;
    // The own address chosen here is what scan requests carry as ScanA and what directedAtUs()
    // matches TargetA against.
    ownUsed_ = e_.addrs.ownAddress(ownType_, peerType, peer, &localRpa_);
    // The first window opens no sooner than kMinHostToAirNs after the enabling command.
    openTimer_ = e_.trx.at(e_.clock.now() + radio::kMinHostToAirNs, [this] { open(); });
}

void ScanWindow::open()
{
    openTimer_ = 0;
    if (!enabled_)
        return;
    chIdx_ = static_cast<uint8_t>((chIdx_ + 1) % 3);
    inWindow_ = true;
    // Interval and window count kSlot units; when the window equals the interval no close timer is
    // set, so the receiver stays on and only moves channel at the next open.
    if (window_ < interval_)
        closeTimer_ = e_.trx.at(e_.clock.now() + window_ * kSlot, [this] { close(); });
    openTimer_ = e_.trx.at(e_.clock.now() + interval_ * kSlot,
                           [this]
                           {
                               // The receiver goes off first so that resumeScanning() can turn it
                               // on again on the new channel.
                               e_.trx.rxOff(owner_);
                               open();
                           });
    e_.resumeScanning();
}

void ScanWindow::close()
{
    inWindow_ = false;
    e_.trx.cancel(closeTimer_);
    e_.trx.rxOff(owner_);
    e_.resumeScanning();
}

std::optional<ScanWindow::Heard> ScanWindow::read(const radio::AirFrame &f)
{
    // pdu[1] is the payload length after the two header bytes; 8 is the header plus a six-byte
    // AdvA, and a length that disagrees with the frame size rejects it.
    if (f.pdu.size() < 8 || f.pdu[1] + 2u != f.pdu.size())
        return std::nullopt;
    uint8_t txAdd = (f.pdu[0] >> 6) & 1;
    return Heard{static_cast<uint8_t>(f.pdu[0] & 0x0F), Addr{txAdd, addrAt(f.pdu, 2)}};
}

bool ScanWindow::directedAtUs(const radio::AirFrame &f) const
{
    uint8_t rxAdd = (f.pdu[0] >> 7) & 1;
    // A directed PDU is the header plus AdvA and TargetA, 2 + 6 + 6 = 14 bytes, with TargetA at
    // offset 8 and its type in the RxAdd bit.
    return f.pdu.size() == 14 && e_.addrs.targetsUs(Addr{rxAdd, addrAt(f.pdu, 8)}, ownUsed_);
}

} // namespace sim::controller
