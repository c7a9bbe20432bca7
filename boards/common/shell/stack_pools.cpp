// The pool table most images use; see zeridur_stack.h.
#include "zeridur_stack.h"

namespace
{
constexpr wsfBufPoolDesc_t kDefaultPools[] = ZERIDUR_DEFAULT_POOLS;
static_assert(sizeof(kDefaultPools) / sizeof(kDefaultPools[0]) == ZERIDUR_DEFAULT_POOL_COUNT);
// Images without the pool check rely on this table fitting its memory.
static_assert(zeridur_pool_bytes(kDefaultPools) <= ZERIDUR_DEFAULT_POOL_MEMORY);
} // namespace

extern "C"
{
    wsfBufPoolDesc_t g_psPoolDescriptors[ZERIDUR_DEFAULT_POOL_COUNT] = ZERIDUR_DEFAULT_POOLS;
    alignas(8) uint32_t g_pui32BufMem[ZERIDUR_DEFAULT_POOL_MEMORY / 4u];
}
