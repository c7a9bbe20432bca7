// EM9304 SPI link: header exchange, write and read transactions, the pads
// and the SPI master's power.
#include "mv_devices_em9304.h"

#include <cstring>

#include "hw/hw_reg.h"
#include "mv_bsp.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_iom.h"
#include "mv_hal_sysctrl.h"
#include "mv_util_delay.h"
#include "mv_util_stdio.h"
#include "orvane2_regs.h"

static_assert(sizeof(mv_devices_em9304_t) == 16, "the device record is four words");

const mv_devices_em9304_t g_sEm9304 = {
    0u,
    MV_DEVICES_EM9304_IOM,
    MV_DEVICES_EM9304_CS_PAD,
    MV_DEVICES_EM9304_READY_PAD,
};

const mv_hal_iom_config_t g_sEm9304IOMConfigSPI = {
    MV_HAL_IOM_SPIMODE, MV_HAL_IOM_8MHZ, false, false, 20u, 20u,
};

volatile bool spiTxInProgress;
volatile bool gIomDone;
uint32_t g_pui32HCIRXBuffer[EM9304_BUFFER_SIZE / 4u];

namespace
{

// A chunk goes out of here, so that the caller's packet may be a byte array
// of any alignment and the SPI master always gets whole words.
uint32_t g_staging[EM9304_BUFFER_SIZE / 4u];

constexpr uint32_t kOptions = MV_HAL_IOM_OPT_NO_OFFSET;
constexpr uint32_t kGpioOutputPadByte = ORVANE2_GPIO_PAD_FNSEL(ORVANE2_GPIO_FUNC_GPIO);
constexpr uint32_t kGpioInputPadByte = kGpioOutputPadByte | ORVANE2_GPIO_PAD_INPEN;
constexpr uint32_t kSpiInterrupts = MV_HAL_IOM_INT_CMDCMP | MV_HAL_IOM_INT_THR;
constexpr uint32_t kSpiPads[] = {MV_DEVICES_EM9304_SPI_CLK_PAD, MV_DEVICES_EM9304_SPI_MISO_PAD,
                                 MV_DEVICES_EM9304_SPI_MOSI_PAD};

bool iomEnabled(uint32_t module)
{
    return (hw_read32(ORVANE2_IOM_BASE(module) + ORVANE2_IOM_CFG) & ORVANE2_IOM_CFG_IFCEN) != 0u;
}

bool readyHigh(const mv_devices_em9304_t *psDevice)
{
    return ((mv_hal_gpio_input_read() >> psDevice->ui32DREADY) & 1u) != 0u;
}

void chipSelect(const mv_devices_em9304_t *psDevice, bool active)
{
    if (active)
    {
        mv_hal_gpio_out_bit_clear(psDevice->ui32IOMChipSelect);
    }
    else
    {
        mv_hal_gpio_out_bit_set(psDevice->ui32IOMChipSelect);
    }
}

bool waitReady(const mv_devices_em9304_t *psDevice)
{
    for (uint32_t i = 0; i < EM9304_MAX_POLLS; i++)
    {
        if (readyHigh(psDevice))
        {
            return true;
        }
        mv_util_delay_us(EM9304_POLL_US);
    }
    return readyHigh(psDevice);
}

// Polls for the SPI master's completion callback, a pause between checks,
// at most EM9304_MAX_POLLS times. No sleep: a completion interrupt that never
// comes (a stalled master, a lost interrupt) would leave a sleeping core
// with nothing to wake it, so the wait ends, as a failed transfer, after its
// polls whatever happens. True when the transfer finished without an error.
bool waitTransfer(uint32_t module)
{
    for (uint32_t i = 0; i < EM9304_MAX_POLLS && !gIomDone; i++)
    {
        mv_util_delay_us(EM9304_POLL_US);
    }
    return gIomDone && g_iom_error_status[module] == MV_HAL_IOM_SUCCESS;
}

// The header exchange of a transaction whose chip select is already low.
// On revision 0x22 both answer bytes are seen and the first must be the
// status; elsewhere only the second is read. False on a failed transfer or
// a wrong status (chip select is then raised and `what` printed).
bool exchangeHeader(const mv_devices_em9304_t *psDevice, uint8_t header, const char *what,
                    uint8_t &answer)
{
    const uint32_t module = psDevice->ui32IOMModule;
    const uint32_t cs = psDevice->ui32IOMChipSelect;
    if (isRevB2())
    {
        uint32_t tx = header;
        uint32_t rx = 0;
        if (mv_hal_iom_spi_fullduplex(module, cs, &tx, &rx, 2u, kOptions) != MV_HAL_IOM_SUCCESS)
        {
            return false;
        }
        const uint8_t status = static_cast<uint8_t>(rx);
        answer = static_cast<uint8_t>(rx >> 8);
        if (status != EM9304_STS1_READY_VALUE)
        {
            chipSelect(psDevice, false);
            mv_util_stdio_printf("%s", what);
            mv_util_stdio_printf("%d, %d\n", status, answer);
            return false;
        }
        return true;
    }
    uint32_t tx = header;
    uint32_t rx = 0;
    if (mv_hal_iom_spi_write(module, cs, &tx, 1u, kOptions) != MV_HAL_IOM_SUCCESS ||
        mv_hal_iom_spi_read(module, cs, &rx, 1u, kOptions) != MV_HAL_IOM_SUCCESS)
    {
        return false;
    }
    answer = static_cast<uint8_t>(rx);
    return true;
}

} // namespace

