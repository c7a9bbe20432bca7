// BLE core interface: open and close, power, configuration, one transfer at
// a time through the interface FIFO, HCI packets both ways, the interface
// interrupts, vendor register accesses and the transmit power.
//
// A transfer masks the interface interrupts for its whole length and gives
// back the enables it found on every way out, so the driver's interrupt
// never sees a half-done transfer and never loses an interrupt to one. The
// FIFO is streamed with the processor's interrupts masked. Every wait is a
// bounded poll; the read-data wait is bounded like the write fill.

#include <cstring>

#include "ble_internal.hpp"
#include "byte_stream.h"
#include "hal_internal.hpp"
#include "mv_hal_ble.h"
#include "mv_hal_pwrctrl.h"

namespace
{

// The single driver state that transfers, power control and boot share; stateOf accepts only this
// object's address as a handle.
mv_hal_ble_state_t g_sBLEState;

// Interrupt bits the transfer masks while it runs, in the order it clears them.
constexpr uint32_t kTransferMaskedBits[] = {O3_BLEIF_INT_BLECIRQ, O3_BLEIF_INT_BLECSSTAT,
                                            O3_BLEIF_INT_CMDCMP, O3_BLEIF_INT_THR};

// Polls of the feature-enable register while waiting for the request, acknowledge and available
// bits together.
constexpr uint32_t kFeaturePolls = 100000u;
// Polls of the power state after the power-on command.
constexpr uint32_t kPowerUpPolls = 1000000u;
constexpr uint32_t kFeatureBits =
    O3_MCUCTRL_FEATURE_BLE_REQ | O3_MCUCTRL_FEATURE_BLE_ACK | O3_MCUCTRL_FEATURE_BLE_AVAIL;
// The powered state shifted by 8 to line up with the field that O3_BLEIF_BSTATUS_PWRST_MASK
// selects, the field it is compared against.
constexpr uint32_t kPowered = O3_BLEIF_PWRST_POWERED << 8;
// Delay counts for mv_hal_flash_delay; the pairs given imply 16 counts per microsecond, e.g. 1600
// for 100 us.
constexpr uint32_t kPowerUpSettle = 80000u;      // 5 ms
constexpr uint32_t kPowerDownSettle = 1600u;     // 100 us
constexpr uint32_t kWriteAfterWriteRom = 48000u; // 3 ms
constexpr uint32_t kWakeSettle = 80u;            // 5 us
// Steps of the patched-code busy wait in prepareWrite, each followed by a mv_hal::kDelay10us
// delay.
constexpr uint32_t kBusySteps = 301u;
// Rounds of the ready wait in prepareWrite; round 299 is the last one tried.
constexpr uint32_t kReadyRounds = 300u;
// One poll budget for a whole FIFO fill or drain, not one per word; each poll waits
// mv_hal::kDelay1us.
constexpr uint32_t kFillPolls = 500000u;
// Polls for command complete after the data has moved.
constexpr uint32_t kCommandCompletePolls = 10000u;
// Largest offset length the switch in commandWord places.
constexpr uint32_t kMaxOffsetBytes = 3u;
// Largest length taken; commandWord masks the length into the TSIZE field, so anything larger
// would be cut.
constexpr uint32_t kMaxTransferLength = 0xFFFu;
constexpr uint32_t kPowerDomain = MV_HAL_PWRCTRL_PERIPH_BLEL;

// True while the core holds its IRQ line up, which means it has a packet to send: reads need it,
// and a write that is still waiting gives up when it rises.
bool bleIrqHigh()
{
    return (hw_read32(O3_BLEIF_BSTATUS) & O3_BLEIF_BSTATUS_BLEIRQ) != 0u;
}

// Changes only the wake field of PWRCMD, under the lock, leaving its other bits.
void setWakeOverride(uint32_t value)
{
    mv_hal::modifyLocked(O3_BLEIF_PWRCMD, O3_BLEIF_PWRCMD_WAKE_MASK,
                         hw_field_put(value, O3_BLEIF_PWRCMD_WAKE_MASK));
}

// Test-and-set of bBusy inside a critical section, so two callers cannot both claim the bus;
// whoever gets true must clear bBusy, as blocking_transfer and abandon do.
bool claimBus(mv_hal_ble_state_t &s)
{
    mv_hal::CriticalSection cs;
    if (s.bBusy)
    {
        return false;
    }
    s.bBusy = true;
    return true;
}

// Packs a transfer into the CMD word and hands the leading offset bytes back for OFFSETHI. The
// last offset byte goes to OFFSETLO and the earlier ones to OFFSETHI: {0x12, 0x34, 0x56} gives
// OFFSETLO 0x56 and OFFSETHI 0x1234, {0xAB, 0xCD} gives 0xCD and 0xAB, and length 0 leaves both
// zero.
uint32_t commandWord(const mv_hal_ble_transfer_t &t, uint32_t *pOffsetHi)
{
    const uint8_t *o = t.pui8Offset;
    uint32_t last = 0u;
    uint32_t hi = 0u;
    switch (t.ui8OffsetLen)
    {
        case 1:
            last = o[0];
            break;
        case 2:
            last = o[1];
            hi = o[0];
            break;
        case 3:
            last = o[2];
            // The first two bytes are read big-endian, so the earlier byte is the high one.
            hi = ByteReader(o, 2).be16();
            break;
        default:
            break;
    }
    *pOffsetHi = hi;
    // TSIZE is masked after shifting, so a length wider than the field would lose its top bits;
    // blocking_transfer refuses such lengths first.
    return (t.ui8Command & O3_BLEIF_CMD_CMD_MASK) |
           (uint32_t{t.ui8OffsetLen} << O3_BLEIF_CMD_OFFSETCNT_SHIFT) |
           (t.bContinue ? O3_BLEIF_CMD_CONT : 0u) |
           ((uint32_t{t.ui16Length} << O3_BLEIF_CMD_TSIZE_SHIFT) & O3_BLEIF_CMD_TSIZE_MASK) |
           (last << O3_BLEIF_CMD_OFFSETLO_SHIFT);
}

// Write step 3: waits for the core to take data and claims the bus.
bool prepareWrite(mv_hal_ble_state_t &s)
{
    // After one of our own writes, ROM code gets the kWriteAfterWriteRom pause; the flag is
    // cleared either way, so the pause comes once per pair of writes.
    if (s.bLastPacketWasTX)
    {
        // The ROM code needs a pause between two packets from us.
        if (!s.bPatchComplete)
        {
            mv_hal_flash_delay(kWriteAfterWriteRom);
        }
        s.bLastPacketWasTX = false;
    }

    if (s.bPatchComplete)
    {
        // Patched code reports busy while it digests the previous packet.
        for (uint32_t step = 0; step < kBusySteps; step++)
        {
            // A continued packet skips the status check once and consumes the flag, so with
            // patched code the ready loop below never finds it set.
            if (s.bContinuePacket)
            {
                s.bContinuePacket = false;
            }
            else if ((hw_read32(O3_BLEIF_BSTATUS) & O3_BLEIF_BSTATUS_SPISTATUS) == 0u)
            {
                // The core is no longer busy. Running out of steps does not fail the write; it
                // goes on to the wake request.
                break;
            }
            mv_hal_flash_delay(mv_hal::kDelay10us);
        }
    }

    // Wake request, a short settle, then the hold override, which stays set on success until
    // blocking_transfer releases it after the write completes.
    mv_hal::setLocked(O3_BLEIF_WAKE, O3_BLEIF_WAKE_REQ);
    mv_hal_flash_delay(kWakeSettle);
    setWakeOverride(O3_BLEIF_WAKE_HOLD);

    // Every round counts towards the bound, those that find the bus claimed
    // too, so that nothing can keep the writer here for good.
    for (uint32_t round = 0;; round++)
    {
        bool ready;
        if (s.bContinuePacket)
        {
            s.bContinuePacket = false;
            ready = true;
        }
        else if (s.bPatchComplete)
        {
            // Patched code signals readiness through BLECSSTAT, which blocking_transfer cleared
            // just before calling here, so only a new one counts.
            ready = (hw_read32(O3_BLEIF_INTSTAT) & O3_BLEIF_INT_BLECSSTAT) != 0u;
        }
        else
        {
            // ROM code signals readiness with SPISTATUS set.
            ready = (hw_read32(O3_BLEIF_BSTATUS) & O3_BLEIF_BSTATUS_SPISTATUS) != 0u;
        }
        // The wake request is dropped once the bus is ours; the hold override is left in place for
        // the transfer.
        if (ready && claimBus(s))
        {
            mv_hal::clearLocked(O3_BLEIF_WAKE, O3_BLEIF_WAKE_REQ);
            return true;
        }
        // The core wanting to send has priority over our write.
        if (round + 1u >= kReadyRounds || (!ready && bleIrqHigh()))
        {
            setWakeOverride(O3_BLEIF_WAKE_RELEASE);
            mv_hal::clearLocked(O3_BLEIF_WAKE, O3_BLEIF_WAKE_REQ);
            return false;
        }
        mv_hal_flash_delay(mv_hal::kDelay10us);
    }
}

// Step 7: pushes the data; stops early at the bound or a completed command.
void fillFifo(const mv_hal_ble_transfer_t &t)
{
    // Whole words: 10 bytes go as 3 words, so the caller's buffer must be readable up to the next
    // word boundary.
    const uint32_t words = (uint32_t{t.ui16Length} + 3u) / 4u;
    uint32_t polls = 0;
    for (uint32_t w = 0; w < words; w++)
    {
        // Waits for room for a full word, 4 bytes, in the write FIFO.
        while (hw_field_get(hw_read32(O3_BLEIF_FIFOPTR), O3_BLEIF_FIFOPTR_WRFREE_MASK) < 4u)
        {
            // Stopping here is silent: the caller's command-complete wait then decides whether the
            // transfer failed.
            if (polls >= kFillPolls || (hw_read32(O3_BLEIF_INTSTAT) & O3_BLEIF_INT_CMDCMP) != 0u)
            {
                return;
            }
            mv_hal_flash_delay(mv_hal::kDelay1us);
            polls++;
        }
        hw_write32(O3_BLEIF_FIFOPUSH, t.pui32Data[w]);
    }
}

// Step 8: takes the data as the FIFO fills; false when it stops coming.
bool drainFifo(mv_hal_ble_state_t &s, const mv_hal_ble_transfer_t &t)
{
    uint32_t polls = 0;
    while (s.ui32TransferCount < t.ui16Length)
    {
        uint32_t waiting;
        while ((waiting =
                    hw_field_get(hw_read32(O3_BLEIF_FIFOPTR), O3_BLEIF_FIFOPTR_RDCOUNT_MASK)) < 4u)
        {
            if (polls >= kFillPolls)
            {
                return false;
            }
            mv_hal_flash_delay(mv_hal::kDelay1us);
            polls++;
        }
        const uint32_t remaining = t.ui16Length - s.ui32TransferCount;
        // Takes whatever finishes the transfer, otherwise only whole words. Length 10 with 8
        // waiting takes 8 (two words); the next round has 2 remaining and takes 2, popping one
        // word into the third slot.
        const uint32_t take = waiting >= remaining ? remaining : (waiting & ~3u);
        uint32_t *dst = t.pui32Data + s.ui32TransferCount / 4u;
        // Always whole words, so the caller's buffer must be sized up to the next word boundary.
        for (uint32_t w = 0; w < (take + 3u) / 4u; w++)
        {
            dst[w] = hw_read32(O3_BLEIF_FIFOPOP);
            hw_write32(O3_BLEIF_FIFOPOP, 0u);
        }
        s.ui32TransferCount += take;
    }
    return true;
}

// Ends a transfer that did not complete: enables back, bus free, nothing of
// it kept for the next one.
uint32_t abandon(mv_hal_ble_state_t &s, uint32_t savedInten)
{
    s.sSavedTransfer = mv_hal_ble_transfer_t{};
    s.ui32TransferCount = 0;
    // savedInten is what blocking_transfer read before masking, so the driver's enables come back
    // as they were.
    hw_write32(O3_BLEIF_INTEN, savedInten);
    s.bBusy = false;
    return MV_HAL_BLE_HCI_PACKET_INCOMPLETE;
}

// Vendor register access: the command packet, then its Command Complete.
// Only a whole Command Complete of this very command counts as the answer:
// a packet of the core's own that was waiting ahead of it, or an answer cut
// short, carries no register value.
bool registerAccess(void *pHandle, const uint32_t *packet, uint32_t length, uint32_t polls,
                    uint32_t *pValue)
{
    constexpr uint32_t kValueEnd = 11u; // indicator, event header, packets, opcode, status, value
    const auto *sent = reinterpret_cast<const uint8_t *>(packet);
    const uint32_t savedInten = hw_read32(O3_BLEIF_INTEN);
    // Every interface interrupt is off for the whole exchange. The nested transfers then save and
    // restore zero, so only the last write below gives the driver's enables back.
    hw_write32(O3_BLEIF_INTEN, 0u);
    // A failed write is not reported; the wait and the checks below decide the result.
    if (mv_hal::ble::stateOf(pHandle) != nullptr)
    {
        (void)mv_hal_ble_blocking_hci_write(pHandle, 0u, const_cast<uint32_t *>(packet), length);
    }
    mv_hal::setLocked(O3_BLEIF_WAKE, O3_BLEIF_WAKE_REQ);

    bool answered = false;
    // Waits, within the caller's poll count, for the core's IRQ line to show that an answer is
    // ready.
    if (mv_hal::ble::waitForRequestLine(polls))
    {
        // First the 2-byte length, then that many bytes, refused when longer than the answer
        // buffer.
        uint32_t lengthWord = 0;
        mv_hal_ble_transfer_t t{};
        t.pui32Data = &lengthWord;
        t.ui16Length = 2;
        t.ui8Command = MV_HAL_BLE_READ;
        const uint32_t lengthStatus = mv_hal_ble_blocking_transfer(pHandle, &t);
        const uint32_t answerLength =
            ByteReader(reinterpret_cast<const uint8_t *>(&lengthWord), 2).u16();
        uint32_t answer[MV_HAL_BLE_MAX_HCI_PACKET / 4u] = {};
        if (lengthStatus == MV_HAL_STATUS_SUCCESS && answerLength <= MV_HAL_BLE_MAX_HCI_PACKET)
        {
            t.pui32Data = answer;
            t.ui16Length = static_cast<uint16_t>(answerLength);
            const auto *bytes = reinterpret_cast<const uint8_t *>(answer);
            // Byte 0 must be the event indicator 0x04, byte 1 the event code 0x0E, and bytes 4 and
            // 5 the opcode as sent at bytes 1 and 2. When a value is wanted the answer must reach
            // byte 10, since the value is bytes 7 to 10.
            answered = mv_hal_ble_blocking_transfer(pHandle, &t) == MV_HAL_STATUS_SUCCESS &&
                       answerLength >= (pValue != nullptr ? kValueEnd : 6u) && bytes[0] == 0x04u &&
                       bytes[1] == 0x0Eu && bytes[4] == sent[1] && bytes[5] == sent[2];
            if (answered && pValue != nullptr)
            {
                *pValue = ByteReader(bytes + 7, 4).u32();
            }
        }
        hw_write32(O3_BLEIF_INTCLR, savedInten);
    }
    // Answered or not, the core's interrupts must come back: without them
    // the driver would hear nothing until the next boot.
    hw_write32(O3_BLEIF_INTEN, savedInten);
    return answered;
}

} // namespace

