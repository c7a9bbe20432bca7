/*
 * Orvane2 register map and the chip-level encodings that the drivers and the
 * virtual board's models must agree on.
 *
 * Addresses are absolute. Where the chip documentation leaves a value to us
 * (write-guard keys, the GPIO output and edge encodings, UART field layouts),
 * this file is the single place that fixes it; the driver in mcu/orvane2/hal
 * and the models in sim/orvane2 both include it.
 */
#ifndef ORVANE2_REGS_H
#define ORVANE2_REGS_H

#include <stdint.h>

/* ---- Interrupt lines (IRQ numbers; exception number = IRQ + 16) ---------- */
#define ORVANE2_IRQ_IOMSTR0 6u
#define ORVANE2_IRQ_IOMSTR5 11u
#define ORVANE2_IRQ_IOMSTR(n) (ORVANE2_IRQ_IOMSTR0 + (n))
#define ORVANE2_IRQ_GPIO 12u
#define ORVANE2_IRQ_CTIMER 13u
#define ORVANE2_IRQ_UART0 14u
#define ORVANE2_IRQ_UART1 15u
#define ORVANE2_IRQ_STIMER_CMPR0 19u
/* System-timer compares 0..7 have a line each. */
#define ORVANE2_IRQ_STIMER_CMPR(n) (ORVANE2_IRQ_STIMER_CMPR0 + (n))
/* The NVIC of this chip implements 32 external interrupts (exceptions 16..47). */
#define ORVANE2_IRQ_COUNT 32u

/* ---- Memory map ------------------------------------------------------------ */
#define ORVANE2_FLASH_BASE 0x00000000u
#define ORVANE2_FLASH_INSTANCE_SIZE 0x00080000u /* 512 KB per instance */
#define ORVANE2_FLASH_INSTANCES 2u
#define ORVANE2_FLASH_PAGE_SIZE 0x00002000u /* 8 KB */
#define ORVANE2_FLASH_PAGES_PER_INSTANCE (ORVANE2_FLASH_INSTANCE_SIZE / ORVANE2_FLASH_PAGE_SIZE)
#define ORVANE2_SRAM_BASE 0x10000000u
#define ORVANE2_SRAM_SIZE 0x00040000u /* 256 KB */
#define ORVANE2_SRAM_TOP (ORVANE2_SRAM_BASE + ORVANE2_SRAM_SIZE)

/* ---- Write-guard keys ------------------------------------------------------ */
/* Flash erase/program key the boot ROM checks (32 bits). */
#define ORVANE2_FLASH_PROGRAM_KEY 0x6A5F0C93u
/* Clock generator: clock control takes writes only while the key register
 * holds this value (8 bits). */
#define ORVANE2_CLKGEN_CLKKEY 0x5Cu
/* GPIO: pad, configuration and alternate registers take writes only while
 * the pad key register holds this value (8 bits). */
#define ORVANE2_GPIO_PADKEY 0x73u
/* Reset generator: software power-on-initialisation request (8 bits). */
#define ORVANE2_RSTGEN_POI_KEY 0x1Bu
/* Voltage comparator power-down key (8 bits). */
#define ORVANE2_VCOMP_PWDKEY 0x37u

/* ---- Reset generator --------------------------------------------------- */
#define ORVANE2_RSTGEN_BASE 0x40000000u
#define ORVANE2_RSTGEN_SWPOI (ORVANE2_RSTGEN_BASE + 0x004u)

/* ---- Clock generator ------------------------------------------------------- */
#define ORVANE2_CLKGEN_BASE 0x40004000u
#define ORVANE2_CLKGEN_OCTRL (ORVANE2_CLKGEN_BASE + 0x00Cu)
#define ORVANE2_CLKGEN_CLKOUT (ORVANE2_CLKGEN_BASE + 0x010u)
#define ORVANE2_CLKGEN_CLKKEY_REG (ORVANE2_CLKGEN_BASE + 0x014u)
#define ORVANE2_CLKGEN_CCTRL (ORVANE2_CLKGEN_BASE + 0x018u)
#define ORVANE2_CLKGEN_UARTEN (ORVANE2_CLKGEN_BASE + 0x034u)
#define ORVANE2_CLKGEN_RTCCTRL (ORVANE2_CLKGEN_BASE + 0x050u)

