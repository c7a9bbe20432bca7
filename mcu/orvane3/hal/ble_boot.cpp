// BLE core boot: the patch session with the core's ROM code (start, data and
// end packets per patch, each acknowledged with a 5-byte reply), the restart
// into patched code, the radio trim and the 32 kHz clock check.
//
// The patch records and their data are the generated sets of
// mv_hal_ble_patches.c. Before a patch goes out its CRC is computed over the
// data as it then is, with the trims from information block 1 and (on
// revision 0x12) the configuration's parameter values in place.

#include <cstring>

#include "ble_internal.hpp"
#include "byte_stream.h"
#include "hal_internal.hpp"
#include "mv_hal_ble.h"

namespace
{

// CRC-16/UMTS: polynomial 0x8005, MSB first, initial value 0, no reflection,
// no final XOR. (The table's name is historical: it is not the CCITT
// polynomial.)
constexpr uint16_t tableEntry(uint16_t index)
{
    // Puts the index in the high byte and runs eight MSB-first shift-and-XOR steps with polynomial
    // 0x8005.
    uint16_t crc = static_cast<uint16_t>(index << 8);
    for (int bit = 0; bit < 8; bit++)
    {
        crc = static_cast<uint16_t>((crc & 0x8000u) != 0u ? (crc << 1) ^ 0x8005u : crc << 1);
    }
    return crc;
}

constexpr auto makeTable()
{
    // The array is wrapped in a struct so that the constexpr function can return it by value.
    struct Table
    {
        uint16_t v[256];
    } t{};
    for (uint16_t i = 0; i < 256; i++)
    {
        t.v[i] = tableEntry(i);
    }
    return t;
}

// Built at compile time, so no table setup runs at startup.
constexpr auto kCcitt = makeTable();

// Up to 5000 tries, with no delay between them.
constexpr uint32_t kWriteAttempts = 5000u;
constexpr uint32_t kReplyPolls = 1000000u;
constexpr uint32_t kSessionEndPolls = 100000u;
constexpr uint32_t kReplyBytes = 5u;
// The restart's Command Complete, read whole but not checked.
constexpr uint32_t kRestartCompleteBytes = 9u;
// A data packet carries 4 header bytes and at most 128 data bytes.
constexpr uint32_t kPatchChunk = 128u;
constexpr uint32_t kPatchHeader = 4u;
constexpr uint32_t kRestartSettle = 8000000u; // 500 ms

constexpr uint8_t kCommandIndicator = 0x01u;
constexpr uint8_t kEventIndicator = 0x04u;
constexpr uint8_t kOpStart = 0xF1u;
constexpr uint8_t kOpData = 0xF2u;
constexpr uint8_t kOpEnd = 0xF3u;

// An erased information-block word reads as this value; a trim equal to it is not applied.
constexpr uint32_t kTrimErased = 0xFFFFFFFFu;
constexpr uint32_t kTrimBAdd = 0x40000000u;
constexpr uint32_t kTrimBField = 0x1F0u;
constexpr uint32_t kRadioTrimTag = 0x182406u;
constexpr uint32_t kRadioTrimMin = 0x20u;
constexpr uint32_t kRadioTrimMax = 0x40u;

// 0x7B00 plus a span of 0x701 gives an accepted range up to 0x8200.
constexpr uint32_t kClockLow = 0x7B00u;
constexpr uint32_t kClockSpan = 0x701u;

uint32_t reverseBytes(uint32_t v)
{
    // Swaps the byte order: 0x11223344 becomes 0x44332211, and 0xFFFFFFFF maps to itself.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint32_t writePacket(void *pHandle, uint32_t *packet, uint32_t length)
{
    // Type 0, so the packet's own first byte is the indicator.
    return mv_hal_ble_blocking_hci_write(pHandle, 0u, packet, length);
}

// Retries a packet while the interface refuses it; the last status.
uint32_t writeRetried(void *pHandle, uint32_t *packet, uint32_t length)
{
    uint32_t status = MV_HAL_STATUS_FAIL;
    // Every non-success status is retried, and the last one comes back.
    for (uint32_t attempt = 0; attempt < kWriteAttempts; attempt++)
    {
        status = writePacket(pHandle, packet, length);
        if (status == MV_HAL_STATUS_SUCCESS)
        {
            break;
        }
    }
    return status;
}

uint32_t readRaw(void *pHandle, uint32_t *buffer, uint32_t length)
{
    // No offset. blocking_transfer requires the core's IRQ line up, so callers wait for it first.
    mv_hal_ble_transfer_t t{};
    t.pui32Data = buffer;
    t.ui16Length = static_cast<uint16_t>(length);
    t.ui8Command = MV_HAL_BLE_READ;
    return mv_hal_ble_blocking_transfer(pHandle, &t);
}

// A six-byte control packet: indicator, type, operation, 2, then a u16.
void controlPacket(uint32_t *words, uint8_t type, uint8_t op, uint16_t value)
{
    // Only 6 bytes are written into the 8-byte buffer, and only 6 are sent.
    ByteWriter w(reinterpret_cast<uint8_t *>(words), 6u);
    w.u8(kCommandIndicator);
    w.u8(type);
    w.u8(op);
    w.u8(2u);
    w.u16(value);
}

// Waits for the ROM's 5-byte reply to `op` for `type` and checks it.
uint32_t awaitReply(void *pHandle, uint8_t type, uint8_t op, uint32_t polls)
{
    if (!mv_hal::ble::waitForRequestLine(polls))
    {
        return MV_HAL_BLE_NO_HCI_RESPONSE;
    }
    uint32_t reply[2] = {0, 0};
    const uint32_t status = readRaw(pHandle, reply, kReplyBytes);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        return status;
    }
    const auto *r = reinterpret_cast<const uint8_t *>(reply);
    // Expected bytes: event indicator, type, op, then 0x01 and 0x00; any difference gives
    // MV_HAL_STATUS_FAIL.
    const uint8_t expected[kReplyBytes] = {kEventIndicator, type, op, 0x01u, 0x00u};
    return std::memcmp(r, expected, kReplyBytes) == 0 ? MV_HAL_STATUS_SUCCESS : MV_HAL_STATUS_FAIL;
}

uint32_t sendSessionStart(void *pHandle)
{
    uint32_t packet[2];
    // Session start carries value 0. On revision A, mv_hal_ble_boot sends it between the copy
    // patch and the other patches.
    controlPacket(packet, MV_HAL_BLE_PATCH_TYPE_SESSION, kOpStart, 0u);
    const uint32_t status = writeRetried(pHandle, packet, 6u);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        return status;
    }
    return awaitReply(pHandle, MV_HAL_BLE_PATCH_TYPE_SESSION, kOpStart, kReplyPolls);
}

