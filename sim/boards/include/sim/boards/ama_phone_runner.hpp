// The accessory-protocol phone of a board runner (--ama-phone=<platform>):
// an assistant app's phone (sim/peers/ama_phone) 2 m from the board. Once
// it hears the board advertise it connects, pairs, asks for an MTU of 247
// (unless --ama-phone-no-mtu) and turns the voice service's notifications
// on; from then on it answers
// the voice remote as the assistant app would (LISTENING on each speech
// request) and decodes the audio with Debian's decoders. It reports on
// stderr as the session goes and, at the end of the run, each dialog's
// codec, frames and SNR against the image's clip.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/peers/ama_phone/ama_phone.hpp"
#include "sim/radio/medium.hpp"
#include "sim/runner.hpp"

namespace sim::boards
{

class AmaPhoneRunner
{
  public:
    // The options: the phone and its platform (android, ios or undefined);
    // a phone that never exchanges the ATT MTU itself.
    static CommandOption option(std::optional<amaphone::Platform> &platform);
    static CommandOption noMtuOption(bool &noMtu);

    // The phone on `air` beside the board whose controller is `board`;
    // `clip`: the image's clip, the reference of the SNR (empty: none);
    // `exchangeMtu`: whether it asks for an MTU of 247 itself.
    AmaPhoneRunner(radio::Air &air, controller::Controller &board, amaphone::Platform platform,
                   std::vector<int16_t> clip, bool exchangeMtu = true);
    ~AmaPhoneRunner();

    // The dialogs the phone had, on stderr.
    void report(const char *program) const;

  private:
    void poll();

    controller::Controller &board_;
    std::unique_ptr<peers::phone::Phone> phone_;
    std::unique_ptr<peers::ama_phone::AmaPhone> ama_;
    bool scanning_ = false;
    bool began_ = false;
    peers::ama_phone::AmaPhone::Session reported_ = peers::ama_phone::AmaPhone::Session::Idle;
    std::size_t dialogsSeen_ = 0;
    std::size_t endedSeen_ = 0;
};

} // namespace sim::boards
