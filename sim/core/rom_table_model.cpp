// Debug ROM table identification; see rom_table_model.hpp.
#include "sim/rom_table_model.hpp"

namespace sim
{

uint32_t RomTableModel::readWord(uint32_t offset)
{
    if (offset >= kPid0 && offset < kCid0)
    {
        return pid_[(offset - kPid0) / 4];
    }
    if (offset >= kCid0 && offset < kSize)
    {
        return cid_[(offset - kCid0) / 4];
    }
    return 0;
}

} // namespace sim
