// The controller's parts together; see engine.hpp.
#include "engine.hpp"

#include "commands.hpp"

namespace sim::controller
{

// Members are built in declaration order. The clock, configuration and generator therefore exist
// before the parts that are given *this.
Engine::Engine(Controller &faceOf, radio::Air &air, const ControllerConfig &config)
    : face(faceOf), clock(air.clock()), cfg(config), publicAddr(config.bdAddr), rng(config.seed),
      host(*this), trx(*this, air), addrs(*this), info(*this), security(*this), adv(*this),
      scan(*this), init(*this), conns(*this), test(*this)
{
}

void Engine::reset()
{
    // The roles stop first, then any test, then the connections. The radio is reset only after all
    // its users are stopped.
    adv.reset();
    scan.reset();
    init.reset();
    if (test.active())
        test.end();
    conns.reset();
    trx.reset();
    host.resetMasks();
    addrs.reset();
    // The transmit power returns to the configured value after the radio reset.
    trx.setTxPowerDbm(cfg.txPowerDbm);
}

void Engine::hciReset(Command &cmd)
{
    reset();
    cmd.reply(status::kSuccess);
}

void Engine::resumeScanning()
{
    // Scanning resumes only when no owner holds the radio.
    if (trx.holder() != Owner::None)
        return;
    // An enabled initiator takes the receiver ahead of the scanner.
    if (init.enabled())
    {
        init.resume();
        return;
    }
    scan.resume();
}

} // namespace sim::controller
