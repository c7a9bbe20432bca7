// The face of the virtual controller; its parts are in engine.hpp.
#include "sim/controller/controller.hpp"

#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

// The engine gets a back reference to this controller. The radio is attached at pos before the
// first reset.
Controller::Controller(radio::Air &air, const ControllerConfig &cfg, radio::Position pos)
    : engine_(std::make_unique<Engine>(*this, air, cfg))
{
    engine_->trx.attach(*this, pos);
    engine_->reset();
}

// Defaulted here, where Engine is a complete type, as std::unique_ptr<Engine> requires.
Controller::~Controller() = default;

const ControllerConfig &Controller::config() const
{
    return engine_->cfg;
}

Clock &Controller::clock()
{
    return engine_->clock;
}

void Controller::setPosition(radio::Position pos)
{
    engine_->trx.setPosition(pos);
}

void Controller::setHostSink(HostSink sink)
{
    engine_->host.setSink(std::move(sink));
}

void Controller::receiveFromHost(uint8_t h4Type, const uint8_t *data, std::size_t len)
{
    Engine &e = *engine_;
    // A dropped packet is neither logged nor dispatched; only droppedFromHost records it.
    if (e.dropFromHost > 0)
    {
        e.dropFromHost--;
        e.stats.droppedFromHost++;
        return;
    }
    e.host.logFromHost(h4Type, data, len);
    // Commands go to the dispatcher and ACL data to the connection set; any other type is logged
    // and ignored.
    if (h4Type == h4::kCommand)
        dispatchCommand(e, data, len);
    else if (h4Type == h4::kAcl)
        e.conns.fromHost(data, len);
    // Events and unknown indicators from a host carry nothing for us.
}

void Controller::setSnoop(BtsnoopWriter *snoop)
{
    engine_->host.setSnoop(snoop);
}

void Controller::addVendorCommand(uint16_t opcode, VendorHandler handler)
{
    engine_->vendor[opcode] = std::move(handler);
}

void Controller::sendCommandComplete(uint16_t opcode, std::span<const uint8_t> ret)
{
    // The span is copied into a vector for the host side.
    engine_->host.commandComplete(opcode, std::vector<uint8_t>(ret.begin(), ret.end()));
}

void Controller::sendCommandStatus(uint16_t opcode, uint8_t st)
{
    engine_->host.commandStatus(opcode, st);
}

void Controller::sendEvent(uint8_t code, std::span<const uint8_t> params)
{
    engine_->host.event(code, std::vector<uint8_t>(params.begin(), params.end()));
}

void Controller::setPublicAddress(const BdAddr &addr)
{
    engine_->publicAddr = addr;
}

BdAddr Controller::publicAddress() const
{
    return engine_->publicAddr;
}

void Controller::setTxPowerDbm(int8_t dbm)
{
    engine_->trx.setTxPowerDbm(dbm);
}

int8_t Controller::txPowerDbm() const
{
    return engine_->trx.txPowerDbm();
}

uint8_t Controller::startContinuousTx(uint8_t rfChannel)
{
    return engine_->test.startContinuousTx(rfChannel);
}

uint16_t Controller::endTest()
{
    return engine_->test.end();
}

bool Controller::inTestMode() const
{
    return engine_->test.active();
}

void Controller::hardReset()
{
    Engine &e = *engine_;
    // Pending host work, the unresponsive and silent states, the drop counters, refusals and slow
    // answers are all cleared before the engine's own reset.
    e.host.cancelPending();
    e.unresponsive = false;
    e.trx.setSilent(false);
    e.dropFromHost = 0;
    e.dropAclFromHost = 0;
    e.refusals.clear();
    e.slowAnswers.clear();
    e.reset();
}

void Controller::injectHardwareError(uint8_t code)
{
    engine_->host.event(evt::kHardwareError, {code});
}

void Controller::setUnresponsive(bool on)
{
    engine_->unresponsive = on;
}

void Controller::refuseCommand(uint16_t opcode, uint8_t status, unsigned count)
{
    // A count of 0 removes the rule; any other count replaces an earlier rule for the same opcode.
    if (count == 0)
    {
        engine_->refusals.erase(opcode);
        return;
    }
    engine_->refusals[opcode] = {status, count};
}

void Controller::slowCommand(uint16_t opcode, Time extra)
{
    // An extra delay of 0 removes the entry; any other value replaces it.
    if (extra == 0)
    {
        engine_->slowAnswers.erase(opcode);
        return;
    }
    engine_->slowAnswers[opcode] = extra;
}

void Controller::dropToHost(unsigned n)
{
    engine_->host.dropNext(n);
}

void Controller::dropFromHost(unsigned n)
{
    // Counts add up, so 2 and then 3 drop the next 5 packets.
    engine_->dropFromHost += n;
}

void Controller::dropAclToHost(unsigned n)
{
    engine_->host.dropNextAcl(n);
}

void Controller::dropAclFromHost(unsigned n)
{
    engine_->dropAclFromHost += n;
}

void Controller::setRadioSilent(bool on)
{
    engine_->trx.setSilent(on);
}

bool Controller::advertising() const
{
    return engine_->adv.enabled();
}

bool Controller::scanning() const
{
    return engine_->scan.enabled();
}

bool Controller::initiating() const
{
    return engine_->init.enabled();
}

std::vector<uint16_t> Controller::connectionHandles() const
{
    return engine_->conns.handles();
}

bool Controller::encrypted(uint16_t handle) const
{
    const Connection *c = engine_->conns.find(handle);
    // True only when both directions are encrypted; an unknown handle gives false.
    return c && c->txEnc && c->rxEnc;
}

const ControllerStats &Controller::stats() const
{
    return engine_->stats;
}

BdAddr Controller::randomAddress() const
{
    return engine_->addrs.randomAddress();
}

std::size_t Controller::whiteListSize() const
{
    return engine_->addrs.whiteListSize();
}

std::size_t Controller::resolvingListSize() const
{
    return engine_->addrs.resolvingListSize();
}

bool Controller::addressResolutionEnabled() const
{
    return engine_->addrs.resolutionEnabled();
}

unsigned Controller::aclOutstanding() const
{
    return engine_->conns.aclOutstanding();
}

uint32_t Controller::nodeId() const
{
    return engine_->trx.nodeId();
}

void Controller::airReceive(const radio::AirFrame &frame, int8_t rssiDbm)
{
    engine_->trx.receive(frame, rssiDbm);
}

Time Controller::nextAirActivity() const
{
    return engine_->trx.nextActivity();
}

} // namespace sim::controller