#define ORVANE2_CLKGEN_OCTRL_STOP_MASK 0x3u
#define ORVANE2_CLKGEN_OCTRL_OSEL (1u << 7)
#define ORVANE2_CLKGEN_CLKOUT_CKEN (1u << 7)
#define ORVANE2_CLKGEN_CCTRL_SYSCLK_24MHZ (1u << 0)
#define ORVANE2_CLKGEN_RTCCTRL_RSTOP (1u << 4)
/* Two-bit UART clock field per UART at bit 8 x n. */
#define ORVANE2_CLKGEN_UARTEN_SHIFT(n) (8u * (n))
#define ORVANE2_CLKGEN_UARTEN_FIELD(n) (0x3u << ORVANE2_CLKGEN_UARTEN_SHIFT(n))
#define ORVANE2_CLKGEN_UARTEN_DIS 0u
#define ORVANE2_CLKGEN_UARTEN_EN 1u

#define ORVANE2_SYSCLK_48MHZ 48000000u
#define ORVANE2_SYSCLK_24MHZ 24000000u

/* ---- Voltage comparator ---------------------------------------------------- */
#define ORVANE2_VCOMP_BASE 0x4000C000u
#define ORVANE2_VCOMP_PWDKEY_REG (ORVANE2_VCOMP_BASE + 0x008u)

/* ---- GPIO ------------------------------------------------------------------ */
#define ORVANE2_GPIO_BASE 0x40010000u
#define ORVANE2_GPIO_PADS 50u
#define ORVANE2_GPIO_PADREG(pad) (ORVANE2_GPIO_BASE + 0x000u + 4u * ((pad) / 4u))
#define ORVANE2_GPIO_CFG(pad) (ORVANE2_GPIO_BASE + 0x040u + 4u * ((pad) / 8u))
#define ORVANE2_GPIO_PADKEY_REG (ORVANE2_GPIO_BASE + 0x060u)
#define ORVANE2_GPIO_ALTPADREG(pad) (ORVANE2_GPIO_BASE + 0x0E0u + 4u * ((pad) / 4u))
/* Bit registers: the word for pads 32..49 follows the one for pads 0..31. */
#define ORVANE2_GPIO_RD(pad) (ORVANE2_GPIO_BASE + 0x080u + 4u * ((pad) / 32u))
#define ORVANE2_GPIO_WT(pad) (ORVANE2_GPIO_BASE + 0x088u + 4u * ((pad) / 32u))
#define ORVANE2_GPIO_WTS(pad) (ORVANE2_GPIO_BASE + 0x090u + 4u * ((pad) / 32u))
#define ORVANE2_GPIO_WTC(pad) (ORVANE2_GPIO_BASE + 0x098u + 4u * ((pad) / 32u))
#define ORVANE2_GPIO_EN(pad) (ORVANE2_GPIO_BASE + 0x0A0u + 4u * ((pad) / 32u))
#define ORVANE2_GPIO_ENS(pad) (ORVANE2_GPIO_BASE + 0x0A8u + 4u * ((pad) / 32u))
#define ORVANE2_GPIO_ENC(pad) (ORVANE2_GPIO_BASE + 0x0B4u + 4u * ((pad) / 32u))
#define ORVANE2_GPIO_INT0EN (ORVANE2_GPIO_BASE + 0x200u)
#define ORVANE2_GPIO_INT0STAT (ORVANE2_GPIO_BASE + 0x204u)
#define ORVANE2_GPIO_INT0CLR (ORVANE2_GPIO_BASE + 0x208u)
#define ORVANE2_GPIO_INT1EN (ORVANE2_GPIO_BASE + 0x210u)
#define ORVANE2_GPIO_INT1STAT (ORVANE2_GPIO_BASE + 0x214u)
#define ORVANE2_GPIO_INT1CLR (ORVANE2_GPIO_BASE + 0x218u)
#define ORVANE2_GPIO_BIT(pad) (1u << ((pad) % 32u))

