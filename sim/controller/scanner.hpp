// The scanner: passive and active scanning with windows, filter policies and
// duplicate filtering, reporting what it hears as LE Advertising Reports.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "scan_window.hpp"

namespace sim::controller
{

class Command;

class Scanner : public ScanWindow
{
  public:
    explicit Scanner(Engine &e) : ScanWindow(e, Owner::Scan) {}

    bool usesWhiteList() const { return enabled_ && (filter_ & 1); }
    // HCI Reset: stopped, with the default parameters.
    void reset();
    // The receiver is free: listen if a window is open.
    void resume();
    void onRx(const radio::AirFrame &f, int8_t rssi);

    // HCI commands
    void setParams(Command &cmd);
    void setEnable(Command &cmd);

  private:
    void stop();
    void onScanResponse(const radio::AirFrame &f, const Addr &advA, int8_t rssi);
    void requestScanResponse(const radio::AirFrame &f, const Addr &advA);
    void sendScanRequest(uint8_t rf);
    void listenForScanResponse(uint8_t rf);
    void report(uint8_t evType, const Addr &addr, const std::vector<uint8_t> &data, int8_t rssi);

    uint8_t type_ = 0; // 0 passive, 1 active
    bool filterDup_ = false;
    std::set<std::array<uint8_t, 8>> seen_; // event type, address type, address
    EventId rspTimer_ = 0;
    Addr rspFrom_;
};

} // namespace sim::controller