extern "C" void mv_devices_em9304_reset_state(void)
{
    spiTxInProgress = false;
    gIomDone = false;
    for (uint32_t &w : g_pui32HCIRXBuffer)
    {
        w = 0;
    }
    for (uint32_t &w : g_staging)
    {
        w = 0;
    }
}

extern "C" void iom_write_complete(void)
{
    gIomDone = true;
}

extern "C" bool isRevB2(void)
{
    return (hw_read32(ORVANE2_MCUCTRL_CHIPREV) & ORVANE2_CHIPREV_MASK) == ORVANE2_CHIPREV_B2;
}

extern "C" bool isPartNumber05(void)
{
    return (hw_read32(ORVANE2_MCUCTRL_CHIP_PN) >> 24) == 0x05u;
}

// ---- Transactions ----------------------------------------------------------

extern "C" uint8_t mv_devices_em9304_tx_starts(const mv_devices_em9304_t *psDevice)
{
    spiTxInProgress = true;
    chipSelect(psDevice, true);
    if (!waitReady(psDevice))
    {
        return 0u;
    }
    uint8_t space = 0;
    if (!exchangeHeader(psDevice, EM9304_SPI_HEADER_TX, "HCI TX Failed to starts\n", space))
    {
        return 0u;
    }
    return space;
}

extern "C" void mv_devices_em9304_tx_ends(void)
{
    mv_hal_iom_poll_complete(g_sEm9304.ui32IOMModule);
    chipSelect(&g_sEm9304, false);
    spiTxInProgress = false;
}

extern "C" bool mv_devices_em9304_block_write(const mv_devices_em9304_t *psDevice, uint8_t type,
                                              const uint8_t *pui8Values, uint32_t ui32NumBytes)
{
    if (ui32NumBytes + 1u > EM9304_BUFFER_SIZE)
    {
        mv_util_stdio_printf("HCI TX Error (STATUS ERROR) Packet Too Large\n");
        return false;
    }

    uint8_t *staging = reinterpret_cast<uint8_t *>(g_staging);
    uint32_t written = 0;
    bool first = true;
    uint32_t idle = 0;
    while (written < ui32NumBytes)
    {
        const uint32_t space = mv_devices_em9304_tx_starts(psDevice);
        const uint32_t left = ui32NumBytes - written;
        const uint32_t chunk = space < left ? space : left;
        if (chunk == 0u)
        {
            mv_devices_em9304_tx_ends();
            // An EM9304 that never gets ready (or never has room) must not
            // keep the scheduler here; the caller reboots the radio.
            if (++idle >= EM9304_MAX_IDLE_TRANSACTIONS)
            {
                mv_util_stdio_printf("HCI TX Error (TIMEOUT) EM9304 Not Ready\n");
                return false;
            }
            continue;
        }
        idle = 0;

        // The indicator costs a byte of the first chunk.
        if (first)
        {
            staging[0] = type;
            std::memcpy(staging + 1, pui8Values + written, chunk - 1u);
            written += chunk - 1u;
            first = false;
        }
        else
        {
            std::memcpy(staging, pui8Values + written, chunk);
            written += chunk;
        }

        gIomDone = false;
        if (mv_hal_iom_spi_write_nb(psDevice->ui32IOMModule, psDevice->ui32IOMChipSelect, g_staging,
                                    chunk, kOptions, iom_write_complete) != MV_HAL_IOM_SUCCESS)
        {
            mv_devices_em9304_tx_ends();
            return false;
        }
        const bool sent = waitTransfer(psDevice->ui32IOMModule);
        mv_devices_em9304_tx_ends();
        if (!sent)
        {
            return false;
        }
    }
    return true;
}

