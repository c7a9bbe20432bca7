// The controller's connections: handles, the LE (Enhanced) Connection
// Complete report, ACL data from the host and its buffers, the data length
// defaults and the host's channel classification, and the HCI commands that
// name a connection.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "connection.hpp"

namespace sim::controller
{

struct Engine;
class Command;

class Connections
{
  public:
    explicit Connections(Engine &e) : e_(e) {}

    Connection *find(uint16_t handle);
    const Connection *find(uint16_t handle) const;
    bool empty() const { return links_.empty(); }
    std::vector<uint16_t> handles() const;
    // A new connection on the next free handle, with the data length
    // procedure queued when longer packets are on.
    Connection &create(bool central);
    // Reports a new connection to the host; its first event comes at `firstEvent`.
    void established(Connection &c, Time firstEvent);
    // Reports a connection that did not come about.
    void reportFailed(uint8_t status, bool central);
    // Ends a connection: Disconnection Complete, its buffers back to the host.
    void close(uint16_t handle, uint8_t reason);
    // HCI Reset: every connection gone without a report, defaults restored.
    void reset();

    void fromHost(const uint8_t *p, std::size_t len);
    unsigned aclOutstanding() const { return aclOutstanding_; }
    void bufferFreed();
    const std::array<uint8_t, 5> &hostChannelMap() const { return hostChm_; }

    // HCI commands
    void disconnect(Command &cmd);
    void readRemoteVersion(Command &cmd);
    void readTxPowerLevel(Command &cmd);
    void readAuthPayloadTimeout(Command &cmd);
    void writeAuthPayloadTimeout(Command &cmd);
    void readRssi(Command &cmd);
    void readChannelMap(Command &cmd);
    void readPhy(Command &cmd);
    void update(Command &cmd);
    void readRemoteFeatures(Command &cmd);
    void startEncryption(Command &cmd);
    void ltkReply(Command &cmd);
    void ltkNegativeReply(Command &cmd);
    void connParamReply(Command &cmd);
    void connParamNegativeReply(Command &cmd);
    void setDataLength(Command &cmd);
    void readDefaultDataLength(Command &cmd);
    void writeDefaultDataLength(Command &cmd);
    void readMaxDataLength(Command &cmd);
    void setHostChannelClass(Command &cmd);

  private:
    void reportComplete(uint8_t status, bool central, const Connection *c);
    // The connection a command names, if it waits for the host's answer to
    // a request; null, the command answered, if there is none.
    Connection *awaitingAnswer(Command &cmd, bool Connection::*waiting);
    // The same for a key, the wait over and the command answered.
    Connection *awaitingLtk(Command &cmd);

    Engine &e_;
    std::map<uint16_t, std::unique_ptr<Connection>> links_;
    uint16_t nextHandle_ = 0x0001;
    unsigned aclOutstanding_ = 0;
    uint16_t defTxOctets_ = 27, defTxTime_ = 328;
    std::array<uint8_t, 5> hostChm_ = {0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
};

} // namespace sim::controller
