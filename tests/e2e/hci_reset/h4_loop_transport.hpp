// A trivial H4 transport that joins the real HCI layer to the virtual
// controller engine in one process, in the board's virtual time. It is the
// controller driver of the HCI layer (hci_drv.h) for these tests:
//
// - host to controller: every packet the layer writes is turned into H4 bytes
//   (indicator, header, payload) and fed to the engine's H4 reassembler,
//   whose whole packets go to Controller::receiveFromHost at once;
// - controller to host: every packet the engine hands up is queued as H4
//   bytes, and a clock event a short latency later offers them to
//   hciTrSerialRxIncoming in chunks of a chosen size, offering again later
//   whatever was not consumed (no free buffer), as a driver does;
// - radio control: HciDrvRadioShutdown pulls the engine's reset line and
//   drops bytes still on their way; HciDrvRadioBoot is only counted.
//
// Nothing is modelled of a real link (no SPI or UART timing, no flow-control
// lines): the bytes arrive intact and in order.
//
// The device manager is the executable's real one (stack_dm or a variant);
// its reset is wrapped at link time (-Wl,--wrap=DmDevReset) so that every
// call is counted among the radio calls before the device manager runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/controller.hpp"
#include "sim/controller/h4_stream.hpp"

namespace e2e
{

using Bytes = std::vector<uint8_t>;

struct TransportOptions
{
    // From the engine handing a packet up to the first offer to the host.
    sim::Time latencyNs = 50 * sim::kNsPerUs;
    // Bytes per hciTrSerialRxIncoming() call.
    uint16_t chunk = 0xFFFF;
    // Between two chunks of a burst.
    sim::Time chunkGapNs = 10 * sim::kNsPerUs;
    // Before bytes the receiver refused are offered again.
    sim::Time retryNs = 1 * sim::kNsPerMs;
};

// One packet as it crossed the transport, without its indicator.
struct Packet
{
    uint8_t type;
    Bytes bytes;
};

// Runs the scheduler and virtual time together: the scheduler dispatches
// until it has nothing to do, then time jumps to the next clock event or
// the next scheduler timer, whichever comes first; the scheduler's timers
// see the time in whole ticks.
class SchedulerRunner
{
  public:
    explicit SchedulerRunner(sim::Clock &clock) : clock_(clock) {}
    // Until done() holds (checked whenever the scheduler is idle) or time
    // reaches `until`; returns whether done() held.
    bool runUntil(const std::function<bool()> &done, sim::Time until);

  private:
    sim::Clock &clock_;
    sim::Time tickBase_ = 0;
};

class H4LoopTransport
{
  public:
    // Becomes the driver of the HCI layer until destroyed (one at a time).
    H4LoopTransport(sim::Clock &clock, sim::controller::Controller &engine,
                    TransportOptions options = {});
    ~H4LoopTransport();
    H4LoopTransport(const H4LoopTransport &) = delete;
    H4LoopTransport &operator=(const H4LoopTransport &) = delete;

    // ---- Driver side (called through hci_drv.h) ----
    uint16_t write(uint8_t type, uint16_t len, const uint8_t *pData);
    void radioShutdown();
    void radioBoot(bool cold);
    void bdAddrHook() { bdAddrHookCalls_++; }
    // Counts a device manager reset (the real one runs after).
    void devReset();

    // Called with every whole packet the engine receives, before the engine
    // sees it (a test may change the engine's behaviour from here).
    void setEngineInputObserver(std::function<void(const Packet &)> fn)
    {
        observer_ = std::move(fn);
    }

    // ---- What crossed ----
    // Packets as the engine's H4 reassembler delivered them to the engine.
    const std::vector<Packet> &toEngine() const { return toEngine_; }
    // Packets the engine handed up, in order.
    const std::vector<Packet> &toHost() const { return toHost_; }
    // Opcodes of the commands the engine received, in order.
    std::vector<uint16_t> engineOpcodes() const;
    // Radio and device manager calls, in order.
    const std::vector<std::string> &calls() const { return calls_; }
    unsigned bdAddrHookCalls() const { return bdAddrHookCalls_; }
    // Bytes handed up and not yet taken by the host.
    std::size_t pendingBytes() const { return rx_.size(); }

  private:
    void fromEngine(uint8_t type, const std::vector<uint8_t> &packet);
    void schedulePump(sim::Time delay);
    void pump();

    sim::Clock &clock_;
    sim::controller::Controller &engine_;
    TransportOptions options_;
    sim::controller::H4Stream reassembler_;
    std::function<void(const Packet &)> observer_;
    Bytes rx_;
    sim::EventId pumpEvent_ = 0;
    std::vector<Packet> toEngine_;
    std::vector<Packet> toHost_;
    std::vector<std::string> calls_;
    unsigned bdAddrHookCalls_ = 0;
};

} // namespace e2e