/* Pad byte: function select in bits 5..3, input enable in bit 1. */
#define ORVANE2_GPIO_PAD_FNSEL_SHIFT 3u
#define ORVANE2_GPIO_PAD_FNSEL_MASK (0x7u << ORVANE2_GPIO_PAD_FNSEL_SHIFT)
#define ORVANE2_GPIO_PAD_FNSEL(fn) (((uint32_t)(fn)&0x7u) << ORVANE2_GPIO_PAD_FNSEL_SHIFT)
#define ORVANE2_GPIO_PAD_INPEN (1u << 1)
/* Function number that hands a pad to the GPIO block. */
#define ORVANE2_GPIO_FUNC_GPIO 3u

/* Configuration field (the low three bits of a pad's nibble):
 * bits 2..1 output mode, bit 0 interrupt edge of a GPIO input. */
#define ORVANE2_GPIO_CFG_FIELD_MASK 0x7u
#define ORVANE2_GPIO_CFG_OUT_MASK 0x6u
#define ORVANE2_GPIO_CFG_OUT_DISABLE 0x0u
#define ORVANE2_GPIO_CFG_OUT_PUSHPULL 0x2u
#define ORVANE2_GPIO_CFG_OUT_OPENDRAIN 0x4u
#define ORVANE2_GPIO_CFG_OUT_TRISTATE 0x6u
#define ORVANE2_GPIO_CFG_INT_RISING 0x0u
#define ORVANE2_GPIO_CFG_INT_FALLING 0x1u

/* ---- UART ------------------------------------------------------------------ */
#define ORVANE2_UART_COUNT 2u
#define ORVANE2_UART_BASE(n) (0x4001C000u + 0x1000u * (n))
#define ORVANE2_UART_DR 0x000u
#define ORVANE2_UART_FR 0x018u
#define ORVANE2_UART_IBRD 0x024u
#define ORVANE2_UART_FBRD 0x028u
#define ORVANE2_UART_LCRH 0x02Cu
#define ORVANE2_UART_CR 0x030u
#define ORVANE2_UART_IFLS 0x034u
#define ORVANE2_UART_IER 0x038u
#define ORVANE2_UART_IES 0x03Cu
#define ORVANE2_UART_MIS 0x040u
#define ORVANE2_UART_IEC 0x044u

#define ORVANE2_UART_FR_BUSY (1u << 3)
#define ORVANE2_UART_FR_RXFE (1u << 4)
#define ORVANE2_UART_FR_TXFF (1u << 5)
#define ORVANE2_UART_FR_RXFF (1u << 6)
#define ORVANE2_UART_FR_TXFE (1u << 7)

#define ORVANE2_UART_FBRD_MASK 0x3Fu

/* Line control: parity enable/even/stick, two stop bits, FIFOs, word length. */
#define ORVANE2_UART_LCRH_PEN (1u << 1)
#define ORVANE2_UART_LCRH_EPS (1u << 2)
#define ORVANE2_UART_LCRH_STP2 (1u << 3)
#define ORVANE2_UART_LCRH_FEN (1u << 4)
#define ORVANE2_UART_LCRH_WLEN_SHIFT 5u
#define ORVANE2_UART_LCRH_WLEN_MASK (0x3u << ORVANE2_UART_LCRH_WLEN_SHIFT)
#define ORVANE2_UART_LCRH_SPS (1u << 7)
#define ORVANE2_UART_LCRH_PARITY_MASK                                                              \
    (ORVANE2_UART_LCRH_PEN | ORVANE2_UART_LCRH_EPS | ORVANE2_UART_LCRH_SPS)
#define ORVANE2_UART_DATA_BITS_5 0x00u
#define ORVANE2_UART_DATA_BITS_6 0x20u
#define ORVANE2_UART_DATA_BITS_7 0x40u
#define ORVANE2_UART_DATA_BITS_8 0x60u
#define ORVANE2_UART_PARITY_NONE 0x00u
#define ORVANE2_UART_PARITY_ODD ORVANE2_UART_LCRH_PEN
#define ORVANE2_UART_PARITY_EVEN (ORVANE2_UART_LCRH_PEN | ORVANE2_UART_LCRH_EPS)

