/*
 * Implements the loopback transport and the scheduler runner. One file-scope pointer holds the
 * live transport, and the extern "C" driver calls reach it through current(). Host writes get
 * their H4 indicator and go through the reassembler; each whole packet is recorded, shown to the
 * observer, then given to the engine. Engine output piles up in rx_, and a single pending clock
 * event (pump) offers it in chunks to hciTrSerialRxIncoming, rescheduling itself until rx_ is
 * empty. SchedulerRunner alternates scheduler dispatch with clock advances and feeds elapsed time
 * to the scheduler's timers in whole ticks.
 */
#include "h4_loop_transport.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "hci_api.h"
#include "hci_drv.h"
#include "hci_tr.h"
#include "test_bytes.hpp"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace e2e
{

namespace
{

// Set by the constructor and cleared by the destructor; non-null while a transport exists.
H4LoopTransport *g_transport = nullptr;

H4LoopTransport &current()
{
    if (g_transport == nullptr)
    {
        // The HCI layer reached its driver with no transport installed: a
        // test set-up mistake.
        std::fputs("e2e: HCI driver call without an H4 loop transport\n", stderr);
        std::abort();
    }
    return *g_transport;
}

} // namespace

H4LoopTransport::H4LoopTransport(sim::Clock &clock, sim::controller::Controller &engine,
                                 TransportOptions options)
    : clock_(clock), engine_(engine), options_(options),
      reassembler_(
          [this](uint8_t type, const std::vector<uint8_t> &packet)
          {
              // Recorded before the observer runs, so toEngine() holds even the packet that makes
              // the observer silence the engine. The observer runs before the engine, so such a
              // change already applies to this packet.
              const Packet p{type, packet};
              toEngine_.push_back(p);
              if (observer_)
              {
                  observer_(p);
              }
              engine_.receiveFromHost(type, packet);
          })
{
    // A second transport would take over the driver calls and the engine's host sink.
    if (g_transport != nullptr)
    {
        std::fputs("e2e: only one H4 loop transport may exist at a time\n", stderr);
        std::abort();
    }
    g_transport = this;
    engine_.setHostSink([this](uint8_t type, const std::vector<uint8_t> &packet)
                        { fromEngine(type, packet); });
}

H4LoopTransport::~H4LoopTransport()
{
    // The pending pump captures this, so it is cancelled before the object goes away.
    clock_.cancel(pumpEvent_);
    engine_.setHostSink(nullptr);
    g_transport = nullptr;
}

uint16_t H4LoopTransport::write(uint8_t type, uint16_t len, const uint8_t *pData)
{
    Bytes h4;
    h4.reserve(len + 1u);
    h4.push_back(type);
    // The H4 stream is the indicator byte followed by the packet, len + 1 bytes in all.
    h4.insert(h4.end(), pData, pData + len);
    reassembler_.feed(h4.data(), h4.size());
    return len;
}

void H4LoopTransport::fromEngine(uint8_t type, const std::vector<uint8_t> &packet)
{
    toHost_.push_back({type, packet});
    rx_.push_back(type);
    rx_.insert(rx_.end(), packet.begin(), packet.end());
    // Only one pump event is pending at a time. Bytes queued while one waits go out with it, so
    // latency counts from the first packet of a burst.
    if (!clock_.pending(pumpEvent_))
    {
        schedulePump(options_.latencyNs);
    }
}

void H4LoopTransport::schedulePump(sim::Time delay)
{
    pumpEvent_ = clock_.scheduleIn(delay, [this] { pump(); });
}

void H4LoopTransport::pump()
{
    // The event that called this has fired, so the stored id no longer names a pending event.
    pumpEvent_ = 0;
    if (rx_.empty())
    {
        return;
    }
    // chunk is 16-bit, so the minimum fits. With chunk 5 and 12 bytes queued, 5 are offered.
    const auto offered = static_cast<uint16_t>(std::min<std::size_t>(options_.chunk, rx_.size()));
    const uint16_t taken = hciTrSerialRxIncoming(rx_.data(), offered);
    rx_.erase(rx_.begin(), rx_.begin() + taken);
    if (!rx_.empty())
    {
        // A partial take means the receiver had no room, so the rest waits retryNs. A full take
        // with bytes left waits chunkGapNs; 12 bytes with chunk 5 go out as 5, 5 and 2.
        schedulePump(taken < offered ? options_.retryNs : options_.chunkGapNs);
    }
}

void H4LoopTransport::radioShutdown()
{
    // Queued bytes and any half-reassembled packet are dropped so nothing from before the reset
    // reaches either side.
    calls_.push_back("HciDrvRadioShutdown");
    clock_.cancel(pumpEvent_);
    pumpEvent_ = 0;
    rx_.clear();
    reassembler_.reset();
    engine_.hardReset();
}

void H4LoopTransport::radioBoot(bool cold)
{
    calls_.push_back(cold ? "HciDrvRadioBoot(TRUE)" : "HciDrvRadioBoot(FALSE)");
}

void H4LoopTransport::devReset()
{
    calls_.push_back("DmDevReset");
}

bool SchedulerRunner::runUntil(const std::function<bool()> &done, sim::Time until)
{
    constexpr sim::Time kTickNs = WSF_MS_PER_TICK * sim::kNsPerMs;
    // Bounds the loop so that time which never advances ends in a message rather than a hang.
    for (unsigned guard = 0; guard < 5000000; guard++)
    {
        // Every ready task is dispatched before done() is checked, so done() sees their effects.
        while (wsfOsReadyToSleep() == FALSE)
        {
            wsfOsDispatcher();
        }
        if (done && done())
        {
            return true;
        }
        if (clock_.now() >= until)
        {
            return false;
        }
        sim::Time next = clock_.nextEventTime();
        bool_t running = FALSE;
        const wsfTimerTicks_t ticks = WsfTimerNextExpiration(&running);
        if (running != FALSE)
        {
            // Expiration is counted in ticks from tickBase_. Zero is treated as one tick so the
            // jump lands in the future.
            const sim::Time due = tickBase_ + (ticks != 0 ? ticks : 1u) * kTickNs;
            next = due < next ? due : next;
        }
        next = next < until ? next : until;
        if (next > clock_.now())
        {
            clock_.advanceTo(next);
        }
        else
        {
            // The next event is already due, so it runs without moving time.
            clock_.runNext();
        }
        // Only whole ticks reach the timers. After 2.5 ticks, the update is 2, tickBase_ moves 2
        // ticks, and the half tick carries into the next pass.
        const sim::Time elapsed = (clock_.now() - tickBase_) / kTickNs;
        if (elapsed != 0)
        {
            WsfTimerUpdate(static_cast<wsfTimerTicks_t>(elapsed));
            tickBase_ += elapsed * kTickNs;
        }
    }
    std::fputs("e2e: virtual time does not move\n", stderr);
    return false;
}

std::vector<uint16_t> H4LoopTransport::engineOpcodes() const
{
    std::vector<uint16_t> out;
    for (const Packet &p : toEngine_)
    {
        if (p.type == HCI_CMD_TYPE && p.bytes.size() >= 2)
        {
            out.push_back(testsupport::get16(p.bytes, 0));
        }
    }
    return out;
}

} // namespace e2e

// ---- The HCI layer's driver and device manager calls ----

extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    return e2e::current().write(type, len, pData);
}

extern "C" void HciDrvRadioBoot(bool_t bColdBoot)
{
    e2e::current().radioBoot(bColdBoot != FALSE);
}

extern "C" void HciDrvRadioShutdown(void)
{
    e2e::current().radioShutdown();
}

extern "C" void HciVsEM_SetBDAddress(void)
{
    e2e::current().bdAddrHook();
}

// The device manager is the real one; the link wraps its reset (ld --wrap)
// so that the tests see where in the reboot sequence it runs.
extern "C" void __real_DmDevReset(void);
// Recorded before the real reset runs, so calls() shows it after the shutdown and boot that
// precede it.
extern "C" void __wrap_DmDevReset(void)
{
    e2e::current().devReset();
    __real_DmDevReset();
}
