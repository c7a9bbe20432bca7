// The advertiser: legacy advertising on channels 37, 38 and 39 with the
// random advertising delay, scan responses, and the connect indication that
// makes this device a connection's peripheral.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "addresses.hpp"
#include "sim/clock.hpp"
#include "sim/radio/medium.hpp"

namespace sim::controller
{

struct Engine;
class Command;

class Advertiser
{
  public:
    explicit Advertiser(Engine &e) : e_(e) {}

    bool enabled() const { return enabled_; }
    bool usesWhiteList() const { return enabled_ && filter_ != 0; }
    // HCI Reset: stopped, with the default parameters and no data.
    void reset();
    void stop();
    // A connection event needs the radio: this advertising event ends early.
    void abortEvent();
    void onRx(const radio::AirFrame &f);

    // HCI commands
    void setParams(Command &cmd);
    void setData(Command &cmd);
    void setScanResponseData(Command &cmd);
    void setEnable(Command &cmd);
    void readTxPower(Command &cmd);

  private:
    void start();
    void event();
    void sendOnChannel();
    void nextChannel(Time at);
    void endEvent();
    std::vector<uint8_t> pdu();
    // A request sent to this advertiser by a peer the privacy mode lets
    // through: its address, identity and resolving list entry.
    bool fromPeer(const radio::AirFrame &f, Addr *peerA, Addr *identity, ResolvingEntry **entry);
    void onScanRequest(const radio::AirFrame &f);
    void onConnectInd(const radio::AirFrame &f);
    void storeData(Command &cmd, std::vector<uint8_t> &to);

    Engine &e_;

    // Parameters.
    uint16_t intervalMin_ = 0x0800, intervalMax_ = 0x0800;
    uint8_t type_ = 0, ownType_ = 0, peerType_ = 0;
    BdAddr peer_{};
    uint8_t chanMap_ = 7, filter_ = 0;
    std::vector<uint8_t> data_, scanRsp_;

    // Running.
    bool enabled_ = false;
    Time highDutyDeadline_ = 0;
    EventId timer_ = 0;
    Time eventStart_ = 0;
    uint8_t chIdx_ = 0;
    bool inEvent_ = false;
    Time listenFrom_ = 0;
    Addr ownUsed_;
    std::optional<BdAddr> localRpa_;
};

} // namespace sim::controller