/* Control: enable, clock enable and select, transmit/receive enables, flow control. */
#define ORVANE2_UART_CR_UARTEN (1u << 0)
#define ORVANE2_UART_CR_CLKEN (1u << 3)
#define ORVANE2_UART_CR_CLKSEL (1u << 4)
#define ORVANE2_UART_CR_TXE (1u << 8)
#define ORVANE2_UART_CR_RXE (1u << 9)
#define ORVANE2_UART_CR_RTSEN (1u << 14)
#define ORVANE2_UART_CR_CTSEN (1u << 15)
#define ORVANE2_UART_CR_FLOW_MASK (ORVANE2_UART_CR_RTSEN | ORVANE2_UART_CR_CTSEN)
#define ORVANE2_UART_CR_ENABLE_MASK                                                                \
    (ORVANE2_UART_CR_UARTEN | ORVANE2_UART_CR_TXE | ORVANE2_UART_CR_RXE)

/* FIFO level select: bits 2..0 transmit, bits 5..3 receive; the level is
 * 1/8, 1/4, 1/2, 3/4 or 7/8 of the 32-entry FIFO for codes 0..4. */
#define ORVANE2_UART_IFLS_TX_MASK 0x07u
#define ORVANE2_UART_IFLS_RX_SHIFT 3u
#define ORVANE2_UART_IFLS_RX_MASK (0x7u << ORVANE2_UART_IFLS_RX_SHIFT)
#define ORVANE2_UART_FIFO_DEPTH 32u

/* Interrupt bits (enable, raw and masked status, clear). */
#define ORVANE2_UART_INT_RX (1u << 4)
#define ORVANE2_UART_INT_TX (1u << 5)
#define ORVANE2_UART_INT_RT (1u << 6)
#define ORVANE2_UART_INT_OE (1u << 10)
#define ORVANE2_UART_INT_ALL 0x7FFu

/* Reference clock of the baud generator. */
#define ORVANE2_UART_CLOCK_HZ 24000000u

/* ---- Cache controller ---------------------------------------------------- */
#define ORVANE2_CACHECTRL_BASE 0x40018000u
#define ORVANE2_CACHECTRL_CACHECFG (ORVANE2_CACHECTRL_BASE + 0x000u)
#define ORVANE2_CACHECTRL_CTRL (ORVANE2_CACHECTRL_BASE + 0x008u)
#define ORVANE2_CACHECTRL_CACHECFG_ENABLE (1u << 0)
#define ORVANE2_CACHECTRL_CTRL_ENABLE (1u << 0)
#define ORVANE2_CACHECTRL_CTRL_READY (1u << 2)

/* ---- MCU control ----------------------------------------------------------- */
#define ORVANE2_MCUCTRL_BASE 0x40020000u
#define ORVANE2_MCUCTRL_CHIP_PN (ORVANE2_MCUCTRL_BASE + 0x000u)
#define ORVANE2_MCUCTRL_CHIPID0 (ORVANE2_MCUCTRL_BASE + 0x004u)
#define ORVANE2_MCUCTRL_CHIPID1 (ORVANE2_MCUCTRL_BASE + 0x008u)
#define ORVANE2_MCUCTRL_CHIPREV (ORVANE2_MCUCTRL_BASE + 0x00Cu)
#define ORVANE2_MCUCTRL_VENDORID (ORVANE2_MCUCTRL_BASE + 0x010u)
#define ORVANE2_MCUCTRL_ICODEFAULTADDR (ORVANE2_MCUCTRL_BASE + 0x1C0u)
#define ORVANE2_MCUCTRL_DCODEFAULTADDR (ORVANE2_MCUCTRL_BASE + 0x1C4u)
#define ORVANE2_MCUCTRL_SYSFAULTADDR (ORVANE2_MCUCTRL_BASE + 0x1C8u)
#define ORVANE2_MCUCTRL_FAULTSTATUS (ORVANE2_MCUCTRL_BASE + 0x1CCu)
#define ORVANE2_MCUCTRL_TPIUCTRL (ORVANE2_MCUCTRL_BASE + 0x250u)

