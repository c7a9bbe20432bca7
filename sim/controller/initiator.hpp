// The initiator: scans for the peer it was asked to connect to (or any
// white-listed one), answers its advertisement with a connect indication and
// becomes the connection's central.
#pragma once

#include <cstdint>
#include <optional>

#include "scan_window.hpp"

namespace sim::controller
{

class Command;

class Initiator : public ScanWindow
{
  public:
    explicit Initiator(Engine &e) : ScanWindow(e, Owner::Init) {}

    bool usesWhiteList() const { return enabled_ && filter_ != 0; }
    // HCI Reset: stopped without a report.
    void reset();
    // The receiver is free: the initiator has it to itself while it runs.
    void resume();
    void onRx(const radio::AirFrame &f);

    // HCI commands
    void createConnection(Command &cmd);
    void cancelCreateConnection(Command &cmd);

  private:
    void connectTo(const radio::AirFrame &f, const Addr &advA, const Addr &identity, bool resolved);
    void sendConnectInd(uint8_t rf, const Addr &advA, const Addr &identity,
                        std::optional<BdAddr> peerRpa);
    void connected(uint32_t aa, uint32_t crcInit, uint8_t hop, const Addr &identity,
                   std::optional<BdAddr> peerRpa);

    uint8_t peerType_ = 0;
    BdAddr peer_{};
    uint16_t connIntervalMin_ = 0, connIntervalMax_ = 0, latency_ = 0, timeout_ = 0;
    EventId txTimer_ = 0;
};

} // namespace sim::controller
