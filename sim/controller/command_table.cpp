// The command table and the dispatcher; see commands.hpp.
#include <algorithm>
#include <cassert>
#include <optional>

#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

namespace
{
// The handler of a row: a member function of the engine part that owns
// the command.
template <typename Method> struct PartOf;
// This specialization extracts the owning class from a handler's member-pointer type. The primary
// template is only declared, so a handler with any other signature fails to compile.
template <typename Part> struct PartOf<void (Part::*)(Command &)>
{
    using type = Part;
};

// Each on<&Part::method> instantiation is a plain function matching CommandHandler, which lets the
// constexpr table hold it. It fetches the part from the engine with e.part and calls the method on
// it.
template <auto Method> void on(Engine &e, Command &cmd)
{
    (e.part<typename PartOf<decltype(Method)>::type>().*Method)(cmd);
}

// These short aliases keep the table's answer column aligned.
constexpr Reply kComplete = Reply::Complete;
constexpr Reply kStatus = Reply::Status;

// Sorted by opcode. Lengths, answers and mask positions as the Core
// specification gives them.
// clang-format off
constexpr CommandSpec kCommands[] = {
    // opcode                        answer   len  mask   feature         radio  handler
    {op::kDisconnect,               kStatus,    3,  0, 5, Need::Always,    false, on<&Connections::disconnect>},
    {op::kReadRemoteVersion,        kStatus,    2,  2, 7, Need::Always,    false, on<&Connections::readRemoteVersion>},
    {op::kSetEventMask,             kComplete,  8,  5, 6, Need::Always,    false, on<&HostPort::setEventMask>},
    {op::kReset,                    kComplete,  0,  5, 7, Need::Always,    false, on<&Engine::hciReset>},
    {op::kReadTxPowerLevel,         kComplete,  3, 10, 2, Need::Always,    false, on<&Connections::readTxPowerLevel>},
    {op::kSetEventMaskPage2,        kComplete,  8, 22, 2, Need::Always,    false, on<&HostPort::setEventMaskPage2>},
    {op::kReadAuthPayloadTimeout,   kComplete,  2, 32, 4, Need::Enc,       false, on<&Connections::readAuthPayloadTimeout>},
    {op::kWriteAuthPayloadTimeout,  kComplete,  4, 32, 5, Need::Enc,       false, on<&Connections::writeAuthPayloadTimeout>},
    {op::kReadLocalVersion,         kComplete,  0, 14, 3, Need::Always,    false, on<&LocalInfo::readLocalVersion>},
    {op::kReadLocalCommands,        kComplete,  0, -1, 0, Need::Always,    false, on<&LocalInfo::readLocalCommands>},
    {op::kReadLocalFeatures,        kComplete,  0, 14, 5, Need::Always,    false, on<&LocalInfo::readLocalFeatures>},
    {op::kReadBufferSize,           kComplete,  0, 14, 7, Need::Always,    false, on<&LocalInfo::readBufferSize>},
    {op::kReadBdAddr,               kComplete,  0, 15, 1, Need::Always,    false, on<&LocalInfo::readBdAddr>},
    {op::kReadRssi,                 kComplete,  2, 15, 5, Need::Always,    false, on<&Connections::readRssi>},
    {op::kLeSetEventMask,           kComplete,  8, 25, 0, Need::Always,    false, on<&HostPort::leSetEventMask>},
    {op::kLeReadBufferSize,         kComplete,  0, 25, 1, Need::Always,    false, on<&LocalInfo::leReadBufferSize>},
    {op::kLeReadLocalFeatures,      kComplete,  0, 25, 2, Need::Always,    false, on<&LocalInfo::leReadLocalFeatures>},
    {op::kLeSetRandomAddr,          kComplete,  6, 25, 4, Need::Always,    false, on<&Addresses::setRandomAddress>},
    {op::kLeSetAdvParams,           kComplete, 15, 25, 5, Need::Always,    false, on<&Advertiser::setParams>},
    {op::kLeReadAdvTxPower,         kComplete,  0, 25, 6, Need::Always,    false, on<&Advertiser::readTxPower>},
    {op::kLeSetAdvData,             kComplete, 32, 25, 7, Need::Always,    false, on<&Advertiser::setData>},
    {op::kLeSetScanRspData,         kComplete, 32, 26, 0, Need::Always,    false, on<&Advertiser::setScanResponseData>},
    {op::kLeSetAdvEnable,           kComplete,  1, 26, 1, Need::Always,    true,  on<&Advertiser::setEnable>},
    {op::kLeSetScanParams,          kComplete,  7, 26, 2, Need::Always,    false, on<&Scanner::setParams>},
    {op::kLeSetScanEnable,          kComplete,  2, 26, 3, Need::Always,    true,  on<&Scanner::setEnable>},
    {op::kLeCreateConn,             kStatus,   25, 26, 4, Need::Always,    true,  on<&Initiator::createConnection>},
    {op::kLeCreateConnCancel,       kComplete,  0, 26, 5, Need::Always,    false, on<&Initiator::cancelCreateConnection>},
    {op::kLeReadWhiteListSize,      kComplete,  0, 26, 6, Need::Always,    false, on<&Addresses::readWhiteListSize>},
    {op::kLeClearWhiteList,         kComplete,  0, 26, 7, Need::Always,    false, on<&Addresses::clearWhiteList>},
    {op::kLeAddWhiteList,           kComplete,  7, 27, 0, Need::Always,    false, on<&Addresses::addToWhiteList>},
    {op::kLeRemoveWhiteList,        kComplete,  7, 27, 1, Need::Always,    false, on<&Addresses::removeFromWhiteList>},
    {op::kLeConnUpdate,             kStatus,   14, 27, 2, Need::Always,    false, on<&Connections::update>},
    {op::kLeSetHostChannelClass,    kComplete,  5, 27, 3, Need::Always,    false, on<&Connections::setHostChannelClass>},
    {op::kLeReadChannelMap,         kComplete,  2, 27, 4, Need::Always,    false, on<&Connections::readChannelMap>},
    {op::kLeReadRemoteFeatures,     kStatus,    2, 27, 5, Need::Always,    false, on<&Connections::readRemoteFeatures>},
    {op::kLeEncrypt,                kComplete, 32, 27, 6, Need::Enc,       false, on<&Security::leEncrypt>},
    {op::kLeRand,                   kComplete,  0, 27, 7, Need::Enc,       false, on<&Security::leRand>},
    {op::kLeStartEncryption,        kStatus,   28, 28, 0, Need::Enc,       false, on<&Connections::startEncryption>},
    {op::kLeLtkReply,               kComplete, 18, 28, 1, Need::Enc,       false, on<&Connections::ltkReply>},
    {op::kLeLtkNegReply,            kComplete,  2, 28, 2, Need::Enc,       false, on<&Connections::ltkNegativeReply>},
    {op::kLeReadSupportedStates,    kComplete,  0, 28, 3, Need::Always,    false, on<&LocalInfo::leReadSupportedStates>},
    {op::kLeReceiverTest,           kComplete,  1, 28, 4, Need::Always,    true,  on<&TestMode::receiverTest>},
    {op::kLeTransmitterTest,        kComplete,  3, 28, 5, Need::Always,    true,  on<&TestMode::transmitterTest>},
    {op::kLeTestEnd,                kComplete,  0, 28, 6, Need::Always,    false, on<&TestMode::testEnd>},
    {op::kLeRemConnParamReply,      kComplete, 14, 33, 4, Need::ConnParam, false, on<&Connections::connParamReply>},
    {op::kLeRemConnParamNegReply,   kComplete,  3, 33, 5, Need::ConnParam, false, on<&Connections::connParamNegativeReply>},
    {op::kLeSetDataLength,          kComplete,  6, 33, 6, Need::DataLen,   false, on<&Connections::setDataLength>},
    {op::kLeReadDefaultDataLength,  kComplete,  0, 33, 7, Need::DataLen,   false, on<&Connections::readDefaultDataLength>},
    {op::kLeWriteDefaultDataLength, kComplete,  4, 34, 0, Need::DataLen,   false, on<&Connections::writeDefaultDataLength>},
    {op::kLeReadLocalP256,          kStatus,    0, 34, 1, Need::Sc,        false, on<&Security::leReadLocalP256>},
    {op::kLeGenerateDhKey,          kStatus,   64, 34, 2, Need::Sc,        false, on<&Security::leGenerateDhKey>},
    {op::kLeAddResolvingList,       kComplete, 39, 34, 3, Need::Privacy,   false, on<&Addresses::addToResolvingList>},
    {op::kLeRemoveResolvingList,    kComplete,  7, 34, 4, Need::Privacy,   false, on<&Addresses::removeFromResolvingList>},
    {op::kLeClearResolvingList,     kComplete,  0, 34, 5, Need::Privacy,   false, on<&Addresses::clearResolvingList>},
    {op::kLeReadResolvingListSize,  kComplete,  0, 34, 6, Need::Privacy,   false, on<&Addresses::readResolvingListSize>},
    {op::kLeReadPeerRpa,            kComplete,  7, 34, 7, Need::Privacy,   false, on<&Addresses::readPeerRpa>},
    {op::kLeReadLocalRpa,           kComplete,  7, 35, 0, Need::Privacy,   false, on<&Addresses::readLocalRpa>},
    {op::kLeSetAddrResEnable,       kComplete,  1, 35, 1, Need::Privacy,   false, on<&Addresses::setResolutionEnable>},
    {op::kLeSetRpaTimeout,          kComplete,  2, 35, 2, Need::Privacy,   false, on<&Addresses::setRpaTimeout>},
    {op::kLeReadMaxDataLength,      kComplete,  0, 35, 3, Need::DataLen,   false, on<&Connections::readMaxDataLength>},
    {op::kLeReadPhy,                kComplete,  2, 35, 4, Need::Always,    false, on<&Connections::readPhy>},
    {op::kLeSetDefaultPhy,          kComplete,  3, 35, 5, Need::Always,    false, on<&LocalInfo::leSetDefaultPhy>},
    {op::kLeSetPrivacyMode,         kComplete,  8, 39, 2, Need::Privacy,   false, on<&Addresses::setPrivacyMode>},
};
// clang-format on

constexpr bool sortedByOpcode()
{
    // Every adjacent pair must strictly increase. A duplicated opcode therefore fails the check as
    // well as a misplaced one, and this happens at compile time.
    for (std::size_t i = 1; i < std::size(kCommands); i++)
        if (kCommands[i - 1].opcode >= kCommands[i].opcode)
            return false;
    return true;
}
static_assert(sortedByOpcode(), "the command table is looked up by binary search");

// lower_bound returns the first row whose opcode is not less than the one asked for. The result is
// null when that lands past the end or on a different opcode, for example an opcode falling
// between two rows.
const CommandSpec *findCommand(uint16_t opcode)
{
    auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), opcode,
                               [](const CommandSpec &s, uint16_t o) { return s.opcode < o; });
    return it != std::end(kCommands) && it->opcode == opcode ? it : nullptr;
}

