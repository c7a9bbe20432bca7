// Orvane3 CRC engine model; see security_model.hpp.
#include "sim/orvane3/security_model.hpp"

#include <vector>

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
constexpr uint32_t off(uint32_t address)
{
    return address - O3_SECURITY_BASE;
}
constexpr uint32_t kReflectedPoly = 0xEDB88320u;
} // namespace

SecurityModel::~SecurityModel()
{
    // A pending completion captures this, so it is cancelled before destruction.
    board_.clock().cancel(done_);
}

void SecurityModel::reset()
{
    board_.clock().cancel(done_);
    done_ = 0;
    ctrl_ = source_ = length_ = result_ = 0;
    // starts_, lastSource_ and lastLength_ are not cleared, so they still count runs from before
    // the reset.
    stallNext_ = false;
    storageClear();
}

uint32_t SecurityModel::crc32(uint32_t seed, const uint8_t *data, std::size_t length)
{
    // Bitwise reflected CRC-32, least significant bit first; the seed is used as given and only
    // the result is inverted.
    uint32_t crc = seed;
    for (std::size_t i = 0; i < length; i++)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
        {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ kReflectedPoly : crc >> 1;
        }
    }
    return ~crc;
}

uint32_t SecurityModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(O3_SECURITY_CTRL):
            return ctrl_;
        case off(O3_SECURITY_SRCADDR):
            return source_;
        case off(O3_SECURITY_LEN):
            return length_;
        case off(O3_SECURITY_RESULT):
            return result_;
        default:
            return storageRead(offset);
    }
}

void SecurityModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    // While busy, every write is ignored, CTRL included, so a running operation cannot be changed.
    if (busy())
    {
        return;
    }
    switch (offset)
    {
        case off(O3_SECURITY_CTRL):
            // Only the function and enable bits are kept; a write that leaves the engine busy
            // starts a run at once.
            ctrl_ =
                merge(ctrl_, value, lanes) & (O3_SECURITY_CTRL_FUNC_MASK | O3_SECURITY_CTRL_ENABLE);
            if (busy())
            {
                start();
            }
            return;
        case off(O3_SECURITY_SRCADDR):
            source_ = merge(source_, value, lanes);
            return;
        case off(O3_SECURITY_LEN):
            length_ = merge(length_, value, lanes) & O3_SECURITY_LEN_MASK;
            return;
        case off(O3_SECURITY_RESULT):
            result_ = merge(result_, value, lanes);
            return;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
}

void SecurityModel::start()
{
    starts_++;
    // Source and length are recorded even for runs that stall or use an unsupported function.
    lastSource_ = source_;
    lastLength_ = length_;
    if (stallNext_)
    {
        stallNext_ = false;
        return; // stays busy
    }
    // The function field starts at bit 4 of CTRL.
    const uint32_t function = (ctrl_ & O3_SECURITY_CTRL_FUNC_MASK) >> 4;
    if (function != O3_SECURITY_FUNC_CRC32)
    {
        // Any function other than CRC32 finishes at once and leaves RESULT unchanged.
        ctrl_ &= ~O3_SECURITY_CTRL_ENABLE;
        return;
    }
    // The data are read byte by byte through the bus now, so later changes to the source do not
    // affect the result; a length of 0 gives the inverted seed.
    std::vector<uint8_t> bytes(length_);
    for (uint32_t i = 0; i < length_; i++)
    {
        bytes[i] = static_cast<uint8_t>(board_.bus().read(source_ + i, 1));
    }
    const uint32_t crc = crc32(result_, bytes.data(), bytes.size());
    const Time now = board_.clock().now();
    // Completion comes length_/4 CPU cycles after now, e.g. 10 bytes give 2 cycles; until then
    // RESULT keeps its old value and the engine stays busy.
    done_ = board_.clock().schedule(board_.cpu().timeAfterCycles(now, length_ / 4u),
                                    [this, crc]
                                    {
                                        done_ = 0;
                                        result_ = crc;
                                        ctrl_ &= ~O3_SECURITY_CTRL_ENABLE;
                                    });
}

} // namespace sim::orvane3
