// EM9304 controller driver: transport write and receive over the SPI link,
// radio boot and shutdown, vendor event filtering, vendor commands.
#include "hci_drv_em9304.h"

#include "em9304_init.h"
#include "hci_cmd.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "mv_devices_em9304.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_gpio.h"
#include "mv_util_delay.h"
#include "mv_util_stdio.h"
#include "orvane2_regs.h"
#include "wsf_msg.h"

g_EMVSEvent_t g_EMVendorSpecificEvents;
volatile bool_t radio_boot_complete;
uint32_t g_ui32HCIPacketSize;
uint8_t g_consumed_bytes;

namespace
{

constexpr uint32_t kModule = MV_DEVICES_EM9304_IOM;
constexpr uint32_t kGpioOutputPadByte = MV_HAL_GPIO_PAD_FUNC(MV_HAL_GPIO_FUNC_GPIO);
constexpr uint32_t kBootPauseMs = 20u;

// Pads driven low while the radio boots on parts that clock the EM9304.
constexpr uint32_t kClockedPartPads[] = {30u, 35u, 36u};
constexpr uint32_t kClockOutPad = 24u;
constexpr uint32_t kClockOutPadFunction = 2u;

// An EM9304 vendor event: HCI event packet, vendor code, one parameter.
constexpr uint8_t kVendorEventHeader[3] = {HCI_EVT_TYPE, 0xFFu, 0x01u};

// Set once a reboot has been asked of the HCI handler, until the boot.
bool g_rebootRequested;

uint8_t *rxBytes()
{
    return reinterpret_cast<uint8_t *>(g_pui32HCIRXBuffer);
}

void driveLow(uint32_t pad)
{
    mv_hal_gpio_out_bit_clear(pad);
    mv_hal_gpio_pad_edit(pad, MV_HAL_GPIO_CFG_PUSHPULL, kGpioOutputPadByte, 0u);
}

// The EM9304 may hold part of a packet it was given: only a reset brings
// its receiver back in step. Asked of the HCI handler through the command
// guard's message, so that the reboot runs from the scheduler and not from
// inside the write that failed.
void requestRadioReboot()
{
    if (g_rebootRequested)
    {
        return;
    }
    auto *pMsg = static_cast<wsfMsgHdr_t *>(WsfMsgAlloc(sizeof(wsfMsgHdr_t)));
    if (pMsg == nullptr)
    {
        // No buffer: the command guard still catches a lost command.
        return;
    }
    pMsg->param = 0;
    pMsg->event = HCI_MSG_CMD_TIMEOUT;
    pMsg->status = 0;
    g_rebootRequested = true;
    WsfMsgSend(hciCb.handlerId, pMsg);
}

void countVendorEvent(uint8_t code)
{
    switch (code)
    {
        case EM_VS_EVT_ACTIVE_STATE_ENTERED:
            g_EMVendorSpecificEvents.EM_ActiveStateEntered++;
            mv_util_stdio_printf("Received EM_ActiveStateEntered Event\n");
            break;
        case EM_VS_EVT_TEST_MODE_ENTERED:
            g_EMVendorSpecificEvents.EM_TestModeEntered++;
            mv_util_stdio_printf("Received EM_TestModeEntered Event\n");
            break;
        case EM_VS_EVT_HAL_NOTIFICATION:
            g_EMVendorSpecificEvents.EM_HalNotification++;
            mv_util_stdio_printf("Received EM_HalNotification Event\n");
            break;
        default:
            mv_util_stdio_printf("Received Unknown Vendor Specific Event from EM9304\n");
            break;
    }
}

} // namespace

extern "C" void HciDrvEm9304ResetState(void)
{
    g_EMVendorSpecificEvents = g_EMVSEvent_t{};
    radio_boot_complete = FALSE;
    g_ui32HCIPacketSize = 0;
    g_consumed_bytes = 0;
    g_rebootRequested = false;
}

// ---- Transport ---------------------------------------------------------------

extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    mv_devices_em9304_spi_awake(kModule);
    const bool written = mv_devices_em9304_block_write(&g_sEm9304, type, pData, len);
    mv_devices_em9304_spi_sleep(kModule);
    if (written)
    {
        return len;
    }
    // A packet refused for its size never reached the EM9304.
    if (len + 1u <= EM9304_BUFFER_SIZE)
    {
        requestRadioReboot();
    }
    return 0u;
}

