// What the controller tells the host about itself: its version, features,
// commands, buffers, address and supported states.
#pragma once

#include <cstdint>

#include "sim/controller/controller.hpp"

namespace sim::controller
{

struct Engine;
class Command;

// The LE features a configuration offers.
uint64_t leFeatures(const ControllerConfig &cfg);

class LocalInfo
{
  public:
    explicit LocalInfo(Engine &e) : e_(e) {}

    // HCI commands
    void readLocalVersion(Command &cmd);
    void readLocalCommands(Command &cmd);
    void readLocalFeatures(Command &cmd);
    void readBufferSize(Command &cmd);
    void readBdAddr(Command &cmd);
    void leReadBufferSize(Command &cmd);
    void leReadLocalFeatures(Command &cmd);
    void leReadSupportedStates(Command &cmd);
    void leSetDefaultPhy(Command &cmd);

  private:
    Engine &e_;
};

} // namespace sim::controller
