// On-chip BLE core driver: the transport's write into the queue, the
// handler that moves packets to and from the core, radio boot, shutdown and
// reboot, the heartbeat, the device address after HCI Reset, and the
// transmit power.
//
// The handler owns the core's bus: writes wait in the queue (each entry a
// whole copy of the packet, so the transport may free its buffer at once)
// until the handler runs; the core's own packets have priority over ours.
// A packet the driver cannot queue is dropped and reported as not written.
// A failed read, a length the core should never announce, or a handler that
// cannot get anything through reboots the radio: shutdown, boot, queue
// emptied, device manager reset.
#include "hci_drv_onchip.h"

#include <cstring>

#include "byte_stream.h"
#include "cmsis_cm4.h"
#include "hci_cmd.h"
#include "hci_tr.h"
#include "hw/hw_reg.h"
#include "mv_hal_ble.h"
#include "mv_hal_core.h"
#include "mv_hal_mcuctrl.h"
#include "mv_hal_orvane3_regs.h"
#include "mv_util_delay.h"
#include "mv_util_stdio.h"
#include "wsf_msg.h"

mv_hal_queue_t g_sWriteQueue;
hci_drv_write_t g_psWriteBuffers[HCI_DRV_WRITE_QUEUE_ENTRIES];
uint32_t g_pui32ReadBuffer[HCI_DRV_MAX_TX_PACKET / 4u];
uint8_t *g_pui8ReadBuffer = reinterpret_cast<uint8_t *>(g_pui32ReadBuffer);
uint32_t g_ui32NumBytes;
uint32_t g_consumed_bytes;
void *BLE;
wsfHandlerId_t g_HciDrvHandleID;
wsfTimer_t g_HeartBeatTimer;
volatile uint32_t g_ui32InterruptsSeen;
uint32_t g_ui32FailingStatus;
hci_drv_error_handler_t g_hciDrvErrorHandler;
uint8_t g_BLEMacAddress[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00};

namespace
{

constexpr wsfEventMask_t kMoveEvent = 0x01;
constexpr uint8_t kHeartbeatEvent = 2;
// Bytes the transport could not take (no buffer free) are offered again
// after this long, not at once: an immediate retry would keep the scheduler
// from sleeping, and with it time, and so the buffers' release, from coming.
constexpr uint8_t kRxRetryEvent = 3;
constexpr uint32_t kRxRetryMs = 1u;
wsfTimer_t rxRetryTimer;
constexpr uint32_t kHeartbeatMs = 10000u;
constexpr uint32_t kPassLimit = 10000u;
constexpr uint32_t kPacketsPerRun = 4u;
constexpr uint32_t kReadSettleUs = 2000u;
constexpr uint32_t kBootPauseMs = 1000u;
constexpr uint32_t kClockRetries = 10u;
constexpr uint32_t kShutdownPolls = 1000u;
constexpr uint32_t kInterfaceInterrupts =
    O3_BLEIF_INT_CMDCMP | O3_BLEIF_INT_BLECIRQ | O3_BLEIF_INT_B2MST;
constexpr uint32_t kTxPowerAfterBoot = 8u;
constexpr uint32_t kEntryBytes = sizeof(hci_drv_write_t);
constexpr uint8_t kAddressFixed[3] = {0x04, 0x05, 0x06};
constexpr uint8_t kMacAddressAtReset[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00};

const mv_hal_ble_config_t kBleConfig = {
    4u,   // ui32SpiClkCfg
    32u,  // ui32ReadThreshold
    32u,  // ui32WriteThreshold
    2u,   // ui32BleClockConfig
    0u,   // ui32ClockDrift
    50u,  // ui32SleepClockDrift
    true, // bAgcEnabled
    true, // bSleepEnabled
    true, // bUseDefaultPatches
};

// The core is up and the handler may use it; between a shutdown and the
// next successful boot the handler leaves it alone.
bool g_bRadioUp;

hci_drv_write_t *entryAt(uint32_t byteIndex)
{
    return reinterpret_cast<hci_drv_write_t *>(g_sWriteQueue.pui8Data + byteIndex);
}

bool queueHasEntry()
{
    return g_sWriteQueue.ui32Length >= kEntryBytes;
}

void signalHandler()
{
    WsfSetEvent(g_HciDrvHandleID, kMoveEvent);
}

void retryRxLater()
{
    rxRetryTimer.handlerId = g_HciDrvHandleID;
    rxRetryTimer.msg.event = kRxRetryEvent;
    WsfTimerStartMs(&rxRetryTimer, kRxRetryMs);
}

void restartHeartbeat()
{
    WsfTimerStartMs(&g_HeartBeatTimer, kHeartbeatMs);
}

// After each HCI Reset the core needs its device address again: three bytes
// of the chip ID behind the fixed 04 05 06.
void queueDeviceAddress()
{
    mv_hal_mcuctrl_device_t device{};
    (void)mv_hal_mcuctrl_info_get(MV_HAL_MCUCTRL_INFO_DEVICE, &device);
    ByteWriter w(g_BLEMacAddress, sizeof(g_BLEMacAddress));
    w.u24(device.ui32ChipID0);
    w.bytes(kAddressFixed, sizeof(kAddressFixed));
    HciVendorSpecificCmd(HCI_OPCODE_O3_SET_BD_ADDR, 6u, g_BLEMacAddress);
}

void radioReboot()
{
    HciDrvRadioShutdown();
    HciDrvRadioBoot(FALSE);
    HciDrvEmptyWriteQueue();
    DmDevReset();
}

// Power off and close after a failed boot; false (with the failure
// recorded) when even that did not work.
bool powerOffAndClose()
{
    uint32_t status = mv_hal_ble_power_control(BLE, MV_HAL_BLE_POWER_OFF);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        mv_util_stdio_printf(
            "ERROR_CHECK_VOID mv_hal_ble_power_control(BLE, MV_HAL_BLE_POWER_OFF)\n");
        error_check(status);
        return false;
    }
    status = mv_hal_ble_deinitialize(BLE);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        mv_util_stdio_printf("ERROR_CHECK_VOID mv_hal_ble_deinitialize(BLE)\n");
        error_check(status);
        return false;
    }
    return true;
}

