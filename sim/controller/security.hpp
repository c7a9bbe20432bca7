// The controller's cryptographic commands: LE Encrypt, LE Rand, and the
// P-256 key pair and Diffie-Hellman key of LE Secure Connections.
#pragma once

#include <optional>

#include "sim/controller/crypto.hpp"

namespace sim::controller
{

struct Engine;
class Command;

class Security
{
  public:
    explicit Security(Engine &e) : e_(e) {}

    // HCI commands
    void leEncrypt(Command &cmd);
    void leRand(Command &cmd);
    void leReadLocalP256(Command &cmd);
    void leGenerateDhKey(Command &cmd);

  private:
    // Made on first use, from LE Rand's generator or the debug key.
    const crypto::P256KeyPair &localKey();

    Engine &e_;
    std::optional<crypto::P256KeyPair> p256_;
};

} // namespace sim::controller