namespace mv_hal::ble
{

mv_hal_ble_state_t *stateOf(void *pHandle)
{
    // Only the address of g_sBLEState with a valid magic passes; any other pointer, null included,
    // gives nullptr.
    return pHandle == &g_sBLEState && mv_hal_handle_valid(pHandle, MV_HAL_BLE_MAGIC) ? &g_sBLEState
                                                                                     : nullptr;
}

bool waitForRequestLine(uint32_t polls)
{
    // True once BSTATUS shows BLEIRQ set within the given number of polls.
    return mv_hal_flash_delay_status_check(polls, O3_BLEIF_BSTATUS, O3_BLEIF_BSTATUS_BLEIRQ,
                                           O3_BLEIF_BSTATUS_BLEIRQ, true) == MV_HAL_STATUS_SUCCESS;
}

bool registerRead(void *pHandle, uint32_t address, uint32_t *pValue, uint32_t polls)
{
    // Exactly two words: 1 indicator byte, 2 opcode bytes, 1 length byte and 4 address bytes.
    uint32_t packet[2];
    ByteWriter w(reinterpret_cast<uint8_t *>(packet), sizeof(packet));
    w.u8(0x01u);   // command indicator
    w.u16(0xFD02u); // opcode
    w.u8(4u);
    w.u32(address);
    return registerAccess(pHandle, packet, static_cast<uint32_t>(w.len()), polls, pValue);
}

bool registerWrite(void *pHandle, uint32_t address, uint32_t value)
{
    // Twelve bytes: indicator, opcode, parameter length 8, address and value. No value is read
    // from the answer.
    uint32_t packet[3];
    ByteWriter w(reinterpret_cast<uint8_t *>(packet), sizeof(packet));
    w.u8(0x01u);
    w.u16(0xFD03u); // opcode
    w.u8(8u);
    w.u32(address);
    w.u32(value);
    return registerAccess(pHandle, packet, static_cast<uint32_t>(w.len()), kRegisterWritePolls,
                          nullptr);
}

} // namespace mv_hal::ble

