// Value types of the phone's scenario interface; see types.hpp.
#include "sim/peers/phone/types.hpp"

#include <cctype>
#include <cstdio>

#include "sim/controller/crypto.hpp"

namespace sim::peers::phone
{

namespace
{
// Returns the value of one hex digit in either case, or -1 for any other character. The cast
// through unsigned char keeps std::tolower defined for negative char values.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    return -1;
}

// The base UUID 00000000-0000-1000-8000-00805F9B34FB, least significant
// byte first.
constexpr std::array<uint8_t, 16> kBase = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                           0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// ah(irk, prand) with the key least significant byte first.
uint32_t hashOf(const Key128 &irk, uint32_t prand)
{
    // ah takes its key most significant byte first, so the stored IRK is reversed into msb before
    // hashing.
    controller::crypto::Block msb;
    for (int i = 0; i < 16; i++)
    {
        msb[i] = irk[15 - i];
    }
    return controller::crypto::ah(msb, prand);
}
} // namespace

// ---- Address ----

std::optional<Address> Address::parse(const std::string &text, Type type)
{
    // Accepts exactly six two-digit hex pairs joined by colons, with the first pair as the most
    // significant byte: "11:22:33:44:55:66" gives bytes[5] = 0x11 and bytes[0] = 0x66. A missing
    // colon, a short string or any trailing text gives nullopt.
    Address a;
    a.type = type;
    std::size_t pos = 0;
    for (int i = 5; i >= 0; i--)
    {
        if (pos + 2 > text.size())
        {
            return std::nullopt;
        }
        const int hi = hexDigit(text[pos]), lo = hexDigit(text[pos + 1]);
        if (hi < 0 || lo < 0)
        {
            return std::nullopt;
        }
        a.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
        pos += 2;
        if (i > 0)
        {
            if (pos >= text.size() || text[pos] != ':')
            {
                return std::nullopt;
            }
            pos++;
        }
    }
    if (pos != text.size())
    {
        return std::nullopt;
    }
    return a;
}

Address Address::publicAddress(const std::string &text)
{
    return parse(text, Type::Public).value_or(Address{});
}

Address Address::randomAddress(const std::string &text)
{
    // On a parse failure the result is still marked random, with all six bytes zero.
    return parse(text, Type::Random).value_or(Address{Type::Random, {}});
}

std::string Address::toString() const
{
    char b[40];
    // Prints the most significant byte first, the order parse reads, followed by the address type.
    std::snprintf(b, sizeof b, "%02X:%02X:%02X:%02X:%02X:%02X (%s)", bytes[5], bytes[4], bytes[3],
                  bytes[2], bytes[1], bytes[0], isRandom() ? "random" : "public");
    return b;
}

Address makeResolvablePrivateAddress(const Key128 &irk, uint32_t prand)
{
    // Keeps the low 22 bits of prand and sets the top two bits to 0b01, which marks the address
    // resolvable: 0xFFFFFFFF becomes 0x7FFFFF, and 0 becomes 0x400000.
    prand = (prand & 0x3FFFFFu) | 0x400000u;
    const uint32_t hash = hashOf(irk, prand);
    Address a;
    a.type = Address::Type::Random;
    // Stored least significant byte first: the three low bytes hold the hash and the three high
    // bytes hold prand, so bytes[5] carries the two marker bits.
    a.bytes = {static_cast<uint8_t>(hash),       static_cast<uint8_t>(hash >> 8),
               static_cast<uint8_t>(hash >> 16), static_cast<uint8_t>(prand),
               static_cast<uint8_t>(prand >> 8), static_cast<uint8_t>(prand >> 16)};
    return a;
}

bool resolvesWith(const Key128 &irk, const Address &rpa)
{
    if (!rpa.isResolvablePrivate())
    {
        return false;
    }
    // Reassembles prand and hash from the byte positions makeResolvablePrivateAddress writes, then
    // recomputes the hash with this IRK and compares the two.
    const uint32_t prand = rpa.bytes[3] | (rpa.bytes[4] << 8) | (rpa.bytes[5] << 16);
    const uint32_t hash = rpa.bytes[0] | (rpa.bytes[1] << 8) | (rpa.bytes[2] << 16);
    return hashOf(irk, prand) == hash;
}