// Open, power and configure; false (printed and recorded) on a failure.
bool openCore()
{
    uint32_t status = mv_hal_ble_initialize(0, &BLE);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        mv_util_stdio_printf("ERROR_CHECK_VOID mv_hal_ble_initialize(0, &BLE)\n");
        error_check(status);
        return false;
    }
    status = mv_hal_ble_power_control(BLE, MV_HAL_BLE_POWER_ACTIVE);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        mv_util_stdio_printf(
            "ERROR_CHECK_VOID mv_hal_ble_power_control(BLE, MV_HAL_BLE_POWER_ACTIVE)\n");
        error_check(status);
        return false;
    }
    status = mv_hal_ble_config(BLE, &kBleConfig);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        mv_util_stdio_printf("ERROR_CHECK_VOID mv_hal_ble_config(BLE, &sBleConfig)\n");
        error_check(status);
        return false;
    }
    return true;
}

bool requestLineHigh()
{
    return (hw_read32(O3_BLEIF_BSTATUS) & O3_BLEIF_BSTATUS_BLEIRQ) != 0u;
}

enum class PassResult
{
    Continue, // go round again
    Leave,    // the run is over
    Rebooted, // the radio was rebooted: nothing more to do
};

// One packet from the core into the transport.
PassResult readOnePacket(uint32_t &packets)
{
    const uint32_t seen = g_ui32InterruptsSeen;
    restartHeartbeat();
    const uint32_t status = mv_hal_ble_blocking_hci_read(BLE, g_pui32ReadBuffer, &g_ui32NumBytes);
    if (status == MV_HAL_STATUS_OUT_OF_RANGE)
    {
        // The core announced more than a packet can be: its bytes stay in
        // the interface, which is out of step until the core restarts.
        mv_util_stdio_printf("ERROR_CHECK_VOID HCI_DRV_RX_PACKET_TOO_LARGE\n");
        error_check(HCI_DRV_RX_PACKET_TOO_LARGE);
        g_ui32NumBytes = 0;
        radioReboot();
        return PassResult::Rebooted;
    }
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        error_check(status);
        g_ui32NumBytes = 0;
        radioReboot();
        return PassResult::Rebooted;
    }

    // Let the request line settle: it drops after the packet, and a new
    // interrupt means the next one is already there.
    for (uint32_t us = 0; us < kReadSettleUs && requestLineHigh() && g_ui32InterruptsSeen == seen;
         us++)
    {
        mv_hal_flash_delay(16u);
    }

    if (g_ui32NumBytes > 0u)
    {
        g_consumed_bytes =
            hciTrSerialRxIncoming(g_pui8ReadBuffer, static_cast<uint16_t>(g_ui32NumBytes));
        if (g_consumed_bytes < g_ui32NumBytes)
        {
            retryRxLater();
            return PassResult::Leave;
        }
    }
    g_consumed_bytes = 0;
    g_ui32NumBytes = 0;
    if (++packets >= kPacketsPerRun)
    {
        // Other handlers get their turn; this one comes back.
        signalHandler();
        return PassResult::Leave;
    }
    return PassResult::Continue;
}

} // namespace

