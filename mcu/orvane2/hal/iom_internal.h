// Pieces shared by the IOM driver (iom.cpp) and its silicon-revision paths
// (iom_workaround.cpp). Not part of the library's public interface.
#pragma once

#include <stdint.h>

#include "mv_hal_iom.h"

namespace mv_iom
{

// Delay after each failed check of a bounded wait, in boot-ROM counts.
constexpr uint32_t kPollDelayCount = 12u;

constexpr uintptr_t reg(uint32_t module, uint32_t offset)
{
    return ORVANE2_IOM_BASE(module) + offset;
}

uint32_t chipRevision();
// IOM 4 on revision 0x20 takes the chip-select hand-over path.
bool usesChipSelectHandover(uint32_t module);

uint32_t fifoSize(uint32_t module);
uint32_t fifoFill(uint32_t module);
// Free space in whole words' worth of bytes.
uint32_t freeSpace(uint32_t module);
// Pushes ceil(bytes / 4) words after checking that they fit; false (after
// the assertion sink returned) when they do not.
bool pushWords(uint32_t module, const uint32_t *data, uint32_t bytes);
// Pops `bytes` bytes into `data`: whole words, then the remaining one to
// three bytes from one more FIFO word. False (after the assertion sink
// returned) when the FIFO does not hold them.
bool popBytes(uint32_t module, uint32_t *data, uint32_t bytes);

uint32_t commandWord(uint32_t length, uint32_t chipSelect, uint32_t options, bool read);
// Completion code from interrupt-status bits, by priority: operation error,
// bus error (arbitration), missing acknowledge.
uint32_t completionCode(uint32_t status);
// Polls command-complete within the IOM's poll budget.
bool pollCommandComplete(uint32_t module);
// Waits within the IOM's poll budget until no non-blocking transfer is in
// flight.
bool waitNotBusy(uint32_t module);

// Counts passes of a FIFO feed or drain loop that moved nothing; after the
// IOM's poll budget of such passes (each followed by the poll delay) the
// transfer has stalled.
class StallGuard
{
  public:
    explicit StallGuard(uint32_t module) : budget_(ui32StatusTimeout[module]) {}
    // False once the FIFO has not moved for the whole budget.
    bool pass(bool progressed);

  private:
    uint32_t budget_;
    uint32_t idle_ = 0;
};

// Revision 0x22 I2C clock words for IOM 1, 2, 3 and 5.
bool usesFixedI2cClock(uint32_t module, uint32_t interfaceMode);
uint32_t fixedI2cClockWord(uint32_t frequencyHz);

// Whether the chip-select hand-over of the transfer in flight gave up. The
// hand-over records it before it unmasks interrupts, since the completion
// interrupt of a short transfer may run at that very point; the completion
// (or the polled caller) takes it.
void setHandoverFailed(uint32_t module, bool failed);
bool takeHandoverFailed(uint32_t module);

} // namespace mv_iom