// ---- Uuid ----

Uuid Uuid::of16(uint16_t value)
{
    // The full 128-bit form is kept too: the base UUID with the 16-bit value in bytes 12 and 13,
    // low byte first, so le128 works for both sizes.
    Uuid u;
    u.size_ = 16;
    u.v16_ = value;
    u.le_ = kBase;
    u.le_[12] = static_cast<uint8_t>(value);
    u.le_[13] = static_cast<uint8_t>(value >> 8);
    return u;
}

Uuid Uuid::fromLe(const std::array<uint8_t, 16> &le)
{
    Uuid u;
    u.le_ = le;
    u.size_ = 128;
    // If every byte except 12 and 13 matches the base, the 16-bit form is returned, so a 128-bit
    // text of a base UUID prints like the short one.
    bool base = true;
    for (int i = 0; i < 16; i++)
    {
        if (i != 12 && i != 13 && le[i] != kBase[i])
        {
            base = false;
        }
    }
    if (base)
    {
        return of16(static_cast<uint16_t>(le[12] | (le[13] << 8)));
    }
    return u;
}

Uuid Uuid::parse(const std::string &text)
{
    // Dashes are dropped wherever they stand, so their placement is never checked. Every remaining
    // character must then be a hex digit, and only 4 or 32 digits are accepted; any other input,
    // including an empty string, returns a default Uuid.
    std::string digits;
    for (char c : text)
    {
        if (c != '-')
        {
            digits += c;
        }
    }
    for (char c : digits)
    {
        if (hexDigit(c) < 0)
        {
            return {};
        }
    }
    if (digits.size() == 4)
    {
        return of16(static_cast<uint16_t>(std::stoul(digits, nullptr, 16)));
    }
    if (digits.size() != 32)
    {
        return {};
    }
    std::array<uint8_t, 16> le;
    // The text is most significant byte first, so digit pair i lands at le[15 - i]: the first two
    // digits fill le[15].
    for (int i = 0; i < 16; i++)
    {
        le[15 - i] =
            static_cast<uint8_t>(hexDigit(digits[2 * i]) * 16 + hexDigit(digits[2 * i + 1]));
    }
    return fromLe(le);
}

std::array<uint8_t, 16> Uuid::le128() const
{
    return le_;
}

std::string Uuid::toString() const
{
    // size_ selects the form: 0 prints "(none)", 16 prints 0x and four hex digits, and 128 prints
    // the dashed form from the top byte down.
    if (size_ == 0)
    {
        return "(none)";
    }
    char b[48];
    if (size_ == 16)
    {
        std::snprintf(b, sizeof b, "0x%04X", v16_);
        return b;
    }
    const auto &l = le_;
    std::snprintf(b, sizeof b,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", l[15],
                  l[14], l[13], l[12], l[11], l[10], l[9], l[8], l[7], l[6], l[5], l[4], l[3], l[2],
                  l[1], l[0]);
    return b;
}

// ---- Results ----

std::string toString(const PairingResult &r)
{
    char b[96];
    switch (r.status)
    {
        case PairingResult::Status::Success:
            std::snprintf(b, sizeof b, "paired (%s, %s, key size %u%s)",
                          r.secureConnections ? "LE Secure Connections" : "legacy",
                          r.authenticated ? "authenticated" : "unauthenticated", r.keySize,
                          r.bonded ? ", bonded" : "");
            break;
        case PairingResult::Status::Failed:
            std::snprintf(b, sizeof b, "failed, reason 0x%02X (%s)", r.reason,
                          r.reasonFromPeer ? "from the peer" : "sent");
            break;
        case PairingResult::Status::Timeout:
            std::snprintf(b, sizeof b, "timed out");
            break;
        case PairingResult::Status::LinkLost:
            std::snprintf(b, sizeof b, "link lost, reason 0x%02X", r.hciReason);
            break;
    }
    return b;
}

} // namespace sim::peers::phone