extern "C" uint32_t mv_devices_em9304_block_read(const mv_devices_em9304_t *psDevice,
                                                 uint32_t *pui32Values, uint32_t ui32NumBytes)
{
    (void)ui32NumBytes;
    if (spiTxInProgress)
    {
        mv_util_stdio_printf("HCI TX in progress\n");
        return 0u;
    }
    if (!readyHigh(psDevice))
    {
        return 0u;
    }

    chipSelect(psDevice, true);
    uint8_t length = 0;
    if (!exchangeHeader(psDevice, EM9304_SPI_HEADER_RX,
                        "HCI RX Error (STATUS ERROR) EM9304 Not Ready\n", length))
    {
        chipSelect(psDevice, false);
        return 0u;
    }

    uint32_t read = 0;
    if (readyHigh(psDevice) && length != 0u)
    {
        gIomDone = false;
        // Bytes of a transfer that did not finish are not a burst: nothing
        // is handed on rather than a buffer of stale bytes.
        if (mv_hal_iom_spi_read_nb(psDevice->ui32IOMModule, psDevice->ui32IOMChipSelect,
                                   pui32Values, length, kOptions,
                                   iom_write_complete) == MV_HAL_IOM_SUCCESS &&
            waitTransfer(psDevice->ui32IOMModule))
        {
            read = length;
        }
    }
    chipSelect(psDevice, false);
    return read;
}

// ---- SPI master power --------------------------------------------------------

extern "C" void mv_devices_em9304_spi_init(uint32_t ui32Module,
                                           const mv_hal_iom_config_t *psIomConfig)
{
    if (iomEnabled(ui32Module))
    {
        return;
    }
    mv_hal_iom_pwrctrl_enable(ui32Module);
    mv_bsp_iom_spi_pins_enable(ui32Module);
    mv_hal_iom_config(ui32Module, psIomConfig);
    mv_hal_iom_enable(ui32Module);
    mv_hal_iom_int_clear(ui32Module, kSpiInterrupts);
    mv_hal_iom_int_enable(ui32Module, kSpiInterrupts);
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_IOMASTER5);
    gIomDone = false;
}

extern "C" void mv_devices_em9304_spi_awake(uint32_t ui32Module)
{
    if (iomEnabled(ui32Module))
    {
        return;
    }
    mv_hal_iom_power_on_restore(ui32Module);
    mv_bsp_iom_spi_pins_enable(ui32Module);
    mv_hal_iom_enable(ui32Module);
}

extern "C" void mv_devices_em9304_spi_sleep(uint32_t ui32Module)
{
    if (!iomEnabled(ui32Module))
    {
        return;
    }
    mv_hal_iom_disable(ui32Module);
    mv_hal_iom_power_off_save(ui32Module);
    mv_devices_em9304_configure_spi_sleep();
}

extern "C" void mv_devices_em9304_configure_spi_sleep(void)
{
    // Driven low rather than left floating: a floating input of the EM9304
    // draws current.
    for (const uint32_t pad : kSpiPads)
    {
        mv_hal_gpio_out_bit_clear(pad);
        mv_hal_gpio_pad_edit(pad, MV_HAL_GPIO_CFG_PUSHPULL, kGpioOutputPadByte, 0u);
    }
}

// ---- Pads and the ready interrupt ------------------------------------------

extern "C" void mv_devices_em9304_config_pins(void)
{
    // Output bit first, so that chip select never glitches low.
    mv_hal_gpio_out_bit_set(g_sEm9304.ui32IOMChipSelect);
    mv_hal_gpio_pad_edit(g_sEm9304.ui32IOMChipSelect, MV_HAL_GPIO_CFG_PUSHPULL, kGpioOutputPadByte,
                         0u);
    mv_hal_gpio_pad_edit(g_sEm9304.ui32DREADY,
                         MV_HAL_GPIO_CFG_OUT_DISABLE | MV_HAL_GPIO_CFG_INT_RISING,
                         kGpioInputPadByte, 0u);
    mv_hal_gpio_int_clear(MV_HAL_GPIO_BIT(g_sEm9304.ui32DREADY));
}

extern "C" void mv_devices_em9304_enable_interrupt(void)
{
    mv_hal_gpio_int_enable(MV_HAL_GPIO_BIT(g_sEm9304.ui32DREADY));
}

extern "C" void mv_devices_em9304_disable_interrupt(void)
{
    mv_hal_gpio_int_disable(MV_HAL_GPIO_BIT(g_sEm9304.ui32DREADY));
}

extern "C" void mv_iomaster5_isr(void)
{
    const uint32_t status = mv_hal_iom_int_status_get(MV_DEVICES_EM9304_IOM, false);
    mv_hal_iom_int_clear(MV_DEVICES_EM9304_IOM, status);
    mv_hal_iom_int_service(MV_DEVICES_EM9304_IOM, status);
}
