// Bounded fuzz run without libFuzzer (see fuzz.cmake): every file of the seed
// corpus, then a fixed number of inputs derived from each by seeded random
// mutations (byte flips, inserts, deletes, splices). Deterministic: the same
// inputs every run.
//
// Usage: <target>_replay <corpus dir> [mutations per seed] [generator seed]
//                        [longest input]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace
{

using Input = std::vector<uint8_t>;

Input mutate(const Input &base, const std::vector<Input> &all, size_t maxLen, std::mt19937 &rng)
{
    Input in = base;
    const unsigned edits = 1 + rng() % 8;
    for (unsigned e = 0; e < edits; e++)
    {
        switch (rng() % 5)
        {
            case 0:
                if (!in.empty())
                {
                    in[rng() % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
                break;
            case 1:
                if (!in.empty())
                {
                    in[rng() % in.size()] = static_cast<uint8_t>(rng());
                }
                break;
            case 2:
                in.insert(in.begin() + static_cast<long>(in.empty() ? 0 : rng() % in.size()),
                          static_cast<uint8_t>(rng()));
                break;
            case 3:
                if (!in.empty())
                {
                    in.erase(in.begin() + static_cast<long>(rng() % in.size()));
                }
                break;
            default:
            {
                const Input &other = all[rng() % all.size()];
                if (!other.empty())
                {
                    const size_t from = rng() % other.size();
                    const size_t n = 1 + rng() % (other.size() - from);
                    in.insert(in.end(), other.begin() + static_cast<long>(from),
                              other.begin() + static_cast<long>(from + n));
                }
                break;
            }
        }
    }
    if (in.size() > maxLen)
    {
        in.resize(maxLen);
    }
    return in;
}

unsigned long argument(int argc, char **argv, int i, unsigned long fallback)
{
    return argc > i ? std::strtoul(argv[i], nullptr, 0) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr,
                     "usage: %s <corpus dir> [mutations per seed] [generator seed] "
                     "[longest input]\n",
                     argv[0]);
        return 2;
    }
    const auto mutations = static_cast<unsigned>(argument(argc, argv, 2, 500));
    const auto seed = static_cast<uint32_t>(argument(argc, argv, 3, 1));
    const auto maxLen = static_cast<size_t>(argument(argc, argv, 4, 4096));

    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(argv[1]))
    {
        if (entry.is_regular_file())
        {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Input> seeds;
    for (const auto &f : files)
    {
        std::ifstream s(f, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
    }
    if (seeds.empty())
    {
        std::fprintf(stderr, "no seed inputs in %s\n", argv[1]);
        return 2;
    }

    unsigned runs = 0;
    for (const Input &in : seeds)
    {
        LLVMFuzzerTestOneInput(in.data(), in.size());
        runs++;
    }
    std::mt19937 rng(seed);
    for (const Input &base : seeds)
    {
        for (unsigned i = 0; i < mutations; i++)
        {
            const Input in = mutate(base, seeds, maxLen, rng);
            LLVMFuzzerTestOneInput(in.data(), in.size());
            runs++;
        }
    }
    std::printf("%u inputs from %zu seeds, no fault\n", runs, seeds.size());
    return 0;
}