// Maps a row's Need to the configuration switch that offers it. The final return false is reached
// only for a value outside the listed enumerators.
bool featureOn(Need need, const ControllerConfig &cfg)
{
    switch (need)
    {
        case Need::Always:
            return true;
        case Need::Enc:
            return cfg.encryption;
        case Need::ConnParam:
            return cfg.connParamRequest;
        case Need::Privacy:
            return cfg.privacy;
        case Need::DataLen:
            return cfg.dataLength;
        case Need::Sc:
            return cfg.secureConnections;
    }
    return false;
}

// The checks run in order of precedence. A row with octet -1 is always supported. Next, an
// explicit mask in the configuration decides alone and ignores the feature switches. Otherwise the
// row's feature switch decides. For example, kLeRand at octet 27, bit 7 is supported under a mask
// only if (mask[27] >> 7) & 1.
bool supported(const CommandSpec &spec, const ControllerConfig &cfg)
{
    if (spec.octet < 0)
        return true;
    if (cfg.supportedCommands)
        return ((*cfg.supportedCommands)[static_cast<std::size_t>(spec.octet)] >> spec.bit) & 1;
    return featureOn(spec.need, cfg);
}
} // namespace

// The mask is built from the same rows and the same featureOn test that the dispatcher uses, so
// what is advertised and what is accepted agree. An explicit configured mask is returned
// unchanged. Rows with octet -1 set no bit. For example, kReset at octet 5, bit 7 sets m[5] |=
// 0x80.
std::array<uint8_t, 64> supportedCommands(const ControllerConfig &cfg)
{
    if (cfg.supportedCommands)
        return *cfg.supportedCommands;
    std::array<uint8_t, 64> m{};
    for (const auto &c : kCommands)
        if (c.octet >= 0 && featureOn(c.need, cfg))
            m[static_cast<std::size_t>(c.octet)] |= static_cast<uint8_t>(1u << c.bit);
    return m;
}

