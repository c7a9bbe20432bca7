// The controller's information commands; see local_info.hpp.
#include "local_info.hpp"

#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

uint64_t leFeatures(const ControllerConfig &cfg)
{
    if (cfg.leFeatures)
        return *cfg.leFeatures;
    uint64_t f = 0;
    if (cfg.encryption)
        f |= 1u << 0 | 1u << 4; // LE encryption, LE ping
    if (cfg.connParamRequest)
        f |= 1u << 1;
    f |= 1u << 2 | 1u << 3; // extended reject indication, peripheral-initiated features exchange
    if (cfg.dataLength)
        f |= 1u << 5;
    if (cfg.privacy)
        f |= 1u << 6;
    return f;
}

void LocalInfo::readLocalVersion(Command &cmd)
{
    const ControllerConfig &cfg = e_.cfg;
    Bytes b;
    b.u8(status::kSuccess)
        .u8(cfg.hciVersion)
        .u16(cfg.hciRevision)
        .u8(cfg.lmpVersion)
        .u16(cfg.manufacturer)
        .u16(cfg.lmpSubversion);
    cmd.complete(b.v);
}

void LocalInfo::readLocalCommands(Command &cmd)
{
    Bytes b;
    b.u8(status::kSuccess).put(supportedCommands(e_.cfg));
    cmd.complete(b.v);
}

void LocalInfo::readLocalFeatures(Command &cmd)
{
    // LE supported (controller); BR/EDR not supported unless the
    // configuration claims a dual-mode controller.
    const uint8_t byte4 = e_.cfg.bredrFeatures ? 0x40 : 0x60;
    cmd.complete({status::kSuccess, 0, 0, 0, 0, byte4, 0, 0, 0});
}

void LocalInfo::readBufferSize(Command &cmd)
{
    // LE only: the host uses LE Read Buffer Size.
    cmd.complete({status::kSuccess, 0, 0, 0, 0, 0, 0, 0});
}

void LocalInfo::readBdAddr(Command &cmd)
{
    Bytes b;
    b.u8(status::kSuccess).put(e_.publicAddr);
    cmd.complete(b.v);
}

void LocalInfo::leReadBufferSize(Command &cmd)
{
    Bytes b;
    b.u8(status::kSuccess).u16(e_.cfg.aclBufSize).u8(e_.cfg.numAclBufs);
    cmd.complete(b.v);
}

void LocalInfo::leReadLocalFeatures(Command &cmd)
{
    Bytes b;
    b.u8(status::kSuccess).u64(leFeatures(e_.cfg));
    cmd.complete(b.v);
}

void LocalInfo::leReadSupportedStates(Command &cmd)
{
    Bytes b;
    b.u8(status::kSuccess).u64(e_.cfg.supportedStates);
    cmd.complete(b.v);
}

// One PHY (1M) here: the host's preferences change nothing.
void LocalInfo::leSetDefaultPhy(Command &cmd)
{
    cmd.reply(status::kSuccess);
}

} // namespace sim::controller
