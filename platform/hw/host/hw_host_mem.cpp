// Host answer of hw_mem_writable: the process's memory mappings and their
// permissions, read from /proc/self/maps. The firmware's constants are in
// read-only mappings (.rodata, and .data.rel.ro after relocation), its
// variables in writable ones, as flash and RAM are on the board.
//
// The mappings are read once and again only when an address falls outside
// every mapping known (memory mapped since), so a check costs a lookup.
#include "hw/hw_mem.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

struct Mapping
{
    uintptr_t start, end;
    bool writable;
};

std::vector<Mapping> &mappings()
{
    static std::vector<Mapping> m;
    return m;
}

void readMappings()
{
    std::vector<Mapping> &m = mappings();
    m.clear();
    std::FILE *f = std::fopen("/proc/self/maps", "r");
    if (f == nullptr)
    {
        return;
    }
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    char line[512];
    while (std::fgets(line, sizeof(line), f) != nullptr)
    {
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) == 3)
        {
            m.push_back({start, end, perms[1] == 'w'});
        }
    }
    std::fclose(f);
    std::sort(m.begin(), m.end(),
              [](const Mapping &a, const Mapping &b) { return a.start < b.start; });
}

// The mapping that holds a, or null.
const Mapping *find(uintptr_t a)
{
    const std::vector<Mapping> &m = mappings();
    auto it = std::upper_bound(m.begin(), m.end(), a,
                               [](uintptr_t v, const Mapping &x) { return v < x.start; });
    if (it == m.begin())
    {
        return nullptr;
    }
    --it;
    return a < it->end ? &*it : nullptr;
}

} // namespace

extern "C" bool hw_mem_writable(const void *p, size_t len)
{
    if (p == nullptr)
    {
        return false;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(p);
    const uintptr_t last = first + (len == 0 ? 0 : len - 1);
    if (last < first)
    {
        return false;
    }
    for (uintptr_t a = first;;)
    {
        const Mapping *m = find(a);
        if (m == nullptr)
        {
            readMappings();
            m = find(a);
        }
        if (m == nullptr || !m->writable)
        {
            return false;
        }
        if (last < m->end)
        {
            return true;
        }
        a = m->end; // the range goes on in the next mapping
    }
}
