// The platform pieces the phone supplies to BlueZ's protocol code, behind the
// package's own headers: crypto (src/shared/crypto.h, on OpenSSL), elliptic
// curve keys (src/shared/ecc.h, on OpenSSL), I/O (src/shared/io.h) and
// time-outs (src/shared/timeout.h), both on the virtual clock.
//
// BlueZ's calls carry no context, so the clock they use is the one bound by
// the innermost ClockScope: every entry from the phone into BlueZ, and every
// clock event that runs BlueZ code, binds the phone's clock first.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "sim/clock.hpp"

namespace sim::peers::phone::bluez_port
{

// ---- Clock ----
class ClockScope
{
  public:
    explicit ClockScope(Clock &clock);
    ~ClockScope();
    ClockScope(const ClockScope &) = delete;
    ClockScope &operator=(const ClockScope &) = delete;

  private:
    Clock *previous_;
};
// The bound clock; null outside any scope.
Clock *boundClock();
// Schedules `fn` on `clock` at `at`, running it with that clock bound.
EventId scheduleBound(Clock &clock, Time at, std::function<void()> fn);

// ---- Random numbers ----
// One generator for everything the phones draw (keys, nonces, passkeys),
// so that a scenario repeats byte for byte.
void seedRandom(uint64_t seed);
void randomBytes(uint8_t *out, std::size_t n);

// AES-CMAC, key, message and result most significant byte first.
bool aesCmacMsb(const uint8_t keyMsb[16], const uint8_t *msgMsb, std::size_t len,
                uint8_t outMsb[16]);
// AES-CMAC, key, message and result least significant byte first.
bool aesCmacLe(const uint8_t keyLe[16], const uint8_t *msgLe, std::size_t len, uint8_t outLe[16]);

// ---- I/O ----
// The far end of an io: where BlueZ's io_send goes, and who is told when
// BlueZ shuts the io down. An io created on a registered descriptor uses it.
class IoPeer
{
  public:
    virtual ~IoPeer() = default;
    virtual ssize_t ioSend(const struct iovec *iov, int iovcnt) = 0;
    virtual void ioShutdown() = 0;
};
void registerIoPeer(int fd, IoPeer *peer, Clock &clock);
void unregisterIoPeer(int fd);
// Data waits on `fd`: its read handler runs from a clock event now.
void ioReadable(int fd);
// The far end went away: the disconnect handler runs from a clock event now.
void ioHangUp(int fd);

} // namespace sim::peers::phone::bluez_port
