// The controller's random numbers (LE Rand, keys, private addresses, access
// addresses, the advertising delay): xoshiro256** seeded through splitmix64,
// so a controller repeats its run for one seed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim::controller
{

class Random
{
  public:
    explicit Random(uint64_t seed)
    {
        for (auto &r : s_)
        {
            uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            r = z ^ (z >> 31);
        }
    }

    uint64_t next()
    {
        uint64_t result = rotl(s_[1] * 5, 7) * 9;
        uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // n random bytes, eight from each number, least significant first.
    void fill(uint8_t *out, std::size_t n)
    {
        for (std::size_t i = 0; i < n; i += 8)
        {
            uint64_t r = next();
            for (std::size_t j = 0; j < 8 && i + j < n; j++)
                out[i + j] = static_cast<uint8_t>(r >> (8 * j));
        }
    }

  private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::array<uint64_t, 4> s_{};
};

} // namespace sim::controller