#define ORVANE2_MCUCTRL_PN_QUALIFIED (1u << 0)
#define ORVANE2_MCUCTRL_PN_SRAM_SHIFT 16u
#define ORVANE2_MCUCTRL_PN_FLASH_SHIFT 20u
#define ORVANE2_MCUCTRL_PN_SIZE_MASK 0xFu
#define ORVANE2_MCUCTRL_FAULT_ICODE (1u << 0)
#define ORVANE2_MCUCTRL_FAULT_DCODE (1u << 1)
#define ORVANE2_MCUCTRL_FAULT_SYS (1u << 2)
#define ORVANE2_MCUCTRL_TPIUCTRL_ENABLE (1u << 0)
/* Trace-port control for the serial-wire output: port on, 1 MHz source. */
#define ORVANE2_MCUCTRL_TPIUCTRL_SWO 0x201u

/* Debug ROM table: peripheral and component identification words. */
#define ORVANE2_ROMTABLE_BASE 0xF0000000u
#define ORVANE2_ROMTABLE_PID(n) (0xF0000FE0u + 4u * (n))
#define ORVANE2_ROMTABLE_CID(n) (0xF0000FF0u + 4u * (n))

/* ---- Power controller ---------------------------------------------------- */
#define ORVANE2_PWRCTRL_BASE 0x40021000u
#define ORVANE2_PWRCTRL_SUPPLYSRC (ORVANE2_PWRCTRL_BASE + 0x000u)
#define ORVANE2_PWRCTRL_POWERSTATUS (ORVANE2_PWRCTRL_BASE + 0x004u)
#define ORVANE2_PWRCTRL_DEVICEEN (ORVANE2_PWRCTRL_BASE + 0x008u)
#define ORVANE2_PWRCTRL_MEMEN (ORVANE2_PWRCTRL_BASE + 0x010u)
#define ORVANE2_PWRCTRL_PWRONSTATUS (ORVANE2_PWRCTRL_BASE + 0x014u)
#define ORVANE2_PWRCTRL_MISC (ORVANE2_PWRCTRL_BASE + 0x018u)
#define ORVANE2_PWRCTRL_CLKREQ (ORVANE2_PWRCTRL_BASE + 0x020u)

#define ORVANE2_PWRCTRL_SUPPLY_MEMBUCK (1u << 0)
#define ORVANE2_PWRCTRL_SUPPLY_COREBUCK (1u << 1)
#define ORVANE2_PWRCTRL_SUPPLY_BIT2 (1u << 2)
#define ORVANE2_PWRCTRL_STATUS_MEMBUCK (1u << 0)
#define ORVANE2_PWRCTRL_STATUS_COREBUCK (1u << 1)
#define ORVANE2_PWRCTRL_MISC_LOWPOWER (0x3u << 1)

/* Peripheral enable bits (one-hot selectors). */
#define ORVANE2_PWRCTRL_DEV_IOS (1u << 0)
#define ORVANE2_PWRCTRL_DEV_IOM(n) (1u << (1u + (n)))
#define ORVANE2_PWRCTRL_DEV_UART(n) (1u << (7u + (n)))
#define ORVANE2_PWRCTRL_DEV_ADC (1u << 9)
#define ORVANE2_PWRCTRL_DEV_PDM (1u << 10)

/* Memory enable bits. */
#define ORVANE2_PWRCTRL_MEM_SRAM_MASK 0x000007FFu
#define ORVANE2_PWRCTRL_MEM_FLASH0 (1u << 11)
#define ORVANE2_PWRCTRL_MEM_FLASH1 (1u << 12)
#define ORVANE2_PWRCTRL_MEM_CACHE_MASK 0xA0000000u

/* Power-on status bits. */
#define ORVANE2_PWRCTRL_PWRON_IOS_UART (1u << 1)
#define ORVANE2_PWRCTRL_PWRON_IOM012 (1u << 2)
#define ORVANE2_PWRCTRL_PWRON_IOM345 (1u << 3)
#define ORVANE2_PWRCTRL_PWRON_PDM (1u << 4)
#define ORVANE2_PWRCTRL_PWRON_FLASH0 (1u << 5)
#define ORVANE2_PWRCTRL_PWRON_FLASH1 (1u << 6)
#define ORVANE2_PWRCTRL_PWRON_ADC (1u << 7)
#define ORVANE2_PWRCTRL_PWRON_SRAM_SHIFT 8u
#define ORVANE2_PWRCTRL_PWRON_SRAM_MASK (0x7FFu << ORVANE2_PWRCTRL_PWRON_SRAM_SHIFT)
#define ORVANE2_PWRCTRL_PWRON_CACHE_MASK 0x00280000u

