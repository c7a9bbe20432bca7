// Core services: handle bookkeeping and the interrupt-safe triple read. The
// interrupt master is the one all chip libraries share (mcu/common/hal).

#include <cstring>

#include "hw/hw_reg.h"
#include "mv_hal_core.h"
#include "mv_hal_status.h"

namespace
{
constexpr uint32_t kPrefixCheckMask = MV_HAL_HANDLE_MAGIC_MASK | MV_HAL_HANDLE_INIT_BIT;
} // namespace

extern "C"
{

    bool mv_hal_handle_valid(const void *handle, uint32_t magic)
    {
        if (handle == nullptr)
        {
            return false;
        }
        const auto *prefix = static_cast<const mv_hal_handle_prefix_t *>(handle);
        return (prefix->u32 & kPrefixCheckMask) ==
               (MV_HAL_HANDLE_INIT_BIT | (magic & MV_HAL_HANDLE_MAGIC_MASK));
    }

    uint32_t mv_hal_handle_open(uint32_t module, void **ppHandle, void *state, size_t stateSize,
                                uint32_t magic)
    {
        if (module != 0u)
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        if (ppHandle == nullptr || state == nullptr || stateSize < sizeof(mv_hal_handle_prefix_t))
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        auto *prefix = static_cast<mv_hal_handle_prefix_t *>(state);
        if ((prefix->u32 & MV_HAL_HANDLE_INIT_BIT) != 0u)
        {
            return MV_HAL_STATUS_INVALID_OPERATION;
        }
        const uint32_t kept = prefix->u32 & ~kPrefixCheckMask;
        std::memset(state, 0, stateSize);
        prefix->u32 = kept | MV_HAL_HANDLE_INIT_BIT | (magic & MV_HAL_HANDLE_MAGIC_MASK);
        *ppHandle = state;
        return MV_HAL_STATUS_SUCCESS;
    }

    void mv_hal_handle_close(void *handle)
    {
        if (handle != nullptr)
        {
            static_cast<mv_hal_handle_prefix_t *>(handle)->u32 &= ~kPrefixCheckMask;
        }
    }

    void mv_hal_triple_read(uint32_t address, uint32_t values[3])
    {
        // Back to back with nothing in between, so the three readings span as
        // little counter time as the bus allows.
        const uint32_t saved = mv_hal_interrupt_master_disable();
        const uint32_t first = hw_read32(address);
        const uint32_t second = hw_read32(address);
        const uint32_t third = hw_read32(address);
        mv_hal_interrupt_master_set(saved);
        values[0] = first;
        values[1] = second;
        values[2] = third;
    }

} // extern "C"