extern "C" void HciDrvOnchipResetState(void)
{
    g_sWriteQueue = mv_hal_queue_t{};
    std::memset(g_psWriteBuffers, 0, sizeof(g_psWriteBuffers));
    std::memset(g_pui32ReadBuffer, 0, sizeof(g_pui32ReadBuffer));
    g_pui8ReadBuffer = reinterpret_cast<uint8_t *>(g_pui32ReadBuffer);
    g_ui32NumBytes = 0;
    g_consumed_bytes = 0;
    BLE = nullptr;
    g_HciDrvHandleID = 0;
    g_HeartBeatTimer = wsfTimer_t{};
    rxRetryTimer = wsfTimer_t{};
    g_ui32InterruptsSeen = 0;
    g_ui32FailingStatus = 0;
    g_hciDrvErrorHandler = nullptr;
    std::memcpy(g_BLEMacAddress, kMacAddressAtReset, sizeof(g_BLEMacAddress));
    g_bRadioUp = false;
}

extern "C" void error_check(uint32_t ui32Status)
{
    if (ui32Status == 0u)
    {
        return;
    }
    g_ui32FailingStatus = ui32Status;
    if (g_hciDrvErrorHandler != nullptr)
    {
        g_hciDrvErrorHandler(ui32Status);
    }
}

extern "C" void HciDrvEmptyWriteQueue(void)
{
    mv_hal_queue_init(&g_sWriteQueue, g_psWriteBuffers, kEntryBytes, sizeof(g_psWriteBuffers));
}

// ---- Transport -----------------------------------------------------------------

extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    if (g_sWriteQueue.ui32Length >= g_sWriteQueue.ui32Capacity)
    {
        error_check(HCI_DRV_WRITE_QUEUE_FULL);
        return 0u;
    }
    if (len >= HCI_DRV_MAX_TX_PACKET)
    {
        error_check(HCI_DRV_PACKET_TOO_LARGE);
        return 0u;
    }
    hci_drv_write_t *entry = entryAt(g_sWriteQueue.ui32WriteIndex);
    auto *bytes = reinterpret_cast<uint8_t *>(entry->pui32Data);
    entry->ui32Length = uint32_t{len} + 1u;
    bytes[0] = type;
    std::memcpy(bytes + 1, pData, len);
    (void)mv_hal_queue_item_add(&g_sWriteQueue, nullptr, 1u);
    signalHandler();

    if (type == HCI_CMD_TYPE && ByteReader(pData, len).u16() == HCI_OPCODE_RESET)
    {
        queueDeviceAddress();
    }
    return len;
}

// ---- Handler -------------------------------------------------------------------

extern "C" void HciDrvHandlerInit(wsfHandlerId_t handlerId)
{
    g_HciDrvHandleID = handlerId;
    g_HeartBeatTimer = wsfTimer_t{};
    g_HeartBeatTimer.handlerId = handlerId;
    g_HeartBeatTimer.msg.event = kHeartbeatEvent;
}

extern "C" void HciDrvIntService(void)
{
    const uint32_t status = mv_hal_ble_int_status(BLE, true);
    (void)mv_hal_ble_int_clear(BLE, status);
    g_ui32InterruptsSeen = g_ui32InterruptsSeen + 1u;
    signalHandler();
}

extern "C" void HciDrvHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    (void)event;
    if (pMsg != nullptr && pMsg->event == kHeartbeatEvent)
    {
        // Quiet for 10 s: a harmless command shows whether the core lives
        // (the command guard reboots it when it does not answer).
        HciReadLocalVerInfoCmd();
        restartHeartbeat();
        return;
    }
    if (!g_bRadioUp)
    {
        // Shut down: the next boot empties the queue.
        return;
    }

    // Bytes the transport could not take last time go first.
    if (g_consumed_bytes < g_ui32NumBytes)
    {
        g_consumed_bytes +=
            hciTrSerialRxIncoming(g_pui8ReadBuffer + g_consumed_bytes,
                                  static_cast<uint16_t>(g_ui32NumBytes - g_consumed_bytes));
        if (g_consumed_bytes < g_ui32NumBytes)
        {
            retryRxLater();
            return;
        }
        g_consumed_bytes = 0;
        g_ui32NumBytes = 0;
    }

    uint32_t packets = 0;
    uint32_t passes = 0;
    while (passes < kPassLimit)
    {
        passes++;
        if (requestLineHigh())
        {
            const PassResult r = readOnePacket(packets);
            if (r != PassResult::Continue)
            {
                return;
            }
        }
        else if (queueHasEntry())
        {
            hci_drv_write_t *entry = entryAt(g_sWriteQueue.ui32ReadIndex);
            const uint32_t status =
                mv_hal_ble_blocking_hci_write(BLE, 0u, entry->pui32Data, entry->ui32Length);
            if (status == MV_HAL_STATUS_SUCCESS)
            {
                restartHeartbeat();
                (void)mv_hal_queue_item_get(&g_sWriteQueue, nullptr, 1u);
                passes = 0;
            }
            else if (status == MV_HAL_STATUS_INVALID_HANDLE)
            {
                return;
            }
        }
        else
        {
            return;
        }
    }
    error_check(HCI_DRV_HANDLER_PASS_LIMIT);
    radioReboot();
}