/* ---- SPI/I2C masters (IOM 0..5) ------------------------------------------ */
#define ORVANE2_IOM_COUNT 6u
#define ORVANE2_IOM_BASE(n) (0x50004000u + 0x1000u * (n))
#define ORVANE2_IOM_FIFO 0x000u
#define ORVANE2_IOM_FIFOPTR 0x100u
#define ORVANE2_IOM_FIFOTHR 0x108u
#define ORVANE2_IOM_CLKCFG 0x10Cu
#define ORVANE2_IOM_CMD 0x110u
#define ORVANE2_IOM_CFG 0x11Cu
#define ORVANE2_IOM_INTEN 0x200u
#define ORVANE2_IOM_INTSTAT 0x204u
#define ORVANE2_IOM_INTCLR 0x208u

/* FIFO: 128 bytes, or 64 each way with the split FIFO. */
#define ORVANE2_IOM_FIFO_SIZE 128u
#define ORVANE2_IOM_FIFO_SPLIT_SIZE 64u
#define ORVANE2_IOM_FIFOPTR_FILL_MASK 0xFFu
#define ORVANE2_IOM_FIFOTHR_WRITE_SHIFT 8u
#define ORVANE2_IOM_FIFOTHR_WRITE_MASK (0x7Fu << ORVANE2_IOM_FIFOTHR_WRITE_SHIFT)
#define ORVANE2_IOM_FIFOTHR_READ_MASK 0x7Fu

/* Clock configuration: power-of-two select, divide by 3, divider enable,
 * low and total periods. The bus clock source is 48 MHz. */
#define ORVANE2_IOM_CLK_SOURCE_HZ 48000000u
#define ORVANE2_IOM_CLKCFG_FSEL_SHIFT 8u
#define ORVANE2_IOM_CLKCFG_FSEL_MASK (0x7u << ORVANE2_IOM_CLKCFG_FSEL_SHIFT)
#define ORVANE2_IOM_CLKCFG_DIV3 (1u << 11)
#define ORVANE2_IOM_CLKCFG_DIVEN (1u << 12)
#define ORVANE2_IOM_CLKCFG_LOWPER_SHIFT 16u
#define ORVANE2_IOM_CLKCFG_LOWPER_MASK (0xFFu << ORVANE2_IOM_CLKCFG_LOWPER_SHIFT)
#define ORVANE2_IOM_CLKCFG_TOTPER_SHIFT 24u
#define ORVANE2_IOM_CLKCFG_TOTPER_MASK (0xFFu << ORVANE2_IOM_CLKCFG_TOTPER_SHIFT)

/* Command: length bits 7..0 and 11..8, chip select, caller options, read. */
#define ORVANE2_IOM_CMD_LEN_LOW_MASK 0xFFu
#define ORVANE2_IOM_CMD_LEN_HIGH_SHIFT 23u
#define ORVANE2_IOM_CMD_LEN_HIGH_MASK (0xFu << ORVANE2_IOM_CMD_LEN_HIGH_SHIFT)
#define ORVANE2_IOM_CMD_CHSEL_SHIFT 16u
#define ORVANE2_IOM_CMD_CHSEL_MASK (0x7u << ORVANE2_IOM_CMD_CHSEL_SHIFT)
#define ORVANE2_IOM_CMD_OPTIONS_MASK 0x5C00FF00u
#define ORVANE2_IOM_CMD_OFFSET_SHIFT 8u
#define ORVANE2_IOM_CMD_OFFSET_MASK (0xFFu << ORVANE2_IOM_CMD_OFFSET_SHIFT)
#define ORVANE2_IOM_CMD_NO_OFFSET (1u << 30)
#define ORVANE2_IOM_CMD_READ (1u << 31)
#define ORVANE2_IOM_MAX_LENGTH 4095u

/* Configuration: interface mode, polarity, phase, split FIFO, high speed,
 * interface enable. */
#define ORVANE2_IOM_CFG_IFCSEL_SPI (1u << 0)
#define ORVANE2_IOM_CFG_SPOL (1u << 1)
#define ORVANE2_IOM_CFG_SPHA (1u << 2)
#define ORVANE2_IOM_CFG_FULLDUP (1u << 3)
#define ORVANE2_IOM_CFG_HIGHSPEED (1u << 5)
#define ORVANE2_IOM_CFG_IFCEN (1u << 31)

