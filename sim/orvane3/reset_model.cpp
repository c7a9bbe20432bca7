// Orvane3 reset generator model; see reset_model.hpp.
#include "sim/orvane3/reset_model.hpp"

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
constexpr uint32_t off(uint32_t address)
{
    return address - O3_RSTGEN_BASE;
}
constexpr uint32_t kKeyMask = 0xFFu;
} // namespace

ResetModel::ResetModel(Board &board) : board_(board), line_(board, O3_IRQ_BROWNOUT)
{
    // Set before reset() and never cleared by it, so the cause record survives chip resets and
    // POWER_ON is recorded once, at construction.
    status_.value = O3_RSTGEN_STAT_POWER_ON;
    reset();
}

void ResetModel::reset()
{
    storageClear();
    config_ = 0;
    intEnable_ = 0;
    intStatus_ = 0;
    tpiuResets_ = 0;
    refused_ = 0;
    // With intEnable_ now zero, this drives the brownout line low if it was high.
    updateLine();
}

uint32_t ResetModel::StatusFace::read(uint32_t offset, unsigned size)
{
    // The status face is a separate bus view of a single word: offsets past it read zero, and the
    // subword helper returns the lanes asked for.
    return offset < 4 ? subwordExtract(value, offset, size) : 0u;
}

void ResetModel::StatusFace::write(uint32_t offset, uint32_t v, unsigned size)
{
    // Only a write of zero clears the record of what reset the chip.
    if (offset < 4 && subwordMerge(value, offset, v, size) == 0u)
    {
        value = 0;
    }
}

void ResetModel::watchdogReset()
{
    systemReset(O3_RSTGEN_STAT_WATCHDOG);
}

void ResetModel::raiseBrownout()
{
    intStatus_ |= O3_RSTGEN_INT_BROWNOUT;
    updateLine();
}

void ResetModel::systemReset(uint32_t cause)
{
    // Causes accumulate by OR until firmware writes zero to the status word; the board then
    // carries out the reset.
    status_.value |= cause;
    board_.requestReset();
}

void ResetModel::updateLine()
{
    // High only while an enabled interrupt is pending; IrqLine passes the level to the CPU only
    // when it changes.
    line_.set((intStatus_ & intEnable_) != 0);
}

uint32_t ResetModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(O3_RSTGEN_CFG):
            return config_;
        case off(O3_RSTGEN_POI):
        case off(O3_RSTGEN_SWPOR):
            // The key registers act only on writes and always read back as zero.
            return 0;
        case off(O3_RSTGEN_INTEN):
            return intEnable_;
        case off(O3_RSTGEN_INTSTAT):
            return intStatus_;
        default:
            return storageRead(offset);
    }
}

void ResetModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(O3_RSTGEN_CFG):
            config_ = merge(config_, value, lanes);
            return;
        case off(O3_RSTGEN_POI):
        case off(O3_RSTGEN_SWPOR):
        {
            const bool poi = offset == off(O3_RSTGEN_POI);
            const uint32_t key = poi ? O3_RSTGEN_POI_KEY : O3_RSTGEN_SWPOR_KEY;
            // The whole low byte must be written and must equal the key, e.g. a halfword write to
            // lanes 0xFF00 is refused even if it carries the key. Each refusal is counted in
            // refused_.
            if ((lanes & kKeyMask) != kKeyMask || (value & kKeyMask) != key)
            {
                ++refused_;
                return;
            }
            systemReset(poi ? O3_RSTGEN_STAT_SWPOI : O3_RSTGEN_STAT_SWPOR);
            return;
        }
        case off(O3_RSTGEN_TPIU_RST):
            // Only bit 0 of the low lane counts as a trace-port reset request.
            if ((value & lanes & 1u) != 0)
            {
                ++tpiuResets_;
            }
            return;
        case off(O3_RSTGEN_INTEN):
            intEnable_ = merge(intEnable_, value, lanes);
            updateLine();
            return;
        case off(O3_RSTGEN_INTSTAT):
            return; // read-only
        case off(O3_RSTGEN_INTCLR):
            // INTCLR and INTSET act on written one bits only, e.g. writing 0x1 to INTCLR clears
            // bit 0 and leaves the rest; the line follows at once.
            intStatus_ &= ~(value & lanes);
            updateLine();
            return;
        case off(O3_RSTGEN_INTSET):
            intStatus_ |= value & lanes;
            updateLine();
            return;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
}

} // namespace sim::orvane3