extern "C"
{

    void mv_hal_ble_reset_state(void)
    {
        // Zeroes every field, bPatchComplete and bUseDefaultPatches included, and resets the patch
        // module's state as well.
        g_sBLEState = mv_hal_ble_state_t{};
        mv_hal_ble_patches_reset_state();
    }

    uint32_t mv_hal_ble_initialize(uint32_t ui32Module, void **ppHandle)
    {
        // Opens the single state under MV_HAL_BLE_MAGIC; the status is whatever mv_hal_handle_open
        // returns.
        return mv_hal_handle_open(ui32Module, ppHandle, &g_sBLEState, sizeof(g_sBLEState),
                                  MV_HAL_BLE_MAGIC);
    }

    uint32_t mv_hal_ble_deinitialize(void *pHandle)
    {
        mv_hal_ble_state_t *s = mv_hal::ble::stateOf(pHandle);
        if (s == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        // The fields are cleared after closing; bUseDefaultPatches keeps its value, and power is
        // not touched.
        s->sSavedTransfer = mv_hal_ble_transfer_t{};
        mv_hal_handle_close(s);
        s->ui32Module = 0;
        s->ui32TransferCount = 0;
        s->bPatchComplete = false;
        s->bContinuePacket = false;
        s->bLastPacketWasTX = false;
        s->bBusy = false;
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ble_power_control(void *pHandle, uint32_t ui32PowerState)
    {
        // On these revisions CLKGEN_MISC is written on every call, even one with a bad handle.
        const uint32_t revision = mv_hal::chipRevision();
        if (revision >= mv_hal::ble::kRev12)
        {
            hw_write32(O3_CLKGEN_MISC, O3_CLKGEN_MISC_REV12_VALUE);
        }
        if (mv_hal::ble::stateOf(pHandle) == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }

        if (ui32PowerState == MV_HAL_BLE_POWER_ACTIVE)
        {
            // Already powered: nothing is redone and no setting is checked.
            if ((hw_read32(O3_PWRCTRL_DEVPWRSTATUS) & O3_PWRCTRL_DEVPWRSTATUS_BLE) != 0u)
            {
                return MV_HAL_STATUS_SUCCESS;
            }
            mv_hal::setLocked(O3_MCUCTRL_FEATURE_ENABLE, O3_MCUCTRL_FEATURE_BLE_REQ);
            // The request, acknowledge and available bits must all be set.
            if (mv_hal_flash_delay_status_check(kFeaturePolls, O3_MCUCTRL_FEATURE_ENABLE,
                                                kFeatureBits, kFeatureBits,
                                                true) != MV_HAL_STATUS_SUCCESS)
            {
                return MV_HAL_BLE_FEATURE_DISABLED;
            }
            if (mv_hal_pwrctrl_periph_enable(kPowerDomain) != MV_HAL_STATUS_SUCCESS)
            {
                return MV_HAL_BLE_REGULATOR_FAILED;
            }
            hw_write32(O3_BLEIF_CLKCFG, O3_BLEIF_CLKCFG_CLK32KEN);
            // Keeps only the WAKE bits in O3_BLEIF_WAKE_KEPT_MASK and adds the power-up bit.
            hw_write32(O3_BLEIF_WAKE, (hw_read32(O3_BLEIF_WAKE) & O3_BLEIF_WAKE_KEPT_MASK) |
                                          O3_BLEIF_WAKE_POWERUP);
            // From kRev12 on, a single enable bit is set; older parts get the whole supply value
            // written.
            if (revision >= mv_hal::ble::kRev12)
            {
                mv_hal::setLocked(O3_MCUCTRL_BLE_SUPPLY, O3_MCUCTRL_BLE_SUPPLY_REV12_EN);
            }
            else
            {
                hw_write32(O3_MCUCTRL_BLE_SUPPLY, O3_MCUCTRL_BLE_SUPPLY_REV11_VALUE);
            }
            // Settles for kPowerUpSettle before the power-on command, then waits for the power
            // state to read powered.
            mv_hal_flash_delay(kPowerUpSettle);
            mv_hal::setLocked(O3_BLEIF_PWRCMD, O3_BLEIF_PWRCMD_ON);
            if (mv_hal_flash_delay_status_check(kPowerUpPolls, O3_BLEIF_BSTATUS,
                                                O3_BLEIF_BSTATUS_PWRST_MASK, kPowered,
                                                true) != MV_HAL_STATUS_SUCCESS)
            {
                return MV_HAL_BLE_POWERUP_INCOMPLETE;
            }
            return MV_HAL_STATUS_SUCCESS;
        }

        if (ui32PowerState == MV_HAL_BLE_POWER_OFF)
        {
            // Power-off takes the power-up steps in reverse: clocks, wake bits, supply, power
            // command, then the domain.
            hw_write32(O3_BLEIF_CLKCFG, 0u);
            // Clears every WAKE bit outside O3_BLEIF_WAKE_KEPT_MASK.
            mv_hal::modifyLocked(O3_BLEIF_WAKE, ~O3_BLEIF_WAKE_KEPT_MASK, 0u);
            mv_hal::clearLocked(O3_MCUCTRL_BLE_SUPPLY, revision >= mv_hal::ble::kRev12
                                                           ? O3_MCUCTRL_BLE_SUPPLY_REV12_EN
                                                           : O3_MCUCTRL_BLE_SUPPLY_REV11_EN);
            mv_hal::clearLocked(O3_BLEIF_PWRCMD, O3_BLEIF_PWRCMD_ON);
            if (mv_hal_pwrctrl_periph_disable(kPowerDomain) != MV_HAL_STATUS_SUCCESS)
            {
                return MV_HAL_BLE_SHUTDOWN_FAILED;
            }
            mv_hal_flash_delay(kPowerDownSettle);
            return MV_HAL_STATUS_SUCCESS;
        }

        // Any state other than active and off is refused.
        return MV_HAL_STATUS_INVALID_OPERATION;
    }

    uint32_t mv_hal_ble_config(void *pHandle, const mv_hal_ble_config_t *psConfig)
    {
        mv_hal_ble_state_t *s = mv_hal::ble::stateOf(pHandle);
        if (s == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        if (psConfig == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        hw_write32(O3_BLEIF_BLECFG, 3u);
        mv_hal::clearLocked(O3_BLEIF_BLECFG, 1u << 17);
        mv_hal::clearLocked(O3_BLEIF_BLECFG, 1u << 16);
        mv_hal::setLocked(O3_BLEIF_BLECFG, 1u << 21);
        {
            // Each threshold field is a read-modify-write of FIFOTHR, done in its own critical
            // section.
            mv_hal::CriticalSection cs;
            hw_write_field32(O3_BLEIF_FIFOTHR, O3_BLEIF_FIFOTHR_WR_MASK,
                             psConfig->ui32WriteThreshold);
        }
        {
            mv_hal::CriticalSection cs;
            hw_write_field32(O3_BLEIF_FIFOTHR, O3_BLEIF_FIFOTHR_RD_MASK,
                             psConfig->ui32ReadThreshold);
        }
        mv_hal::setLocked(O3_BLEIF_FIFOCTRL, O3_BLEIF_FIFOCTRL_EN);
        // Overwrites the CLKCFG that power control set. The SPI clock select comes from
        // ui32SpiClkCfg shifted by 8 and masked, the IO clock is always on, and the 32 kHz clock
        // is on only when ui32BleClockConfig is 2.
        hw_write32(O3_BLEIF_CLKCFG,
                   ((psConfig->ui32SpiClkCfg << 8) & O3_BLEIF_CLKCFG_FSEL_MASK) |
                       O3_BLEIF_CLKCFG_IOCLKEN |
                       (psConfig->ui32BleClockConfig == 2u ? O3_BLEIF_CLKCFG_CLK32KEN : 0u));

        // Only revision kRev12 exactly edits the NVDS patch data in place, unlike power control,
        // which tests from kRev12 on; the values are cut to 8 or 16 bits.
        if (mv_hal::chipRevision() == mv_hal::ble::kRev12)
        {
            auto *nvds = reinterpret_cast<uint8_t *>(mv_ble_nvds_patch.pui32Data);
            nvds[MV_HAL_BLE_NVDS_CLOCK_CONFIG_OFFSET] =
                static_cast<uint8_t>(psConfig->ui32BleClockConfig);
            ByteWriter(nvds + MV_HAL_BLE_NVDS_CLOCK_DRIFT_OFFSET, 2)
                .u16(static_cast<uint16_t>(psConfig->ui32ClockDrift));
            ByteWriter(nvds + MV_HAL_BLE_NVDS_SLEEP_CLOCK_DRIFT_OFFSET, 2)
                .u16(static_cast<uint16_t>(psConfig->ui32SleepClockDrift));
            nvds[MV_HAL_BLE_NVDS_SLEEP_ENABLE_OFFSET] = psConfig->bSleepEnabled ? 1u : 0u;
            nvds[MV_HAL_BLE_NVDS_AGC_ENABLE_OFFSET] = psConfig->bAgcEnabled ? 1u : 0u;
            // Recomputed over ui32Length bytes after the edits, so the stored CRC matches the
            // edited data.
            mv_ble_nvds_patch.ui32CRC = mv_hal_ble_crc16(nvds, mv_ble_nvds_patch.ui32Length);
        }
        // mv_hal_ble_boot reads this flag to choose between sending the default patches and only
        // checking the clock.
        s->bUseDefaultPatches = psConfig->bUseDefaultPatches;
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ble_blocking_transfer(void *pHandle, mv_hal_ble_transfer_t *psTransfer)
    {
        mv_hal_ble_state_t *sp = mv_hal::ble::stateOf(pHandle);
        if (sp == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        if (psTransfer == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        mv_hal_ble_state_t &s = *sp;
        // Works on a copy, so the caller's struct is never changed; reads still fill its data
        // buffer.
        const mv_hal_ble_transfer_t t = *psTransfer;
        // Zero length succeeds without touching the interface.
        if (t.ui16Length == 0u)
        {
            return MV_HAL_STATUS_SUCCESS;
        }
        // Beyond what the command word can carry the core would move other
        // bytes than we do.
        if (t.ui8OffsetLen > kMaxOffsetBytes || t.ui16Length > kMaxTransferLength ||
            t.pui32Data == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }

        const uint32_t savedInten = hw_read32(O3_BLEIF_INTEN);
        // Clears the bits one at a time under the lock; savedInten keeps what was enabled for
        // every return below.
        for (const uint32_t bit : kTransferMaskedBits)
        {
            mv_hal::clearLocked(O3_BLEIF_INTEN, bit);
        }
        // Stale command-complete or chip-select status would satisfy the waits in prepareWrite and
        // further below too early, so both are cleared first.
        hw_write32(O3_BLEIF_INTCLR, O3_BLEIF_INT_CMDCMP);
        hw_write32(O3_BLEIF_INTCLR, O3_BLEIF_INT_BLECSSTAT);

        const bool write = t.ui8Command == MV_HAL_BLE_WRITE;
        if (write)
        {
            if (!prepareWrite(s))
            {
                hw_write32(O3_BLEIF_INTEN, savedInten);
                return MV_HAL_BLE_STATUS_SPI_NOT_READY;
            }
        }
        else
        {
            // A read needs the core's IRQ line up; reads skip prepareWrite and only claim the bus.
            if (!bleIrqHigh())
            {
                hw_write32(O3_BLEIF_INTEN, savedInten);
                return MV_HAL_BLE_STATUS_IRQ_LOW;
            }
            if (!claimBus(s))
            {
                hw_write32(O3_BLEIF_INTEN, savedInten);
                return MV_HAL_BLE_STATUS_BUS_BUSY;
            }
        }

        // Sets bContinuePacket and never clears it here; prepareWrite consumes it on the next
        // write.
        if (t.bContinue)
        {
            s.bContinuePacket = true;
        }
        // Kept while the transfer runs and cleared on every ending.
        s.sSavedTransfer = t;
        s.ui32TransferCount = 0;

        bool moved = true;
        {
            mv_hal::CriticalSection cs;
            // OFFSETHI goes in before the CMD write that starts the transfer; for a write, the
            // command is written a second time with the write bit added.
            uint32_t offsetHi = 0;
            const uint32_t command = commandWord(t, &offsetHi);
            hw_write32(O3_BLEIF_OFFSETHI, offsetHi);
            hw_write32(O3_BLEIF_CMD, command);
            if (write)
            {
                hw_write32(O3_BLEIF_CMD, command | O3_BLEIF_CMD_WRITE);
                fillFifo(t);
            }
            else
            {
                moved = drainFifo(s, t);
            }
        }
        // A drain that stops early is abandoned at once; a short fill is caught only by the
        // command-complete wait.
        if (!moved)
        {
            return abandon(s, savedInten);
        }

        if (mv_hal_flash_delay_status_check(kCommandCompletePolls, O3_BLEIF_INTSTAT,
                                            O3_BLEIF_INT_CMDCMP, O3_BLEIF_INT_CMDCMP,
                                            true) != MV_HAL_STATUS_SUCCESS)
        {
            return abandon(s, savedInten);
        }

        // Clears command complete and threshold, so the driver's interrupt does not see this
        // transfer's status once the enables return.
        hw_write32(O3_BLEIF_INTCLR, O3_BLEIF_INT_CMDCMP);
        hw_write32(O3_BLEIF_INTCLR, O3_BLEIF_INT_THR);
        s.sSavedTransfer = mv_hal_ble_transfer_t{};
        s.ui32TransferCount = 0;
        // Only a completed write releases the wake hold and marks the last packet as ours. A read
        // clears that mark only with patched code, so for ROM code the pause after our write still
        // applies after a read in between.
        if (write)
        {
            setWakeOverride(O3_BLEIF_WAKE_RELEASE);
            s.bLastPacketWasTX = true;
        }
        else if (s.bPatchComplete)
        {
            s.bLastPacketWasTX = false;
        }
        hw_write32(O3_BLEIF_INTEN, savedInten);
        s.bBusy = false;
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ble_blocking_hci_write(void *pHandle, uint8_t ui8Type, uint32_t *pui32Data,
                                           uint32_t ui32Length)
    {
        if (mv_hal::ble::stateOf(pHandle) == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        mv_hal_ble_transfer_t t{};
        t.pui32Data = pui32Data;
        // A nonzero type goes as a one-byte offset ahead of the data. Type 0 sends the buffer
        // alone, which then carries its own indicator byte, as the register and boot packets do.
        t.pui8Offset[0] = ui8Type;
        t.ui8OffsetLen = ui8Type != 0u ? 1u : 0u;
        // Cut to 16 bits; blocking_transfer then refuses anything above kMaxTransferLength.
        t.ui16Length = static_cast<uint16_t>(ui32Length);
        t.ui8Command = MV_HAL_BLE_WRITE;
        return mv_hal_ble_blocking_transfer(pHandle, &t);
    }

    uint32_t mv_hal_ble_blocking_hci_read(void *pHandle, uint32_t *pui32Data,
                                          uint32_t *pui32BytesRead)
    {
        if (mv_hal::ble::stateOf(pHandle) == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        // IRQ low means nothing is waiting: success with 0 bytes and no transfer made.
        if (!bleIrqHigh())
        {
            if (pui32BytesRead != nullptr)
            {
                *pui32BytesRead = 0;
            }
            return MV_HAL_STATUS_SUCCESS;
        }

        uint32_t lengthWord = 0;
        mv_hal_ble_transfer_t t{};
        t.pui32Data = &lengthWord;
        t.ui16Length = 2;
        t.ui8Command = MV_HAL_BLE_READ;
        uint32_t status = mv_hal_ble_blocking_transfer(pHandle, &t);
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }
        // Only the 2 bytes read count; the word was zeroed first.
        const uint32_t length = lengthWord & 0xFFFFu;
        if (length > MV_HAL_BLE_MAX_HCI_PACKET)
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        // The second read writes whole words, so the caller's buffer must hold
        // MV_HAL_BLE_MAX_HCI_PACKET rounded up to a word: a 7-byte packet fills 8 bytes.
        t.pui32Data = pui32Data;
        t.ui16Length = static_cast<uint16_t>(length);
        status = mv_hal_ble_blocking_transfer(pHandle, &t);
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }
        if (pui32BytesRead != nullptr)
        {
            *pui32BytesRead = length;
        }
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ble_int_enable(void *pHandle, uint32_t ui32InterruptMask)
    {
        if (mv_hal::ble::stateOf(pHandle) == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        // Adds to the enabled set; nothing already enabled is turned off.
        mv_hal::setLocked(O3_BLEIF_INTEN, ui32InterruptMask);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ble_int_status(void *pHandle, bool bEnabledOnly)
    {
        (void)pHandle;
        // No handle check here: the status is read whatever handle is passed.
        const uint32_t status = hw_read32(O3_BLEIF_INTSTAT);
        return bEnabledOnly ? status & hw_read32(O3_BLEIF_INTEN) : status;
    }

    uint32_t mv_hal_ble_int_clear(void *pHandle, uint32_t ui32InterruptMask)
    {
        if (mv_hal::ble::stateOf(pHandle) == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        // Writes the mask to INTCLR as given, including bits that are not enabled.
        hw_write32(O3_BLEIF_INTCLR, ui32InterruptMask);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ble_tx_power_set(void *pHandle, uint32_t ui32TxPower)
    {
        // A closed core answers nothing: no point waiting for it six times.
        if (mv_hal::ble::stateOf(pHandle) == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        constexpr uint32_t kClockGate = 0x43000004u;
        constexpr uint32_t kRadioPower = 0x52400018u;
        // The revision picks which core address holds the power word.
        const uint32_t powerWord =
            mv_hal::chipRevision() == mv_hal::ble::kRev21 ? 0x20006838u : 0x20006038u;

        // A value is written back only when its read was answered.
        uint32_t saved = 0;
        uint32_t power = 0;
        // Order: save the clock gate, open it fully, read the power word, write the radio power
        // register, patch the power word, restore the gate.
        const bool haveSaved = mv_hal::ble::registerRead(pHandle, kClockGate, &saved);
        (void)mv_hal::ble::registerWrite(pHandle, kClockGate, 0xFFFFFFFFu);
        const bool havePower = mv_hal::ble::registerRead(pHandle, powerWord, &power);
        (void)mv_hal::ble::registerWrite(pHandle, kRadioPower,
                                         0x00000008u | ((ui32TxPower & 0xFu) << 16));
        if (havePower)
        {
            (void)mv_hal::ble::registerWrite(pHandle, powerWord,
                                             (power & 0xFFFFFF00u) | (ui32TxPower & 0xFFu));
        }
        if (haveSaved)
        {
            (void)mv_hal::ble::registerWrite(pHandle, kClockGate, saved);
        }
        // Fails if either read went unanswered, even though the writes were still tried.
        return haveSaved && havePower ? MV_HAL_STATUS_SUCCESS : MV_HAL_BLE_NO_HCI_RESPONSE;
    }

} // extern "C"
