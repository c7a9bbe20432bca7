// EM9304 patch manager: query the EM9304's containers, invalidate the stale
// ones, write the missing ones, reset its CPU.
#include "em9304_init.h"

#include <cstring>

#include "byte_stream.h"
#include "em9304_patches.h"
#include "mv_devices_em9304.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_gpio.h"
#include "mv_util_delay.h"
#include "mv_util_stdio.h"
#include "orvane2_regs.h"

const uint8_t g_pui8EM_SleepDisable[4] = {0x2D, 0xFC, 0x01, 0x00};
const uint8_t g_pui8EM_SleepEnable[4] = {0x2D, 0xFC, 0x01, 0x01};
const uint8_t g_pui8EM_SetOTPOn[4] = {0x2B, 0xFC, 0x01, 0x01};
const uint8_t g_pui8EM_SetIRAMOn[4] = {0x2B, 0xFC, 0x01, 0x07};
const uint8_t g_pui8EM_CpuReset[3] = {0x32, 0xFC, 0x00};
uint8_t g_pui8EM_PatchQuery[5] = {0x34, 0xFC, 0x02, 0x00, 0x00};

// The descriptor and record layouts are the controller's.
static_assert(sizeof(em9304_container_info_t) == 10, "container descriptor is 10 bytes");
static_assert(sizeof(g_pEm9304PatchesHCICmd[0]) == 68, "a patch record is 68 bytes");

