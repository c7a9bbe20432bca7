// ITM stimulus port 0 is the console: bytes appear only once the trace
// blocks are switched on, unlocked and the port enabled.
#include <gtest/gtest.h>

#include "cmsis_cm4.h"
#include "sim/board.hpp"

// The steps build on one another on a single board. Stimulus port 0 only becomes ready once
// TRCENA, the unlock, ITMENA and its TER bit are all in place.
TEST(Itm, CapturesOnlyAfterEveryEnableStep)
{
    sim::Board board;
    auto emit = [](char c) { hw_write8(CM4_ITM_STIM(0), static_cast<uint8_t>(c)); };

    struct Step
    {
        const char *what;
        void (*apply)();
        bool ready;
    };
    const Step steps[] = {
        {"reset state", [] {}, false},
        {"TCR before trace is on", [] { hw_write32(CM4_ITM_TCR, CM4_ITM_TCR_ITMENA); }, false},
        {"TRCENA", [] { hw_set_bits32(CM4_DEMCR, CM4_DEMCR_TRCENA); }, false},
        {"TCR while locked", [] { hw_write32(CM4_ITM_TCR, CM4_ITM_TCR_ITMENA); }, false},
        {"wrong key", [] { hw_write32(CM4_ITM_LAR, 0x12345678); }, false},
        {"TER while locked", [] { hw_write32(CM4_ITM_TER, 1); }, false},
        {"unlock", [] { hw_write32(CM4_ITM_LAR, CM4_ITM_LAR_KEY); }, false},
        {"TCR", [] { hw_write32(CM4_ITM_TCR, CM4_ITM_TCR_ITMENA); }, false},
        {"TER port 1 only", [] { hw_write32(CM4_ITM_TER, 2); }, false},
        {"TER port 0", [] { hw_write32(CM4_ITM_TER, 1); }, true},
    };
    for (const Step &s : steps)
    {
        SCOPED_TRACE(s.what);
        s.apply();
        // Bit 0 of a stimulus port read is its ready flag, checked before the byte is sent.
        EXPECT_EQ(hw_read32(CM4_ITM_STIM(0)) & 1u, s.ready ? 1u : 0u);
        // The console is cleared so each step's expectation sees only the byte that step sent.
        board.console().clear();
        emit('x');
        EXPECT_EQ(board.console().text(), s.ready ? "x" : "");
    }
    EXPECT_EQ(hw_read32(CM4_ITM_LSR), 1u); // implemented, unlocked
}

TEST(Itm, WordAndHalfwordWritesCarryTheirBytesLowFirst)
{
    sim::Board board;
    hw_set_bits32(CM4_DEMCR, CM4_DEMCR_TRCENA);
    hw_write32(CM4_ITM_LAR, CM4_ITM_LAR_KEY);
    hw_write32(CM4_ITM_TCR, CM4_ITM_TCR_ITMENA);
    // Writing 3 enables ports 0 and 1, so the byte sent to port 1 is enabled yet still not console
    // output.
    hw_write32(CM4_ITM_TER, 3);
    hw_write32(CM4_ITM_STIM(0), 0x64636261); // "abcd"
    // A halfword write carries two bytes, low byte first, after the four from the word write.
    hw_write16(CM4_ITM_STIM(0), 0x6665);     // "ef"
    hw_write8(CM4_ITM_STIM(1), 'Z');         // other ports are not the console
    hw_write8(CM4_ITM_STIM(0), '\n');
    EXPECT_EQ(board.console().text(), "abcdef\n");
}
