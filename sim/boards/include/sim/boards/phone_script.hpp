// The phone of a board runner: a phone peer (BlueZ's host on its own
// virtual controller) 2 m from the board, driven by the scenario's "phone"
// lines, reporting on stderr what it did and saw.
//
// The phone serves an Immediate Alert service (alert level, written without
// response) and the notification-center service (sim/peers/phone/ancs.hpp)
// besides GAP and GATT, so that an application that looks for one finds it:
// it can make the phone "ring", or read the phone's notifications, which
// the scenario announces. Writes it receives are reported.
//
// Scenario lines ("<time> phone <action> [args]"):
//   connect            connect to the board's controller
//   disconnect         end the link
//   pair               pair (the board's security settings decide how)
//   pair <6 hex bytes> pair with a Pairing Request of these parameter bytes,
//                      as another host sends it, e.g. a desktop host's
//                      "pair 03 00 09 10 0F 0F"
//   encrypt            encrypt with the stored key
//   discover           discover the board's services
//   read <handle>      read an attribute
//   write <handle> <hex bytes>    write (request) a value, e.g. "write 0x55 01"
//   write-cmd <handle> <hex bytes>  write without response
//   subscribe <handle> enable indications on a characteristic (after
//                      discover; by its value handle)
//   subscribe <handle> notify   enable notifications instead
//   mtu                exchange the ATT MTU (the phone offers 247)
//   mvota-update <file> [stop-after <bytes>]
//                      send an update file (tools/ota/ota_pack.py) to the
//                      board's MVOTA service as its update client
//                      (sim/peers/mvota_client.hpp), after "subscribe
//                      0x0304" on an encrypted link; every reply is
//                      reported. With stop-after the client stops once the
//                      board has taken that many bytes.
//   away / near        move out of radio range / back to 2 m
// and the notification center's (the store the phone announces from):
//   ancs-add <uid> <category> <flags> <title>[|<subtitle>[|<message>]]
//                      a new notification, announced "added" (numbers
//                      decimal or 0x-hex; the texts are the rest of the
//                      line, '|' between them), e.g.
//                      "ancs-add 7 4 0x02 Alice|Lunch|See you at noon"
//   ancs-modify <uid> <category> <flags> <title>[|...]   the same, "modified"
//   ancs-remove <uid>  a notification gone, announced "removed"
//   ancs-fragments <n> [<n>...]  answers in notifications of these sizes
//                      (cycled, each at most MTU - 3)
//   ancs-source <hex bytes>, ancs-data <hex bytes>  a Notification Source or
//                      Data Source value as it is (malformed ones)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/peers/mvota_client.hpp"
#include "sim/peers/phone/ancs.hpp"
#include "sim/peers/phone/phone.hpp"
#include "sim/radio/medium.hpp"
#include "sim/runner.hpp"

namespace sim::boards
{

class PhoneScript
{
  public:
    // The phone on `air`; `board` gives the board controller's public
    // address when the phone connects (the image may set it at boot).
    PhoneScript(radio::Air &air, std::function<controller::BdAddr()> board);
    ~PhoneScript();

    // Checks one scenario command; false with the reason in `error`.
    static bool check(const ScenarioCommand &c, std::string &error);
    // Schedules the commands (checked) on the phone's clock.
    void schedule(const std::vector<ScenarioCommand> &commands);

  private:
    void run(const ScenarioCommand &c);
    void runAncs(const std::vector<std::string> &args);
    void watch(peers::phone::RequestPtr request);
    void poll();

    void startUpdate(const ScenarioCommand &c);

    std::unique_ptr<peers::phone::Phone> phone_;
    std::unique_ptr<peers::MvotaClient> update_;
    std::unique_ptr<peers::phone::AncsService> ancs_;
    std::function<controller::BdAddr()> board_;
    uint16_t alertLevel_ = 0;
    std::vector<peers::phone::RequestPtr> pending_;
    size_t writesSeen_ = 0;
    bool wasConnected_ = false;
    size_t pairingsSeen_ = 0;
};

} // namespace sim::boards