void storePatchCrc(mv_hal_ble_patch_t *patch)
{
    // The CRC covers the data as it is now, so any edit to the data must come before this call.
    patch->ui32CRC =
        mv_hal_ble_crc16(reinterpret_cast<const uint8_t *>(patch->pui32Data), patch->ui32Length);
}

// Information-block trims over the performance patch's words 2 and 3.
void applyPatchTrims(mv_hal_ble_patch_t *target)
{
    // Trim A replaces word 2 whole after byte reversal, unless the block word reads erased.
    const uint32_t trimA = reverseBytes(hw_read32(O3_INFO1_BLE_PATCH_TRIM_A));
    if (trimA != kTrimErased)
    {
        target->pui32Data[2] = trimA;
    }
    uint32_t trimB = hw_read32(O3_INFO1_BLE_PATCH_TRIM_B);
    if (trimB != kTrimErased)
    {
        // The add applies only to a programmed word, so an erased one stays erased through the
        // reversal; raw 0x00000010 becomes 0x40000010, reversed 0x10000040.
        trimB += kTrimBAdd;
    }
    trimB = reverseBytes(trimB);
    if (trimB != kTrimErased)
    {
        // Bits 0x1F0 of word 3 are cleared, and the reversed trim is ORed over the whole word.
        target->pui32Data[3] = (target->pui32Data[3] & ~kTrimBField) | trimB;
    }
}

