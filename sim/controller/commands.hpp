// HCI command dispatch of the virtual controller. Every command the
// controller knows has one row in a table (command_table.cpp): its opcode,
// its parameter length, how it is answered (Command Complete or Command
// Status), its place in the supported-commands mask, the feature switch that
// offers it, and the one function that carries it out. The dispatcher answers
// what the table alone decides: an unknown opcode, a command switched off, a
// wrong parameter length, a command that needs the radio while a test holds
// it. A handler therefore reads its parameters without checking their count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/controller/controller.hpp"
#include "sim/controller/hci.hpp"

namespace sim::controller
{

struct Engine;
class HostPort;

enum class Reply : uint8_t
{
    Complete, // Command Complete carries the status and the return parameters
    Status,   // Command Status carries the status; the result follows as its own event
};

// The controller feature a command comes with (ControllerConfig's switches).
enum class Need : uint8_t
{
    Always,
    Enc,
    ConnParam,
    Privacy,
    DataLen,
    Sc,
};

class Command;
using CommandHandler = void (*)(Engine &, Command &);

struct CommandSpec
{
    uint16_t opcode;
    Reply reply;
    uint8_t length; // parameter length in octets; any other is invalid
    int8_t octet;   // supported-commands position; -1: always supported, not in the mask
    uint8_t bit;
    Need need;
    bool usesRadio; // refused while a direct test mode test holds the radio
    CommandHandler handler;
};

// One received command with parameters of the length its row names, and
// its one answer in the kind its row names.
class Command
{
  public:
    Command(HostPort &host, const CommandSpec &spec, const uint8_t *params)
        : host_(host), spec_(spec), p_(params)
    {
    }

    uint16_t opcode() const { return spec_.opcode; }
    uint8_t operator[](std::size_t i) const { return p_[i]; }
    const uint8_t *at(std::size_t i) const { return p_ + i; }
    uint16_t u16(std::size_t i) const { return le16(p_ + i); }
    BdAddr addr(std::size_t i) const;
    // The connection handle that most connection commands start with.
    uint16_t handle() const { return static_cast<uint16_t>(u16(0) & 0x0FFF); }

    // Answers with only a status: Command Status, or Command Complete with
    // the status as its one return parameter.
    void reply(uint8_t status);
    // Answers a Command Complete command with its return parameters, the
    // status first.
    void complete(const std::vector<uint8_t> &ret);
    // Answers a Command Complete command with the status and the handle.
    void completeWithHandle(uint8_t status);
    unsigned answers() const { return answers_; }

  private:
    HostPort &host_;
    const CommandSpec &spec_;
    const uint8_t *p_;
    unsigned answers_ = 0;
};

// Takes one command packet from the host (without its H4 indicator).
void dispatchCommand(Engine &e, const uint8_t *packet, std::size_t len);

// The supported-commands mask that a configuration offers.
std::array<uint8_t, 64> supportedCommands(const ControllerConfig &cfg);

} // namespace sim::controller