// Copies six parameter octets starting at offset i, in the order they arrived.
BdAddr Command::addr(std::size_t i) const
{
    BdAddr a;
    std::copy(p_ + i, p_ + i + 6, a.begin());
    return a;
}

// answers_ counts every answer so the dispatcher can assert there was exactly one. For a Complete
// row, the status alone becomes the return parameters.
void Command::reply(uint8_t status)
{
    answers_++;
    if (spec_.reply == Reply::Status)
        host_.commandStatus(spec_.opcode, status);
    else
        host_.commandComplete(spec_.opcode, {status});
}

// Valid only for rows answered with Command Complete. A Status row trips the assertion in builds
// that keep asserts.
void Command::complete(const std::vector<uint8_t> &ret)
{
    assert(spec_.reply == Reply::Complete);
    answers_++;
    host_.commandComplete(spec_.opcode, ret);
}

// Sends the status followed by the 12-bit handle that handle() masks from the first two parameter
// octets.
void Command::completeWithHandle(uint8_t status)
{
    Bytes b;
    b.u8(status).u16(handle());
    complete(b.v);
}

void dispatchCommand(Engine &e, const uint8_t *p, std::size_t len)
{
    // p[0..1] hold the opcode and p[2] the parameter length. The first test keeps p[2] from being
    // read from a packet shorter than three octets. For example, len 5 with p[2] = 4 needs 7
    // octets, so the packet is dropped without being counted.
    if (len < 3 || len < 3u + p[2])
        return; // not a whole command: nothing to answer
    // Commands are counted before the unresponsive check, so a command that gets no answer still
    // shows in the statistics.
    e.stats.commands++;
    if (e.unresponsive)
        return;
    uint16_t opcode = le16(p);
    std::size_t n = p[2];
    const uint8_t *params = p + 3;

    std::optional<uint8_t> refused;
    // Each matching command uses up one refusal, and the entry is erased when its count reaches
    // zero, so a count of 2 refuses the next two. The refusal is taken before the opcode is looked
    // up, so an opcode absent from the table also uses one up.
    if (auto r = e.refusals.find(opcode); r != e.refusals.end())
    {
        refused = r->second.status;
        if (--r->second.count == 0)
            e.refusals.erase(r);
    }

    // Vendor opcodes bypass the table. A refused one gets Command Complete with the refusal
    // status. A registered handler receives the parameters and answers by itself. Anything else
    // gets Unknown Command.
    if (op::ogf(opcode) == op::kVendorOgf)
    {
        if (refused)
            return e.host.commandComplete(opcode, {*refused});
        auto it = e.vendor.find(opcode);
        if (it != e.vendor.end())
            it->second(e.face, opcode, std::span<const uint8_t>(params, n));
        else
            e.host.commandComplete(opcode, {status::kUnknownCommand});
        return;
    }
    const CommandSpec *spec = findCommand(opcode);
    if (!spec)
    {
        // Nothing says how an unknown command would be answered: Command Complete.
        e.host.commandComplete(opcode, {status::kUnknownCommand});
        return;
    }
    // cmd points into the packet's parameters, so it is only usable during this call.
    Command cmd(e.host, *spec, params);
    // The checks run in a fixed order: refusal, support, length, radio. An unsupported command
    // with a wrong length therefore gets Unknown Command. LE Set Advertising Enable with two
    // parameter octets gets Invalid Parameters. With one octet while a test runs, it gets Command
    // Disallowed.
    if (refused)
        cmd.reply(*refused);
    else if (!supported(*spec, e.cfg))
        cmd.reply(status::kUnknownCommand);
    else if (n != spec->length)
        cmd.reply(status::kInvalidParams);
    else if (spec->usesRadio && e.test.active())
        cmd.reply(status::kCommandDisallowed); // nothing else may use the radio while a test runs
    else
        spec->handler(e, cmd);
    // Each branch above answers exactly once, so a handler must also answer exactly once, through
    // reply, complete or completeWithHandle.
    assert(cmd.answers() == 1);
}

} // namespace sim::controller