extern "C" bool_t HciDataReadyISR(void)
{
    if (!radio_boot_complete)
    {
        return TRUE;
    }
    uint8_t *buffer = rxBytes();

    // Bytes the transport could not take last time go first; nothing new is
    // read until they are gone.
    if (g_consumed_bytes < g_ui32HCIPacketSize)
    {
        g_consumed_bytes = static_cast<uint8_t>(
            g_consumed_bytes +
            hciTrSerialRxIncoming(buffer + g_consumed_bytes,
                                  static_cast<uint16_t>(g_ui32HCIPacketSize - g_consumed_bytes)));
        if (g_consumed_bytes < g_ui32HCIPacketSize)
        {
            return FALSE;
        }
    }
    g_consumed_bytes = 0;
    g_ui32HCIPacketSize = 0;

    mv_devices_em9304_spi_awake(kModule);
    g_ui32HCIPacketSize = mv_devices_em9304_block_read(&g_sEm9304, g_pui32HCIRXBuffer, 0u);

    // The EM9304's own notices (04 FF 01 xx) are not for the host stack. They
    // can only start a packet: bytes that continue a packet split across
    // bursts are payload, whatever they look like, and a notice sharing a
    // burst with more data only takes its own four bytes.
    if (g_ui32HCIPacketSize >= 4u && hciTrRxCb.stateRx == HCI_RX_STATE_IDLE &&
        buffer[0] == kVendorEventHeader[0] && buffer[1] == kVendorEventHeader[1] &&
        buffer[2] == kVendorEventHeader[2])
    {
        countVendorEvent(buffer[3]);
        g_ui32HCIPacketSize -= 4u;
        for (uint32_t i = 0; i < g_ui32HCIPacketSize; i++)
        {
            buffer[i] = buffer[i + 4u];
        }
    }
    if (g_ui32HCIPacketSize > 0u)
    {
        g_consumed_bytes = static_cast<uint8_t>(
            hciTrSerialRxIncoming(buffer, static_cast<uint16_t>(g_ui32HCIPacketSize)));
        if (g_consumed_bytes == g_ui32HCIPacketSize)
        {
            g_consumed_bytes = 0;
            g_ui32HCIPacketSize = 0;
        }
    }

    mv_devices_em9304_spi_sleep(kModule);
    return g_consumed_bytes == g_ui32HCIPacketSize ? TRUE : FALSE;
}

// ---- Radio control -----------------------------------------------------------

extern "C" void HciDrvRadioBoot(bool_t bColdBoot)
{
    (void)bColdBoot;
    mv_devices_em9304_disable_interrupt();
    radio_boot_complete = FALSE;
    g_rebootRequested = false;

    if (isPartNumber05())
    {
        for (const uint32_t pad : kClockedPartPads)
        {
            driveLow(pad);
        }
    }

    // Held in reset while the link is set up.
    driveLow(MV_DEVICES_EM9304_RESET_PAD);
    mv_devices_em9304_config_pins();
    mv_devices_em9304_spi_init(kModule, &g_sEm9304IOMConfigSPI);

    mv_hal_gpio_out_bit_set(MV_DEVICES_EM9304_RESET_PAD);
    mv_util_delay_ms(kBootPauseMs);
    (void)initEM9304();
    mv_util_delay_ms(kBootPauseMs);

    radio_boot_complete = TRUE;
    g_ui32HCIPacketSize = 0;
    g_consumed_bytes = 0;
    mv_util_stdio_printf("HciDrvRadioBoot complete\n");
    mv_devices_em9304_enable_interrupt();
}

extern "C" void HciDrvRadioShutdown(void)
{
    radio_boot_complete = FALSE;
    g_ui32HCIPacketSize = 0;
    g_consumed_bytes = 0;

    mv_devices_em9304_disable_interrupt();
    mv_hal_gpio_int_clear(MV_HAL_GPIO_BIT(MV_DEVICES_EM9304_READY_PAD));

    // Nothing may drive the EM9304's inputs high while it is unpowered.
    mv_hal_gpio_out_bit_clear(MV_DEVICES_EM9304_CS_PAD);
    mv_hal_clkgen_clkout_disable();
    if (isPartNumber05())
    {
        mv_hal_gpio_pad_edit(kClockOutPad, 0u, MV_HAL_GPIO_PAD_FUNC(kClockOutPadFunction), 0u);
        mv_hal_gpio_out_bit_clear(kClockOutPad);
    }
    driveLow(MV_DEVICES_EM9304_RESET_PAD);
    driveLow(MV_DEVICES_EM9304_READY_PAD);
}

// ---- Vendor commands ---------------------------------------------------------

extern "C" bool_t HciVsEM_SetRfPowerLevelEx(txPowerLevel_t txPowerlevel)
{
    if (txPowerlevel >= TX_POWER_LEVEL_INVALID)
    {
        return FALSE;
    }
    HciVendorSpecificCmd(HCI_VS_EM_SET_RF_POWER_LEVEL_EX, 1u, &txPowerlevel);
    return TRUE;
}

extern "C" void HciVsEM_TransmitterTest(uint8_t test_mode, uint8_t channel_number,
                                        uint8_t packet_len, uint8_t packet_payload_type)
{
    const uint8_t params[4] = {test_mode, channel_number, packet_len, packet_payload_type};
    HciVendorSpecificCmd(HCI_VS_EM_TRANSMITTER_TEST, sizeof(params), params);
}

extern "C" void HciVsEM_TransmitterTestEnd(void)
{
    const uint8_t none = 0u;
    HciVendorSpecificCmd(HCI_VS_EM_TRANSMITTER_TEST_END, 0u, &none);
}

extern "C" void HciVsEM_SetBDAddress(void)
{
    // Nothing to set: the EM9304 keeps its own address.
}