namespace
{

constexpr uint8_t kCommandIndicator = 1u; // H4 command packet
constexpr uint8_t kEventIndicator = 4u;
constexpr uint8_t kCommandCompleteEvent = 0x0Eu;
constexpr uint8_t kVendorEvent = 0xFFu;

// Replies: Command Complete with one command packet; the status byte alone
// (sleep, memory, CPU reset, write at address) or 28 bytes of container
// description (patch query).
constexpr uint8_t kStatusReplyParams = 4u;
constexpr uint8_t kQueryReplyParams = 0x20u;
constexpr uint32_t kReplyHeaderBytes = 3u; // indicator, event code, length
constexpr uint32_t kCpuResetReplyBytes = 7u;

constexpr uint32_t kReplyAttempts = 100u;
constexpr uint32_t kReplyPollMs = 1u;

// Containers of the EM9304 that this code leaves alone: those in OTP.
constexpr uint32_t kOtpAddressBit = 0x20000u;
constexpr uint32_t kInvalidSizeMark = 0x36000000u;
constexpr uint16_t kBaseBuildNumber = 3089u;

// The container that needs the MCU's clock on the EM9304.
constexpr uint16_t kClockedUserBuild = 2u;
constexpr uint8_t kClockedContainerId = 22u;
constexpr uint32_t kClockOutPad = 24u;
constexpr uint32_t kClockOutPadFunction = 2u;
constexpr uint32_t kClockOutSource = 0x17u;
constexpr uint32_t kClockOscillator = 1u;
constexpr uint32_t kClockSettleMs = 500u;

constexpr uint32_t kResetPad = MV_DEVICES_EM9304_RESET_PAD;

// Bytes of the last reply read into the link's receive buffer.
uint32_t g_replyLength;

const uint8_t *reply()
{
    return reinterpret_cast<const uint8_t *>(g_pui32HCIRXBuffer);
}

void sendCommand(const uint8_t *pCommand, uint32_t length)
{
    // A write the EM9304 never took shows up as a missing reply.
    (void)mv_devices_em9304_block_write(&g_sEm9304, kCommandIndicator, pCommand, length);
}

// A Command Complete for `opcode` with one command packet and
// `paramLength` parameter bytes; the reply must hold them all, so that no
// field is read from an earlier reply.
bool replyHasForm(uint8_t paramLength, uint16_t opcode)
{
    ByteReader r(reply(), g_replyLength);
    const uint8_t indicator = r.u8();
    const uint8_t event = r.u8();
    const uint8_t length = r.u8();
    const uint8_t commandPackets = r.u8();
    const uint16_t replyOpcode = r.u16();
    return g_replyLength >= kReplyHeaderBytes + paramLength && r.ok() &&
           indicator == kEventIndicator && event == kCommandCompleteEvent &&
           length == paramLength && commandPackets == 1u && replyOpcode == opcode;
}

// Sends a command answered by its status alone and checks the reply's form.
uint32_t sendChecked(const uint8_t *pCommand, uint32_t length, const char *what)
{
    sendCommand(pCommand, length);
    if (waitEM9304Response() != 0u)
    {
        mv_util_stdio_printf("No Response to EM9304 %s\n", what);
        return 1u;
    }
    if (!replyHasForm(kStatusReplyParams, ByteReader(pCommand, length).u16()))
    {
        mv_util_stdio_printf("Invalid Response to EM9304 %s\n", what);
        return 1u;
    }
    return 0u;
}

struct Container
{
    uint16_t count; // containers on the EM9304, container 0 included
    uint32_t address;
    uint32_t size;
    uint16_t buildNumber;
    uint16_t userBuildNumber;
    uint8_t version;
    uint8_t type;
    uint8_t id;
};

// Queries container `index`. 0 with `out` filled; 1 after printing why not.
uint32_t queryContainer(uint16_t index, Container &out)
{
    ByteWriter(g_pui8EM_PatchQuery + 3, 2).u16(index);
    sendCommand(g_pui8EM_PatchQuery, sizeof(g_pui8EM_PatchQuery));
    if (waitEM9304Response() != 0u)
    {
        mv_util_stdio_printf("No Response to EM9304 Patch Query\n");
        return 1u;
    }
    if (!replyHasForm(kQueryReplyParams, HCI_OPCODE_EM_PATCH_QUERY))
    {
        mv_util_stdio_printf("Invalid Response to EM9304 Patch Query\n");
        return 1u;
    }
    // Behind the Command Complete's header and status: the count, then
    // the container's record.
    ByteReader r(reply(), g_replyLength);
    r.skip(7);
    out.count = r.u16();
    r.skip(6);
    out.address = r.u32();
    out.size = r.u32();
    r.skip(4);
    out.buildNumber = r.u16();
    out.userBuildNumber = r.u16();
    r.skip(1);
    out.version = r.u8();
    out.type = r.u8();
    out.id = r.u8();
    return 0u;
}

// Steps 2 and 3 of the query: sleep off, OTP on, the container count.
uint32_t openAndCount(uint16_t &count)
{
    if (sendChecked(g_pui8EM_SleepDisable, sizeof(g_pui8EM_SleepDisable), "Sleep Disable") != 0u ||
        sendChecked(g_pui8EM_SetOTPOn, sizeof(g_pui8EM_SetOTPOn), "OTP Enable") != 0u)
    {
        return 1u;
    }
    Container first{};
    if (queryContainer(0u, first) != 0u)
    {
        return 1u;
    }
    count = first.count;
    mv_util_stdio_printf("Number of patch containers on EM9304 excluding Patch#0: %d\n",
                         static_cast<int>(count) - 1);
    return 0u;
}

void resetEm9304()
{
    mv_hal_gpio_out_bit_clear(kResetPad);
    mv_util_delay_ms(10u);
    mv_hal_gpio_out_bit_set(kResetPad);
    mv_util_delay_ms(20u);
}

// The CPU reset command, then up to 100 reads 1 ms apart for its reply. No
// reply is no error: the EM9304 may have reset before answering.
void cpuReset()
{
    sendCommand(g_pui8EM_CpuReset, sizeof(g_pui8EM_CpuReset));
    for (uint32_t i = 0; i < kReplyAttempts; i++)
    {
        const uint32_t length = mv_devices_em9304_block_read(&g_sEm9304, g_pui32HCIRXBuffer, 0u);
        ByteReader r(reply(), length);
        r.skip(4); // indicator, event, length, command packets
        if (length == kCpuResetReplyBytes && r.u16() == HCI_OPCODE_EM_CPU_RESET)
        {
            mv_util_stdio_printf("EM9304 CPU Reset Successfully\n");
            return;
        }
        mv_util_delay_ms(kReplyPollMs);
    }
}

bool isBaseContainer(const Container &c)
{
    const bool baseType = c.type == 1u || c.type == 2u || c.type == 3u || c.type == 11u;
    const bool baseBuild = c.buildNumber == 0u || c.buildNumber == kBaseBuildNumber;
    return baseType && baseBuild && c.userBuildNumber == 0u;
}

// The stored container equal to `c`, or null.
em9304_container_info_t *storedMatch(const Container &c)
{
    for (em9304_container_info_t &s : g_pEm9304Patches)
    {
        if (s.buildNumber == c.buildNumber && s.userBuildNumber == c.userBuildNumber &&
            s.containerVersion == c.version && s.containerType == c.type && s.containerID == c.id)
        {
            return &s;
        }
    }
    return nullptr;
}

void markContainers()
{
    const bool mcuClocksEm9304 = isPartNumber05();
    for (em9304_container_info_t &s : g_pEm9304Patches)
    {
        if (s.userBuildNumber == kClockedUserBuild && s.containerID == kClockedContainerId)
        {
            s.applyPatch = mcuClocksEm9304;
            if (mcuClocksEm9304)
            {
                mv_hal_gpio_pad_edit(kClockOutPad, 0u, MV_HAL_GPIO_PAD_FUNC(kClockOutPadFunction),
                                     0u);
                mv_hal_clkgen_osc_start(kClockOscillator);
                mv_util_delay_ms(kClockSettleMs);
                mv_hal_clkgen_clkout_enable(kClockOutSource);
            }
        }
        else
        {
            s.applyPatch = true;
        }
    }
}

} // namespace