// Radio trim through the core's registers; a value read back is written
// only when its read was answered.
void applyRadioTrim(void *pHandle)
{
    const uint32_t word = hw_read32(O3_INFO1_BLE_RADIO_TRIM);
    const uint32_t low = word & 0xFFu;
    // Bits 8 to 31 must equal kRadioTrimTag and the low byte must lie in 0x20..0x40; otherwise
    // nothing is written.
    if ((word >> 8) != kRadioTrimTag || low < kRadioTrimMin || low > kRadioTrimMax)
    {
        return;
    }
    // Within that range the 0x7F mask leaves the value as it is.
    const uint32_t trim = low & 0x7Fu;
    constexpr uint32_t kClockGate = 0x43000004u;
    constexpr uint32_t kRadioControl = 0x52000008u;
    constexpr uint32_t kRadioConfig = 0x52000000u;
    constexpr uint32_t kModemConfig = 0x45800070u;
    constexpr uint32_t kRadioTrim = 0x52000014u;
    const uint32_t trimWord =
        mv_hal::chipRevision() == mv_hal::ble::kRev21 ? 0x20006874u : 0x20006070u;

    using mv_hal::ble::registerRead;
    using mv_hal::ble::registerWrite;
    uint32_t saved = 0;
    // The same bracket as the TX power setting: the clock gate is saved, opened fully, and
    // restored last only if its read was answered.
    const bool haveSaved = registerRead(pHandle, kClockGate, &saved);
    (void)registerWrite(pHandle, kClockGate, 0xFFFFFFFFu);
    uint32_t b = 0;
    // An unanswered read leaves 8 alone, so bit 3 is written either way.
    b = registerRead(pHandle, kRadioControl, &b) ? (b | 8u) : 8u;
    uint32_t x = 0;
    if (registerRead(pHandle, kRadioConfig, &x))
    {
        (void)registerWrite(pHandle, kRadioConfig, x | 0x400u);
    }
    uint32_t y = 0;
    if (registerRead(pHandle, kModemConfig, &y))
    {
        (void)registerWrite(pHandle, kModemConfig, y | 8u);
    }
    (void)registerWrite(pHandle, kRadioTrim, trim * 2u + 1u);
    (void)registerWrite(pHandle, kRadioControl, b);
    (void)registerWrite(pHandle, trimWord, trim);
    if (haveSaved)
    {
        (void)registerWrite(pHandle, kClockGate, saved);
    }
}

// 32 kHz clock check: the core's measured clock must lie in 0x7B00..0x8200.
uint32_t checkSleepClock(void *pHandle)
{
    const uint32_t reg = mv_hal::chipRevision() == mv_hal::ble::kRev21 ? 0x20006858u : 0x20006054u;
    uint32_t value = 0;
    if (!mv_hal::ble::registerRead(pHandle, reg, &value))
    {
        return MV_HAL_BLE_32K_CLOCK_UNSTABLE;
    }
    // Unsigned wrap lets one compare check both ends: 0x7AFF - 0x7B00 wraps to a huge value,
    // 0x8200 - 0x7B00 is 0x700 and passes, and 0x8201 gives 0x701 and fails.
    return value - kClockLow < kClockSpan ? MV_HAL_STATUS_SUCCESS : MV_HAL_BLE_32K_CLOCK_UNSTABLE;
}

// Data packets are built here: 4 header bytes and up to 128 data bytes.
uint32_t g_psPatchBuffer[(kPatchHeader + kPatchChunk) / 4u];

} // namespace