/* Interrupt sources. */
#define ORVANE2_IOM_INT_CMDCMP (1u << 0)
#define ORVANE2_IOM_INT_THR (1u << 1)
#define ORVANE2_IOM_INT_OPERATION_MASK 0xCCu
#define ORVANE2_IOM_INT_NAK (1u << 4)
#define ORVANE2_IOM_INT_ARB_MASK 0x700u
#define ORVANE2_IOM_INT_ALL 0x7FFu

/* Silicon revisions the IOM driver branches on (low byte of CHIPREV). */
#define ORVANE2_CHIPREV_MASK 0xFFu
#define ORVANE2_CHIPREV_B0 0x20u
#define ORVANE2_CHIPREV_B2 0x22u

/* IOM 4 data-out pad and its pad functions (function select values). */
#define ORVANE2_IOM4_MOSI_PAD 44u
#define ORVANE2_IOM4_MOSI_FUNC 5u

/* ---- Counter/timers and system timer ---------------------------------- */
#define ORVANE2_CTIMER_BASE 0x40008000u
#define ORVANE2_CTIMER_COUNT 4u
#define ORVANE2_CTIMER_TMR(n) (ORVANE2_CTIMER_BASE + 0x10u * (n))
#define ORVANE2_CTIMER_CMPRA(n) (ORVANE2_CTIMER_BASE + 0x10u * (n) + 0x4u)
#define ORVANE2_CTIMER_CMPRB(n) (ORVANE2_CTIMER_BASE + 0x10u * (n) + 0x8u)
#define ORVANE2_CTIMER_CTRL(n) (ORVANE2_CTIMER_BASE + 0x10u * (n) + 0xCu)
#define ORVANE2_CTIMER_INTEN (ORVANE2_CTIMER_BASE + 0x200u)
#define ORVANE2_CTIMER_INTSTAT (ORVANE2_CTIMER_BASE + 0x204u)
#define ORVANE2_CTIMER_INTCLR (ORVANE2_CTIMER_BASE + 0x208u)

/* Per-segment control (segment B in the high half): enable, clock select,
 * function, compare 0 and compare 1 interrupt, clear; bit 31 links. */
#define ORVANE2_CTIMER_CTRL_EN (1u << 0)
#define ORVANE2_CTIMER_CTRL_CLK_SHIFT 1u
#define ORVANE2_CTIMER_CTRL_CLK_MASK (0x1Fu << ORVANE2_CTIMER_CTRL_CLK_SHIFT)
#define ORVANE2_CTIMER_CTRL_FN_SHIFT 6u
#define ORVANE2_CTIMER_CTRL_FN_MASK (0x7u << ORVANE2_CTIMER_CTRL_FN_SHIFT)
#define ORVANE2_CTIMER_CTRL_IE0 (1u << 9)
#define ORVANE2_CTIMER_CTRL_IE1 (1u << 10)
#define ORVANE2_CTIMER_CTRL_CLR (1u << 11)
#define ORVANE2_CTIMER_CTRL_LINK (1u << 31)

/* Functions: count to compare 0 once / repeatedly, pulse (compare 0 then
 * compare 1) once / repeatedly, continuous. */
#define ORVANE2_CTIMER_FN_SINGLE_COUNT 0u
#define ORVANE2_CTIMER_FN_REPEAT_COUNT 1u
#define ORVANE2_CTIMER_FN_SINGLE_PULSE 2u
#define ORVANE2_CTIMER_FN_REPEAT_PULSE 3u
#define ORVANE2_CTIMER_FN_CONTINUOUS 4u

/* Clock selects. 1..5 run from the high-frequency oscillator (they need the
 * clock request cleared); the low-frequency ones keep counting in deep sleep. */
