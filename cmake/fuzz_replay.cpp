// Bounded fuzz run without libFuzzer (see fuzz.cmake): every file of the seed
// corpus, then a fixed number of inputs derived from each by seeded random
// mutations (byte flips, inserts, deletes, splices). Deterministic: the same
// inputs every run.
//
// Usage: <target>_replay <corpus dir> [<mutations per seed>] [<generator seed>]
//                        [<longest input>]
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// The fuzz target linked into this runner, called once per input; its return value is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace
{

using Input = std::vector<uint8_t>;

// Applies 1 to 8 edits to a copy of base, each one of five kinds: flip one bit, overwrite a byte,
// insert a random byte, delete a byte, or append a slice of a random corpus entry. Every choice is
// drawn from rng, so the output depends only on the seed and on how many draws came before.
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
                // The insert position is below the size, so a byte never lands after the last one;
                // an empty input takes it at position 0.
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
                // all is not empty here, because main stops on an empty corpus before any
                // mutation.
                const Input &other = all[rng() % all.size()];
                if (!other.empty())
                {
                    const size_t from = rng() % other.size();
                    // n runs from 1 to the bytes left after from: with a 10-byte entry and from 7,
                    // n is 1 to 3, so the slice stays inside other.
                    const size_t n = 1 + rng() % (other.size() - from);
                    in.insert(in.end(), other.begin() + static_cast<long>(from),
                              other.begin() + static_cast<long>(from + n));
                }
                break;
            }
        }
    }
    // The cut comes after all edits, so inserts and splices may grow the input past maxLen before
    // it is trimmed back.
    if (in.size() > maxLen)
    {
        in.resize(maxLen);
    }
    return in;
}

constexpr const char *kUsage =
    "usage: %s <corpus dir> [<mutations per seed>] [<generator seed>] [<longest input>]\n"
    "Runs every input of the seed corpus, then seeded random mutations of each\n"
    "(defaults: 500 mutations, seed 1, inputs of at most 4096 bytes).\n";

// The optional number argument `i` (decimal, or hexadecimal with 0x), at most
// `max`; names the argument and the value when it is bad.
bool numberArgument(int argc, char **argv, int i, const char *name, unsigned long max,
                    unsigned long &out)
{
    // An absent argument leaves out at its default.
    if (argc <= i)
    {
        return true;
    }
    errno = 0;
    char *end = nullptr;
    const unsigned long v = std::strtoul(argv[i], &end, 0);
    // Base 0 takes a 0x prefix (and a leading 0 as octal). The leading '-' test is needed because
    // strtoul accepts a minus sign and returns the negated value without an error. Trailing text
    // such as "12x" leaves end short of the terminator and is refused.
    if (end == argv[i] || *end != '\0' || errno != 0 || argv[i][0] == '-' || v > max)
    {
        std::fprintf(stderr, "%s: bad value for <%s>: %s (expected 0..%lu)\n", argv[0], name,
                     argv[i], max);
        return false;
    }
    out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // --help or -h anywhere wins over every other check.
    for (int i = 1; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::printf(kUsage, argv[0]);
            return 0;
        }
    }
    if (argc < 2)
    {
        std::fprintf(stderr, "%s: missing <corpus dir> (see --help)\n", argv[0]);
        return 2;
    }
    // Only the corpus directory and the three optional numbers are accepted.
    if (argc > 5)
    {
        std::fprintf(stderr, "%s: unexpected argument %s (see --help)\n", argv[0], argv[5]);
        return 2;
    }
    unsigned long mutations = 500;
    unsigned long seed = 1;
    unsigned long maxLen = 4096;
    // The limit for the longest input is 1 << 24, i.e. 16 MiB.
    if (!numberArgument(argc, argv, 2, "mutations per seed", 1000000, mutations) ||
        !numberArgument(argc, argv, 3, "generator seed", UINT32_MAX, seed) ||
        !numberArgument(argc, argv, 4, "longest input", 1u << 24, maxLen))
    {
        return 2;
    }

    std::error_code error;
    std::filesystem::directory_iterator corpus(argv[1], error);
    if (error)
    {
        std::fprintf(stderr, "%s: bad value for <corpus dir>: %s: %s\n", argv[0], argv[1],
                     error.message().c_str());
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto &entry : corpus)
    {
        if (entry.is_regular_file())
        {
            files.push_back(entry.path());
        }
    }
    // Sorting makes the seed order, and with it the rng sequence, independent of the order in
    // which the directory is listed.
    std::sort(files.begin(), files.end());
    std::vector<Input> seeds;
    for (const auto &f : files)
    {
        std::ifstream s(f, std::ios::binary);
        // Reads the whole file as raw bytes; an empty file gives an empty seed, which still runs.
        seeds.emplace_back(std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
    }
    if (seeds.empty())
    {
        std::fprintf(stderr, "no seed inputs in %s\n", argv[1]);
        return 2;
    }

    // Counts the seeds plus seeds times mutations: 3 seeds with 500 mutations each give 1503 runs.
    unsigned runs = 0;
    for (const Input &in : seeds)
    {
        LLVMFuzzerTestOneInput(in.data(), in.size());
        runs++;
    }
    // One generator serves all seeds, so the mutants of a seed depend on every seed sorted before
    // it, and adding a corpus file changes the later mutants.
    std::mt19937 rng(static_cast<uint32_t>(seed));
    for (const Input &base : seeds)
    {
        for (unsigned i = 0; i < mutations; i++)
        {
            const Input in = mutate(base, seeds, static_cast<size_t>(maxLen), rng);
            LLVMFuzzerTestOneInput(in.data(), in.size());
            runs++;
        }
    }
    // Printed only after every input has returned from the target.
    std::printf("%u inputs from %zu seeds, no fault\n", runs, seeds.size());
    return 0;
}
