// Benchmark of the phone peer (not a test): wall-clock time of a scenario of
// 60 virtual seconds between two phones on the virtual controller. The
// phones connect, pair with LE Secure Connections, exchange the MTU,
// discover, subscribe, and then one notifies every 100 ms while the other
// reads a value every second, until a minute has passed.
//
//   sim-phone-bench [<virtual seconds>]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "sim/command_line.hpp"
#include "sim/peers/phone/phone.hpp"

using namespace sim;
using namespace sim::peers::phone;

int main(int argc, char **argv)
{
    double seconds = 60.0;
    const sim::CommandLine parsed = sim::parseCommandLine(
        argc, argv, "sim-phone-bench",
        "Runs a scenario between two phones for a virtual time and prints the wall-clock\n"
        "time it took: connect, pair, discover, subscribe, then a notification every 100 ms\n"
        "and a read every second.",
        {{"<virtual seconds>", "", "virtual time of the notifications and reads (default 60)",
          [&seconds](const char *value, std::string &why)
          {
              char *end = nullptr;
              seconds = std::strtod(value, &end);
              if (end == value || *end != '\0' || !(seconds > 0 && seconds <= 86400))
              {
                  why = "expected 0 to 86400 seconds";
                  return false;
              }
              return true;
          }}});
    if (parsed != sim::CommandLine::Run)
    {
        return sim::exitCode(parsed);
    }
    // The wall clock is what this benchmark measures; the scenario itself runs
    // in virtual time and does not depend on it.
    const auto wallStart = std::chrono::steady_clock::now();

    Clock clock;
    radio::Medium air(clock);
    PhoneConfig wc;
    wc.name = "watch";
    wc.identity = Address::randomAddress("C0:11:22:33:44:55");
    PhoneConfig pc;
    pc.name = "phone";
    Phone watch(air, wc), phone(air, pc);
    bool ok = phone.runUntil([&] { return watch.ready() && phone.ready(); }, kNsPerSec, "ready");

    gatt::ServiceDef svc;
    svc.uuid = Uuid::parse("6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    gatt::CharacteristicDef m;
    m.uuid = Uuid::parse("6e400004-b5a3-f393-e0a9-e50e24dcca9e");
    m.properties = gatt::prop::kNotify | gatt::prop::kRead;
    m.value = {0, 0};
    svc.characteristics.push_back(m);
    const uint16_t handle = watch.serve({svc}).back().valueHandle;

    AdvertisingParameters adv;
    adv.data = {0x02, 0x01, 0x06};
    ok = ok && watch.wait(watch.startAdvertising(adv));
    ok = ok && phone.wait(phone.connect(watch.address()));
    ok = ok && phone.wait(phone.pair()) && phone.pairing() && phone.pairing()->ok();
    ok = ok && phone.wait(phone.exchangeMtu(247));
    ok = ok && phone.wait(phone.discoverAll());
    ok = ok && phone.wait(phone.subscribe(handle, true));
    if (!ok)
    {
        std::fprintf(stderr, "sim-phone-bench: the scenario did not set up\n");
        return 1;
    }
    const Time start = clock.now();
    const Time end = start + static_cast<Time>(seconds * kNsPerSec);
    unsigned sent = 0, reads = 0;
    for (Time t = start + 100 * kNsPerMs; t <= end; t += 100 * kNsPerMs)
    {
        clock.schedule(t,
                       [&watch, handle, &sent]
                       {
                           const unsigned n = sent++;
                           watch.notify(handle, {uint8_t(n), uint8_t(n >> 8)});
                       });
    }
    for (Time t = start + kNsPerSec; t <= end; t += kNsPerSec)
    {
        clock.schedule(t,
                       [&phone, handle, &reads]
                       {
                           phone.read(handle);
                           reads++;
                       });
    }
    phone.runFor(end - start + 200 * kNsPerMs);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("phone scenario: %.0f virtual s (connect, pair, discover, %u notifications, %u "
                "reads) in %.3f s wall: %.0f virtual s per wall s\n",
                (clock.now()) / double(kNsPerSec), sent, reads, wall,
                (clock.now()) / double(kNsPerSec) / wall);
    if (phone.received().size() != sent)
    {
        std::fprintf(stderr, "sim-phone-bench: %zu of %u notifications arrived\n",
                     phone.received().size(), sent);
        return 1;
    }
    return 0;
}
