// The controller's cryptographic commands; see security.hpp.
#include "security.hpp"

#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

namespace
{
// The published Bluetooth P-256 debug key pair.
constexpr crypto::Key256 kDebugPriv = {
    0x3f, 0x49, 0xf6, 0xd4, 0xa3, 0xc5, 0x5f, 0x38, 0x74, 0xc9, 0xb3, 0xe3, 0xd2, 0x10, 0x3f, 0x50,
    0x4a, 0xff, 0x60, 0x7b, 0xeb, 0x40, 0xb7, 0x99, 0x58, 0x99, 0xb8, 0xa6, 0xcd, 0x3c, 0x1a, 0xbd};
} // namespace

const crypto::P256KeyPair &Security::localKey()
{
    // The pair is made once and reused for every later P-256 and DH command.
    if (!p256_)
    {
        if (e_.cfg.debugP256Key)
            p256_ = crypto::p256FromPrivate(kDebugPriv);
        // The loop runs only if no debug key was configured or it was refused; each try draws from
        // the same generator as LE Rand, so the key follows the seed and moves later LE Rand
        // values.
        while (!p256_)
        {
            crypto::Key256 priv;
            e_.rng.fill(priv.data(), priv.size());
            p256_ = crypto::p256FromPrivate(priv);
        }
    }
    return *p256_;
}

void Security::leEncrypt(Command &cmd)
{
    crypto::Block key, pt;
    // The command carries the key in bytes 0–15 and the plaintext in bytes 16–31.
    std::copy(cmd.at(0), cmd.at(16), key.begin());
    std::copy(cmd.at(16), cmd.at(32), pt.begin());
    // HCI carries both least significant byte first.
    crypto::Block ct =
        crypto::reversed(crypto::aes128(crypto::reversed(key), crypto::reversed(pt)));
    Bytes b;
    b.u8(status::kSuccess).put(ct);
    cmd.complete(b.v);
}

void Security::leRand(Command &cmd)
{
    // Nine bytes: the status, then eight random bytes.
    std::vector<uint8_t> r(9, status::kSuccess);
    e_.rng.fill(r.data() + 1, 8);
    cmd.complete(r);
}

void Security::leReadLocalP256(Command &cmd)
{
    // The command is acknowledged at once; the key arrives in a later LE event delayed by
    // p256Delay.
    cmd.reply(status::kSuccess);
    const auto &k = localKey();
    Bytes b;
    b.u8(status::kSuccess).put(crypto::reversed(k.xMsb)).put(crypto::reversed(k.yMsb));
    e_.host.leEvent(evt::kLeReadLocalP256Complete, b.v, e_.cfg.p256Delay);
}

void Security::leGenerateDhKey(Command &cmd)
{
    cmd.reply(status::kSuccess);
    crypto::Key256 x, y;
    for (std::size_t i = 0; i < 32; i++)
    {
        // Each 32-byte coordinate comes least significant byte first and is turned most
        // significant first.
        x[31 - i] = cmd[i];
        y[31 - i] = cmd[32 + i];
    }
    auto dh = crypto::p256DhKey(localKey().privMsb, x, y);
    Bytes b;
    if (dh)
        b.u8(status::kSuccess).put(crypto::reversed(*dh));
    else
    {
        // If no DH key can be made, the event carries this status and 32 bytes of 0xFF.
        b.u8(status::kInvalidParams);
        for (int i = 0; i < 32; i++)
            b.u8(0xFF);
    }
    e_.host.leEvent(evt::kLeGenerateDhKeyComplete, b.v, e_.cfg.p256Delay);
}

} // namespace sim::controller