extern "C"
{

    uint16_t mv_hal_ble_crc16(const uint8_t *pui8Data, uint32_t ui32Length)
    {
        // Starts at 0 with no final XOR; empty input gives 0.
        uint16_t crc = 0;
        for (uint32_t i = 0; i < ui32Length; i++)
        {
            crc = static_cast<uint16_t>(kCcitt.v[((crc >> 8) ^ pui8Data[i]) & 0xFFu] ^ (crc << 8));
        }
        return crc;
    }

    uint32_t mv_hal_ble_patch_apply(void *pHandle, mv_hal_ble_patch_t *psPatch)
    {
        if (mv_hal::ble::stateOf(pHandle) == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        // Lengths above 0xFFFF are refused because the start packet carries the length as a u16;
        // zero length with null data is allowed and sends only start and end.
        if (psPatch == nullptr || (psPatch->ui32Length != 0u && psPatch->pui32Data == nullptr) ||
            psPatch->ui32Length > 0xFFFFu)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        // The type is cut to 8 bits for the packets and for the expected replies.
        const auto type = static_cast<uint8_t>(psPatch->ui32Type);

        uint32_t control[2];
        controlPacket(control, type, kOpStart, static_cast<uint16_t>(psPatch->ui32Length));
        uint32_t status = writeRetried(pHandle, control, 6u);
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }
        status = awaitReply(pHandle, type, kOpStart, kReplyPolls);
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }

        const auto *data = reinterpret_cast<const uint8_t *>(psPatch->pui32Data);
        auto *packet = reinterpret_cast<uint8_t *>(g_psPatchBuffer);
        // Sent in 128-byte chunks, each acknowledged before the next: 300 bytes go as 128, 128 and
        // 44.
        for (uint32_t at = 0; at < psPatch->ui32Length; at += kPatchChunk)
        {
            const uint32_t remaining = psPatch->ui32Length - at;
            const uint32_t n = remaining < kPatchChunk ? remaining : kPatchChunk;
            ByteWriter w(packet, sizeof(g_psPatchBuffer));
            w.u8(kCommandIndicator);
            w.u8(type);
            w.u8(kOpData);
            w.u8(static_cast<uint8_t>(n));
            w.bytes(data + at, n);
            // Data packets and the end packet are sent once, not through writeRetried.
            status = writePacket(pHandle, g_psPatchBuffer, static_cast<uint32_t>(w.len()));
            if (status != MV_HAL_STATUS_SUCCESS)
            {
                return status;
            }
            status = awaitReply(pHandle, type, kOpData, kReplyPolls);
            if (status != MV_HAL_STATUS_SUCCESS)
            {
                return status;
            }
        }

        // The end packet carries the low 16 bits of ui32CRC, which the caller must have stored
        // beforehand, as mv_hal_ble_boot does with storePatchCrc.
        controlPacket(control, type, kOpEnd, static_cast<uint16_t>(psPatch->ui32CRC));
        if (writePacket(pHandle, control, 6u) != MV_HAL_STATUS_SUCCESS)
        {
            return MV_HAL_STATUS_FAIL;
        }
        return awaitReply(pHandle, type, kOpEnd, kReplyPolls);
    }

    uint32_t mv_hal_ble_patch_complete(void *pHandle)
    {
        mv_hal_ble_state_t *s = mv_hal::ble::stateOf(pHandle);
        if (s == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        uint32_t packet[2];
        // The session start again; its write status is not checked, and the reply wait decides.
        controlPacket(packet, MV_HAL_BLE_PATCH_TYPE_SESSION, kOpStart, 0u);
        (void)writeRetried(pHandle, packet, 6u);

        if (!mv_hal::ble::waitForRequestLine(kSessionEndPolls))
        {
            return MV_HAL_BLE_NO_HCI_RESPONSE;
        }
        uint32_t head = 0;
        uint32_t status = readRaw(pHandle, &head, 2u);
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }
        const auto *h = reinterpret_cast<const uint8_t *>(&head);
        // ROM code answers with the 5-byte reply, whose second byte is the session type; anything
        // else is taken as the 2-byte length of a patched-code packet.
        if (h[1] != MV_HAL_BLE_PATCH_TYPE_SESSION)
        {
            // Patched code already answers with length-prefixed packets:
            // take the one that is waiting (no longer than a packet can be).
            const uint32_t length = ByteReader(h, 2).u16();
            if (length > MV_HAL_BLE_MAX_HCI_PACKET)
            {
                return MV_HAL_STATUS_OUT_OF_RANGE;
            }
            uint32_t pending[MV_HAL_BLE_MAX_HCI_PACKET / 4u];
            status = readRaw(pHandle, pending, length);
            if (status != MV_HAL_STATUS_SUCCESS)
            {
                return status;
            }
            // No restart and no radio trim on this path.
            s->bPatchComplete = true;
            return MV_HAL_STATUS_SUCCESS;
        }

        uint32_t rest = 0;
        // The last 3 bytes of the 5-byte reply, read but not compared.
        status = readRaw(pHandle, &rest, 3u);
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }

        // Vendor command 0xFD04 with parameter 1: restart into patched code.
        ByteWriter w(reinterpret_cast<uint8_t *>(packet), sizeof(packet));
        w.u8(kCommandIndicator);
        w.u16(0xFD04u);
        w.u8(1u); // parameter length
        w.u8(1u);
        status = writeRetried(pHandle, packet, static_cast<uint32_t>(w.len()));
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }
        if (!mv_hal::ble::waitForRequestLine(kSessionEndPolls))
        {
            return MV_HAL_BLE_NO_HCI_RESPONSE;
        }
        uint32_t complete[(kRestartCompleteBytes + 3u) / 4u];
        // The answer's content is not checked.
        status = readRaw(pHandle, complete, kRestartCompleteBytes);
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }

        // The wake field is set to release before patched code is marked running.
        mv_hal::modifyLocked(O3_BLEIF_PWRCMD, O3_BLEIF_PWRCMD_WAKE_MASK,
                             hw_field_put(O3_BLEIF_WAKE_RELEASE, O3_BLEIF_PWRCMD_WAKE_MASK));
        // Set before the radio trim, so its register accesses already go through the patched-code
        // path of prepareWrite.
        s->bPatchComplete = true;
        // Waits kRestartSettle, 500 ms, before the radio trim's register accesses.
        mv_hal_flash_delay(kRestartSettle);

        applyRadioTrim(pHandle);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ble_boot(void *pHandle)
    {
        mv_hal_ble_state_t *s = mv_hal::ble::stateOf(pHandle);
        if (s == nullptr)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        // Without default patches, only the clock check runs.
        if (s->bUseDefaultPatches)
        {
            const uint32_t revision = mv_hal::chipRevision();
            const bool revA = mv_hal::ble::revisionA(revision);
            uint32_t status;
            // Revision A first loads the copy patch with a fresh CRC, then opens a new session
            // after it.
            if (revA)
            {
                mv_hal_ble_patch_t *copy = mv_hal_ble_default_copy_patches[0];
                storePatchCrc(copy);
                status = mv_hal_ble_patch_apply(pHandle, copy);
                if (status != MV_HAL_STATUS_SUCCESS)
                {
                    return status;
                }
                status = sendSessionStart(pHandle);
                if (status != MV_HAL_STATUS_SUCCESS)
                {
                    return status;
                }
            }

            // The trims go in before the list's CRCs are stored, so a trimmed patch is sent with a
            // CRC over its trimmed words; kRev21 trims the b0 performance patch.
            applyPatchTrims(revision == mv_hal::ble::kRev21 ? &mv_ble_performance_patch_b0
                                                            : &mv_ble_performance_patch);

            mv_hal_ble_patch_t **list =
                revA ? mv_hal_ble_default_patches : mv_hal_ble_default_patches_b0;
            const uint32_t count =
                revA ? mv_hal_ble_num_default_patches : mv_hal_ble_num_default_patches_b0;
            // Each patch gets its CRC over its current data and is then sent; the first failure
            // ends the boot.
            for (uint32_t i = 0; i < count; i++)
            {
                storePatchCrc(list[i]);
                status = mv_hal_ble_patch_apply(pHandle, list[i]);
                if (status != MV_HAL_STATUS_SUCCESS)
                {
                    return status;
                }
            }

            status = mv_hal_ble_patch_complete(pHandle);
            if (status != MV_HAL_STATUS_SUCCESS)
            {
                return status;
            }
        }
        // The clock check's status is the boot's result.
        return checkSleepClock(pHandle);
    }

} // extern "C"