#define ORVANE2_CTIMER_CLK_PIN 0x00u
#define ORVANE2_CTIMER_CLK_HFRC_DIV4 0x01u    /* 12 MHz */
#define ORVANE2_CTIMER_CLK_HFRC_DIV16 0x02u   /* 3 MHz */
#define ORVANE2_CTIMER_CLK_HFRC_DIV256 0x03u  /* 187.5 kHz */
#define ORVANE2_CTIMER_CLK_HFRC_DIV1024 0x04u /* 46.875 kHz */
#define ORVANE2_CTIMER_CLK_HFRC_DIV4K 0x05u   /* 11.71875 kHz */
#define ORVANE2_CTIMER_CLK_XT 0x06u           /* 32768 Hz */
#define ORVANE2_CTIMER_CLK_XT_DIV2 0x07u      /* 16384 Hz */
#define ORVANE2_CTIMER_CLK_XT_DIV16 0x08u     /* 2048 Hz */
#define ORVANE2_CTIMER_CLK_XT_DIV256 0x09u    /* 128 Hz */
#define ORVANE2_CTIMER_CLK_LFRC_DIV2 0x0Au    /* 512 Hz */
#define ORVANE2_CTIMER_CLK_LFRC_DIV32 0x0Bu   /* 32 Hz */
#define ORVANE2_CTIMER_CLK_LFRC_DIV1K 0x0Cu   /* 1 Hz */
#define ORVANE2_CTIMER_CLK_HF_FIRST 0x01u
#define ORVANE2_CTIMER_CLK_HF_LAST 0x05u

/* Interrupt status bits: compare 0 of timer n segment A / B in bits 2n and
 * 2n + 1, compare 1 eight bits higher (linked timers use segment A's). */
#define ORVANE2_CTIMER_INT_CMP0(timer, segB) (1u << (2u * (timer) + (segB)))
#define ORVANE2_CTIMER_INT_CMP1(timer, segB) (1u << (8u + 2u * (timer) + (segB)))

#define ORVANE2_STIMER_CFG (ORVANE2_CTIMER_BASE + 0x100u)
#define ORVANE2_STIMER_COUNTER (ORVANE2_CTIMER_BASE + 0x104u)
#define ORVANE2_STIMER_CMPR(n) (ORVANE2_CTIMER_BASE + 0x110u + 4u * (n))
#define ORVANE2_STIMER_INTEN (ORVANE2_CTIMER_BASE + 0x300u)
#define ORVANE2_STIMER_INTSTAT (ORVANE2_CTIMER_BASE + 0x304u)
#define ORVANE2_STIMER_INTCLR (ORVANE2_CTIMER_BASE + 0x308u)
#define ORVANE2_STIMER_COMPARES 8u

#define ORVANE2_STIMER_CFG_CLKSEL_MASK 0xFu
#define ORVANE2_STIMER_CFG_COMPARE_EN(n) (1u << (8u + (n)))
#define ORVANE2_STIMER_CFG_FREEZE (1u << 31)
/* Clock selects; 1 and 2 run from the high-frequency oscillator. */
#define ORVANE2_STIMER_CLK_NONE 0u
#define ORVANE2_STIMER_CLK_HFRC_DIV16 1u  /* 3 MHz */
#define ORVANE2_STIMER_CLK_HFRC_DIV256 2u /* 187.5 kHz */
#define ORVANE2_STIMER_CLK_XT 3u          /* 32768 Hz */
#define ORVANE2_STIMER_CLK_XT_DIV2 4u     /* 16384 Hz */
#define ORVANE2_STIMER_CLK_XT_DIV32 5u    /* 1024 Hz */
#define ORVANE2_STIMER_CLK_LFRC 6u        /* 1024 Hz */
#define ORVANE2_STIMER_INT_COMPARE(n) (1u << (n))

/* Clock-request word: bit 2 set while no timer needs the high-frequency
 * oscillator. */
#define ORVANE2_PWRCTRL_CLKREQ_NO_HFRC (1u << 2)

/* ---- Trace port (chip side of the TPIU, ARMv7-M registers are in cmsis) -- */
#define ORVANE2_TPIU_CSPSR 0xE0040004u
#define ORVANE2_TPIU_ACPR 0xE0040010u
#define ORVANE2_TPIU_SPPR 0xE00400F0u
#define ORVANE2_TPIU_FFCR 0xE0040304u
#define ORVANE2_TPIU_ITCTRL 0xE0040F00u
#define ORVANE2_TPIU_SPPR_NRZ 2u

#endif /* ORVANE2_REGS_H */