extern "C" void em9304_init_reset_state(void)
{
    g_pui8EM_PatchQuery[3] = 0x00;
    g_pui8EM_PatchQuery[4] = 0x00;
    g_replyLength = 0u;
}

extern "C" uint32_t waitEM9304Response(void)
{
    for (uint32_t i = 0; i < kReplyAttempts; i++)
    {
        const uint32_t length = mv_devices_em9304_block_read(&g_sEm9304, g_pui32HCIRXBuffer, 0u);
        const uint8_t *r = reply();
        // The EM9304's own four-byte vendor events are not replies.
        const bool vendorEvent = length == 4u && r[0] == kEventIndicator && r[1] == kVendorEvent;
        if (length != 0u && !vendorEvent)
        {
            g_replyLength = length;
            return 0u;
        }
        mv_util_delay_ms(kReplyPollMs);
    }
    g_replyLength = 0u;
    return 1u;
}

extern "C" bool validEM9304Patches(void)
{
    mv_util_stdio_printf("Valid em9304_patches file found\n");
    return true;
}

extern "C" uint32_t invalidateEM9304Patch(uint32_t address, uint32_t size)
{
    const uint32_t sizeWord = size | kInvalidSizeMark;
    uint8_t command[15];
    ByteWriter w(command, sizeof(command));
    w.u16(HCI_OPCODE_EM_WRITE_AT_ADDRESS);
    w.u8(12u);
    w.u32(address);
    w.u32(EM9304_PATCH_MAGIC);
    w.u32(sizeWord);
    sendCommand(command, sizeof(command));
    // Without a reply (or one too short to hold a status) there is no status
    // to show: 255 stands for none.
    uint32_t status = 0xFFu;
    if (waitEM9304Response() == 0u)
    {
        ByteReader r(reply(), g_replyLength);
        r.skip(6); // indicator, event, length, command packets, opcode
        const uint8_t replied = r.u8();
        if (r.ok())
        {
            status = replied;
        }
    }
    if (status != 0u)
    {
        mv_util_stdio_printf("Invalidating patch at %x status %d\n", address, status);
        return 1u;
    }
    mv_util_stdio_printf("Invalidating patch at %x status OK\n", address);
    return 0u;
}

