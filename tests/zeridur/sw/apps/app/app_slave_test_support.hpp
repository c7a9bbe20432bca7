// The peripheral role's tests: stand-ins for the device-manager, privacy
// and HCI calls the role makes, each logged as one line with its
// arguments, with scripted answers; and helpers that build the
// device-manager events the role is handed.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app_slave_main.h"
#include "app_test_support.hpp"

namespace slavetest
{

using Addr = std::array<uint8_t, 6>;

struct Peripheral
{
    std::vector<std::string> calls; // every stand-in call, in order
    std::vector<std::vector<uint8_t>> advData; // bytes of each DmAdvSetData
    std::vector<std::array<uint8_t, 16>> resolveIrks; // IRK of each DmPrivResolveAddr
    std::vector<std::array<uint8_t, 16>> ltkKeys;     // key of each found LTK reply

    bool llPrivEnabled = false;     // DmLlPrivEnabled
    bool llPrivSupported = true;    // HciLlPrivacySupported
    uint16_t connIdle = 0;          // DmConnCheckIdle
    uint8_t secLevel[APP_MAX_CONN + 1] = {};  // DmConnSecLevel by id
    uint8_t peerAddrType[APP_MAX_CONN + 1] = {};
    Addr peerAddr[APP_MAX_CONN + 1] = {};
    bool gapCentAddrRes = false;    // SvcCoreGapCentAddrResUpdate's last value
};

Peripheral &periph();

// The calls whose line starts with prefix.
std::vector<std::string> callsOf(const std::string &prefix);
void clearCalls();

dmEvt_t event(uint8_t event, dmConnId_t connId = 0, uint8_t status = 0);
dmEvt_t connOpen(dmConnId_t connId, uint8_t addrType, const Addr &addr, uint16_t interval = 40,
                 uint16_t latency = 0, uint16_t timeout = 600);
dmEvt_t connClose(dmConnId_t connId, uint8_t status = 0, uint8_t reason = 0x13);

// Hands an event to both peripheral handlers, as the applications do.
void deliver(dmEvt_t evt);

// Virtual time: the scheduler's timers move on by ms, and every message
// they send is handled.
void advanceMs(uint32_t ms);

class SlaveTest : public apptest::AppTest
{
  protected:
    void SetUp() override;
};

} // namespace slavetest