// ---- Radio control ---------------------------------------------------------------

extern "C" void HciDrvRadioBoot(bool_t bColdBoot)
{
    g_ui32NumBytes = 0;
    g_consumed_bytes = 0;
    g_bRadioUp = false;

    for (uint32_t attempt = 0;; attempt++)
    {
        if (!openCore())
        {
            return;
        }
        if (bColdBoot)
        {
            mv_util_delay_ms(kBootPauseMs);
        }
        const uint32_t status = mv_hal_ble_boot(BLE);
        if (status == MV_HAL_STATUS_SUCCESS)
        {
            break;
        }
        if (!powerOffAndClose())
        {
            return;
        }
        if (status != MV_HAL_BLE_32K_CLOCK_UNSTABLE)
        {
            error_check(status);
            return;
        }
        if (attempt >= kClockRetries)
        {
            // The core stays off; say why.
            error_check(MV_HAL_BLE_32K_CLOCK_UNSTABLE);
            return;
        }
        mv_util_delay_ms(kBootPauseMs);
    }

    error_check(mv_hal_ble_tx_power_set(BLE, kTxPowerAfterBoot));
    (void)mv_hal_ble_int_clear(BLE, kInterfaceInterrupts);
    (void)mv_hal_ble_int_enable(BLE, kInterfaceInterrupts);
    NVIC_EnableIRQ(O3_IRQ_BLE);
    HciDrvEmptyWriteQueue();
    g_ui32InterruptsSeen = 0;
    g_bRadioUp = true;
}

extern "C" void HciDrvRadioShutdown(void)
{
    WsfTimerStop(&g_HeartBeatTimer);
    WsfTimerStop(&rxRetryTimer);
    NVIC_DisableIRQ(O3_IRQ_BLE);
    g_bRadioUp = false;

    uint32_t status = mv_hal_ble_power_control(BLE, MV_HAL_BLE_POWER_OFF);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        mv_util_stdio_printf(
            "ERROR_CHECK_VOID mv_hal_ble_power_control(BLE, MV_HAL_BLE_POWER_OFF)\n");
        error_check(status);
        return;
    }
    // The domain's status, not its enable (which the power-off has just
    // cleared), tells when the core is really off.
    if (mv_hal_flash_delay_status_check(kShutdownPolls, O3_PWRCTRL_DEVPWRSTATUS,
                                        O3_PWRCTRL_DEVPWRSTATUS_BLE, 0u,
                                        true) != MV_HAL_STATUS_SUCCESS)
    {
        error_check(MV_HAL_BLE_SHUTDOWN_FAILED);
    }
    status = mv_hal_ble_deinitialize(BLE);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        mv_util_stdio_printf("ERROR_CHECK_VOID mv_hal_ble_deinitialize(BLE)\n");
        error_check(status);
    }
    g_ui32NumBytes = 0;
    g_consumed_bytes = 0;
}

// ---- Vendor commands -------------------------------------------------------------

extern "C" bool_t HciVsO3_SetRfPowerLevelEx(txPowerLevel_t txPowerlevel)
{
    uint32_t value;
    switch (txPowerlevel)
    {
        case TX_POWER_LEVEL_MINUS_10P0_dBm:
            value = 4u;
            break;
        case TX_POWER_LEVEL_0P0_dBm:
            value = 8u;
            break;
        case TX_POWER_LEVEL_PLUS_3P0_dBm:
            value = 15u;
            break;
        default:
            return FALSE;
    }
    return mv_hal_ble_tx_power_set(BLE, value) == MV_HAL_STATUS_SUCCESS ? TRUE : FALSE;
}