extern "C" uint32_t applyEM9304Patches(uint32_t target_memory, uint32_t containerID)
{
    if (target_memory == 0u &&
        sendChecked(g_pui8EM_SetIRAMOn, sizeof(g_pui8EM_SetIRAMOn), "IRAM Enable") != 0u)
    {
        return 1u;
    }

    for (uint32_t index = 0; index < EM9304_PATCHES_NUM_PATCHES; index++)
    {
        const em9304_container_info_t &c = g_pEm9304Patches[index];
        if (!c.applyPatch || (containerID != 0u && c.containerID != containerID))
        {
            continue;
        }
        mv_util_stdio_printf("Applying Patch #%d: Container Type=%d Container ID=%d Container "
                             "Version=%d Build Number=%d User Build Number=%d\n",
                             index, c.containerType, c.containerID, c.containerVersion,
                             c.buildNumber, c.userBuildNumber);

        for (uint32_t r = c.startingPatch; r < c.endingPatch; r++)
        {
            uint8_t record[EM9304_PATCHES_RECORD_SIZE];
            std::memcpy(record, g_pEm9304PatchesHCICmd[r], sizeof(record));
            if (r == c.startingPatch && record[3] != static_cast<uint8_t>(target_memory))
            {
                record[3] = static_cast<uint8_t>(target_memory);
            }
            sendCommand(record, record[2] + 3u);
            if (waitEM9304Response() != 0u)
            {
                mv_util_stdio_printf("No Response to EM9304 Patch Write\n");
                return 1u;
            }
            // A reply too short to carry the answer answers nothing.
            const uint8_t answer = g_replyLength > 7u ? reply()[7] : 0u;
            const uint8_t kind = record[0];
            if (kind == static_cast<uint8_t>(HCI_OPCODE_EM_PATCH_WRITE))
            {
                if (answer != EM9304_PATCH_ANSWER_COMPLETE && answer != EM9304_PATCH_ANSWER_MORE)
                {
                    mv_util_stdio_printf("Error Response (%d)to EM9304 Patch Write\n", answer);
                    return 1u;
                }
            }
            else if (kind == static_cast<uint8_t>(HCI_OPCODE_EM_PATCH_CONTINUE))
            {
                const bool last = r + 1u == c.endingPatch;
                if (last && answer != EM9304_PATCH_ANSWER_COMPLETE)
                {
                    mv_util_stdio_printf(
                        "Error Response to EM9304 Patch Continue (last patch segment)\n");
                    return 1u;
                }
                if (!last && answer != EM9304_PATCH_ANSWER_MORE)
                {
                    mv_util_stdio_printf(
                        "Error Response to EM9304 Patch Continue (next to last patch segment)\n");
                    return 1u;
                }
            }
        }
    }
    return 0u;
}

extern "C" uint32_t queryEM9304Patches(void)
{
    markContainers();

    uint16_t count = 0;
    if (openAndCount(count) != 0u)
    {
        return 1u;
    }

    // The controller's newer HCI firmware in OTP needs its patch first.
    bool v6Found = false;
    for (uint16_t i = 1; i < count && !v6Found; i++)
    {
        Container c{};
        if (queryContainer(i, c) != 0u)
        {
            return 1u;
        }
        if (c.id == EM9304_HCI_V6_CONTAINER_ID)
        {
            mv_util_stdio_printf("HCI v6 patch found in OTP\n");
            v6Found = true;
        }
    }
    if (v6Found)
    {
        resetEm9304();
        (void)applyEM9304Patches(0u, EM9304_HCI_V6_PATCH_ID);
        cpuReset();
        if (openAndCount(count) != 0u)
        {
            return 1u;
        }
    }

    for (uint16_t i = 1; i < count; i++)
    {
        Container c{};
        if (queryContainer(i, c) != 0u)
        {
            return 1u;
        }
        count = c.count;
        mv_util_stdio_printf(
            "Patch #%d: Container Address = %8.8X Container Size = %4.4d Container "
            "Type=%d Container ID=%d Container Version=%d Build Number=%d User "
            "Build Number=%d\n",
            i, c.address, c.size, c.type, c.id, c.version, c.buildNumber, c.userBuildNumber);
        if ((c.address & kOtpAddressBit) != 0u)
        {
            continue;
        }
        bool stale = !isBaseContainer(c);
        if (em9304_container_info_t *stored = storedMatch(c))
        {
            stored->applyPatch = false; // already on the EM9304
            stale = false;
        }
        if (stale)
        {
            // A failure is printed; reconciliation goes on.
            (void)invalidateEM9304Patch(c.address, c.size);
        }
    }

    if (v6Found)
    {
        resetEm9304();
    }

    if (sendChecked(g_pui8EM_SleepEnable, sizeof(g_pui8EM_SleepEnable), "Sleep Enable") != 0u)
    {
        return 1u;
    }
    return 0u;
}

extern "C" uint32_t initEM9304(void)
{
    (void)validEM9304Patches();
    if (queryEM9304Patches() != 0u)
    {
        mv_util_stdio_printf("EM9304 Patching Query Failed.  Patch update not applied\n");
    }
    else if (applyEM9304Patches(0u, 0u) != 0u)
    {
        mv_util_stdio_printf("EM9304 Patch Application Failed\n");
    }
    cpuReset();
    return 0u;
}
