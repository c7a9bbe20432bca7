/*
 * Orvane3 register map: addresses, bit fields and write-guard keys.
 *
 * The chip support drivers and the virtual board's chip models both include
 * this header, so the two can never disagree on an encoding. Where the chip
 * leaves a value to us (keys, cause bits, clock-source numbers, interrupt
 * status layout) the choice is made here, once.
 *
 * Plain C macros: the header is read by C and C++ code alike.
 */
#ifndef MV_HAL_ORVANE3_REGS_H
#define MV_HAL_ORVANE3_REGS_H

/* ---- Interrupt numbers (external interrupt n = vector 16 + n) ---------- */
#define O3_IRQ_BROWNOUT 0u
#define O3_IRQ_WATCHDOG 1u
#define O3_IRQ_RTC 2u
#define O3_IRQ_VCOMP 3u
#define O3_IRQ_BLE 12u
#define O3_IRQ_GPIO 13u
#define O3_IRQ_CTIMER 14u
#define O3_IRQ_UART0 15u
#define O3_IRQ_UART1 16u
#define O3_IRQ_SCARD 17u
#define O3_IRQ_STIMER 22u
#define O3_IRQ_STIMER_CMPR0 23u /* compare n on 23 + n, n = 0..7 */
#define O3_IRQ_CLKGEN 31u

/* ---- Reset generator ---------------------------------------------------- */
#define O3_RSTGEN_BASE 0x40000000u
#define O3_RSTGEN_CFG 0x40000000u
#define O3_RSTGEN_CFG_BODHREN (1u << 0) /* brown-out reset enable */
#define O3_RSTGEN_CFG_WDREN (1u << 1)   /* watchdog reset enable */
#define O3_RSTGEN_POI 0x40000004u       /* power-on-initialisation request */
#define O3_RSTGEN_SWPOR 0x40000008u     /* software reset request */
#define O3_RSTGEN_TPIU_RST 0x40000014u
#define O3_RSTGEN_INTEN 0x40000200u
#define O3_RSTGEN_INTSTAT 0x40000204u
#define O3_RSTGEN_INTCLR 0x40000208u
#define O3_RSTGEN_INTSET 0x4000020Cu
#define O3_RSTGEN_INT_BROWNOUT (1u << 0)
/* Each request register acts only on its own 8-bit key. */
#define O3_RSTGEN_POI_KEY 0x1Bu
#define O3_RSTGEN_SWPOR_KEY 0xD4u

/* Reset status: survives every reset but power loss; writing 0 clears it. */
#define O3_RSTGEN_STAT 0x4FFFF000u
#define O3_RSTGEN_STAT_EXTERNAL (1u << 0)
#define O3_RSTGEN_STAT_POWER_ON (1u << 1)
#define O3_RSTGEN_STAT_BROWNOUT (1u << 2)
#define O3_RSTGEN_STAT_SWPOR (1u << 3)
#define O3_RSTGEN_STAT_SWPOI (1u << 4)
#define O3_RSTGEN_STAT_DEBUGGER (1u << 5)
#define O3_RSTGEN_STAT_WATCHDOG (1u << 6)
#define O3_RSTGEN_STAT_BO_UNREG (1u << 7)
#define O3_RSTGEN_STAT_BO_CORE (1u << 8)
#define O3_RSTGEN_STAT_BO_MEM (1u << 9)
#define O3_RSTGEN_STAT_BO_BLE (1u << 10)

/* ---- Clock generator ---------------------------------------------------- */
#define O3_CLKGEN_BASE 0x40004000u
#define O3_CLKGEN_OCTRL 0x4000400Cu
#define O3_CLKGEN_OCTRL_STOPXT (1u << 0) /* crystal oscillator stop */
#define O3_CLKGEN_OCTRL_STOPRC (1u << 1) /* low-frequency RC oscillator stop */
#define O3_CLKGEN_OCTRL_OSEL (1u << 7)   /* RTC runs from the RC oscillator */
#define O3_CLKGEN_CLKKEY 0x40004014u
#define O3_CLKGEN_CLKKEY_VALUE 0x47u
#define O3_CLKGEN_CCTRL 0x40004018u
#define O3_CLKGEN_CCTRL_CORESEL_DIV2 (1u << 0)
#define O3_CLKGEN_CCTRL_CORESEL_MASK 0x7u
#define O3_CLKGEN_STATUS 0x4000401Cu
#define O3_CLKGEN_STATUS_OMODE (1u << 0)
#define O3_CLKGEN_STATUS_XTAL_FAILED (1u << 1)
#define O3_CLKGEN_HFADJ 0x40004020u
#define O3_CLKGEN_HFADJ_EN (1u << 0)
#define O3_CLKGEN_FREQCTRL 0x40004034u
#define O3_CLKGEN_FREQCTRL_BURST_REQ (1u << 0)
#define O3_CLKGEN_FREQCTRL_BURST_ACK (1u << 1)
#define O3_CLKGEN_FREQCTRL_BURST_STATUS (1u << 2)
#define O3_CLKGEN_MISC 0x4000403Cu
#define O3_CLKGEN_MISC_REV12_VALUE 0x0FC0400Fu
#define O3_CLKGEN_RTC_CTRL 0x40004250u
#define O3_CLKGEN_RTC_CTRL_RSTOP (1u << 4)

/* ---- Counter/timers and system timer ------------------------------------ */
#define O3_CTIMER_BASE 0x40008000u
#define O3_CTIMER_COUNT 8u
#define O3_CTIMER_STRIDE 0x20u
#define O3_CTIMER_TMR(n) (0x40008000u + 0x20u * (n))
#define O3_CTIMER_CMPRA(n) (0x40008004u + 0x20u * (n))
#define O3_CTIMER_CMPRB(n) (0x40008008u + 0x20u * (n))
#define O3_CTIMER_CTRL(n) (0x4000800Cu + 0x20u * (n))
/* Per segment half of the control word (segment B: shifted left 16). */
#define O3_CTIMER_CTRL_EN (1u << 0)
#define O3_CTIMER_CTRL_CLK_SHIFT 1u
#define O3_CTIMER_CTRL_CLK_MASK (0x1Fu << 1)
#define O3_CTIMER_CTRL_FN_SHIFT 6u
#define O3_CTIMER_CTRL_FN_MASK (0x7u << 6)
#define O3_CTIMER_CTRL_IE0 (1u << 9)  /* compare-0 match sets its status bit */
#define O3_CTIMER_CTRL_IE1 (1u << 10) /* compare-1 match sets its status bit */
#define O3_CTIMER_CTRL_CLR (1u << 11) /* holds the segment at zero */
#define O3_CTIMER_CTRL_LINK (1u << 31)
/* Functions. */
#define O3_CTIMER_FN_SINGLE_COUNT 0u /* count to compare 0, then hold */
#define O3_CTIMER_FN_REPEAT_COUNT 1u /* count to compare 0, restart from 0 */
#define O3_CTIMER_FN_PULSE_ONCE 2u   /* active from compare 0, stop at compare 1 */
#define O3_CTIMER_FN_PULSE_CONT 3u   /* active from compare 0, restart at compare 1 */
#define O3_CTIMER_FN_CONTINUOUS 6u   /* free-running, wraps at the segment width */
/* Clock sources (control bits 1..5). */
#define O3_CTIMER_CLK_TMRPIN 0x00u
#define O3_CTIMER_CLK_HFRC_DIV4 0x01u    /* 12 MHz */
#define O3_CTIMER_CLK_HFRC_DIV16 0x02u   /* 3 MHz */
#define O3_CTIMER_CLK_HFRC_DIV256 0x03u  /* 187.5 kHz */
#define O3_CTIMER_CLK_HFRC_DIV1024 0x04u /* 46.875 kHz */
#define O3_CTIMER_CLK_HFRC_DIV4K 0x05u   /* 11.71875 kHz */
#define O3_CTIMER_CLK_XT 0x06u           /* 32768 Hz */
#define O3_CTIMER_CLK_XT_DIV2 0x07u
#define O3_CTIMER_CLK_XT_DIV16 0x08u
#define O3_CTIMER_CLK_XT_DIV128 0x09u
#define O3_CTIMER_CLK_LFRC_DIV2 0x0Au /* 512 Hz, runs in deep sleep */
#define O3_CTIMER_CLK_LFRC_DIV32 0x0Bu
#define O3_CTIMER_CLK_LFRC_DIV1K 0x0Cu
#define O3_CTIMER_CLK_LFRC 0x0Du /* 1024 Hz */
#define O3_CTIMER_CLK_RTC_100HZ 0x0Eu
#define O3_CTIMER_CLK_HCLK_DIV4 0x0Fu
#define O3_CTIMER_CLK_XT_DIV4 0x10u
#define O3_CTIMER_CLK_XT_DIV8 0x11u
#define O3_CTIMER_CLK_XT_DIV32 0x12u
/* Interrupt registers of all eight timers. Status layout: compare 0 of
 * timer n segment A is bit 2n, segment B bit 2n + 1; compare 1 of the same
 * segments is bit 16 + 2n and 16 + 2n + 1. A linked timer uses segment A's. */
#define O3_CTIMER_INTEN 0x40008200u
#define O3_CTIMER_INTSTAT 0x40008204u
#define O3_CTIMER_INTCLR 0x40008208u
#define O3_CTIMER_INTSET 0x4000820Cu
#define O3_CTIMER_INT_CMP0(n, seg) (1u << (2u * (n) + (seg)))
#define O3_CTIMER_INT_CMP1(n, seg) (1u << (16u + 2u * (n) + (seg)))

#define O3_STIMER_CFG 0x40008140u
#define O3_STIMER_CFG_CLKSEL_MASK 0xFu
#define O3_STIMER_CFG_COMPARE_EN(n) (1u << (8u + (n)))
#define O3_STIMER_CFG_CLEAR (1u << 30) /* holds the counter at zero */
#define O3_STIMER_CFG_FREEZE (1u << 31)
#define O3_STIMER_CLK_NONE 0u
#define O3_STIMER_CLK_HFRC_3MHZ 1u
#define O3_STIMER_CLK_HFRC_187KHZ 2u
#define O3_STIMER_CLK_XTAL_32KHZ 3u
#define O3_STIMER_CLK_XTAL_16KHZ 4u
#define O3_STIMER_CLK_XTAL_1KHZ 5u
#define O3_STIMER_CLK_LFRC_1KHZ 6u
#define O3_STIMER_COUNTER 0x40008144u
#define O3_STIMER_CMPR(n) (0x40008150u + 4u * (n))
#define O3_STIMER_INTEN 0x40008300u
#define O3_STIMER_INTSTAT 0x40008304u
#define O3_STIMER_INTCLR 0x40008308u
#define O3_STIMER_INTSET 0x4000830Cu
#define O3_STIMER_INT_COMPARE(n) (1u << (n))
#define O3_STIMER_INT_OVERFLOW (1u << 8)

/* ---- Cache and flash controller ----------------------------------------- */
#define O3_CACHECTRL_BASE 0x40018000u
#define O3_CACHECTRL_CACHECFG 0x40018000u
#define O3_CACHECTRL_CACHECFG_ENABLE (1u << 0)
#define O3_CACHECTRL_CACHECFG_LRU (1u << 1)
#define O3_CACHECTRL_CACHECFG_NC0_EN (1u << 2)
#define O3_CACHECTRL_CACHECFG_NC1_EN (1u << 3)
#define O3_CACHECTRL_CACHECFG_CONFIG_MASK (0xFu << 4)
#define O3_CACHECTRL_CACHECFG_ENMODE_MASK (0x3u << 8)
#define O3_CACHECTRL_CACHECFG_ICACHE_EN (1u << 10)
#define O3_CACHECTRL_CACHECFG_DCACHE_EN (1u << 20)
#define O3_CACHECTRL_CACHECFG_MONITOR (1u << 24)
#define O3_CACHECTRL_FLASHCFG 0x40018004u
#define O3_CACHECTRL_FLASHCFG_WAIT_MASK (0xFu << 0)
#define O3_CACHECTRL_FLASHCFG_DELAY_MASK (0x7u << 4)
#define O3_CACHECTRL_FLASHCFG_FIXED_MASK (0x7u << 8)
#define O3_CACHECTRL_FLASHCFG_MODE_MASK (0x3u << 12)
#define O3_CACHECTRL_CTRL 0x40018008u
#define O3_CACHECTRL_CTRL_INVALIDATE (1u << 0)
#define O3_CACHECTRL_CTRL_RESET_STAT (1u << 1)
#define O3_CACHECTRL_NCR0START 0x40018010u
#define O3_CACHECTRL_NCR0END 0x40018014u
#define O3_CACHECTRL_NCR1START 0x40018018u
#define O3_CACHECTRL_NCR1END 0x4001801Cu

/* ---- MCU control -------------------------------------------------------- */
#define O3_MCUCTRL_BASE 0x40020000u
#define O3_MCUCTRL_CHIP_PN 0x40020000u
#define O3_MCUCTRL_CHIP_PN_QUALIFIED (1u << 0)
#define O3_MCUCTRL_CHIP_PN_SRAM_MASK (0xFu << 16)
#define O3_MCUCTRL_CHIP_PN_FLASH_MASK (0xFu << 20)
#define O3_MCUCTRL_CHIPID0 0x40020004u
#define O3_MCUCTRL_CHIPID1 0x40020008u
#define O3_MCUCTRL_CHIPREV 0x4002000Cu
#define O3_MCUCTRL_CHIPREV_MASK 0xFFu
#define O3_MCUCTRL_VENDORID 0x40020010u
#define O3_MCUCTRL_SKU 0x40020014u
#define O3_MCUCTRL_SKU_BURST (1u << 0)
#define O3_MCUCTRL_SKU_BLE (1u << 1)
#define O3_MCUCTRL_FEATURE_ENABLE 0x40020018u
#define O3_MCUCTRL_FEATURE_BLE_REQ (1u << 0)
#define O3_MCUCTRL_FEATURE_BLE_ACK (1u << 1)
#define O3_MCUCTRL_FEATURE_BLE_AVAIL (1u << 2)
#define O3_MCUCTRL_FEATURE_BURST_REQ (1u << 4)
#define O3_MCUCTRL_FEATURE_BURST_ACK (1u << 5)
#define O3_MCUCTRL_FEATURE_BURST_AVAIL (1u << 6)
#define O3_MCUCTRL_XTAL_GEN 0x40020120u
#define O3_MCUCTRL_XTAL_GEN_REV21_MASK (0x3u << 8)
#define O3_MCUCTRL_BLE_SUPPLY 0x40020198u
#define O3_MCUCTRL_SECURITY_FEATURES 0x400201A0u
#define O3_MCUCTRL_SECURITY_FEATURES_MASK (0x3u << 26)
#define O3_MCUCTRL_BOOTLOADER 0x400201A4u
#define O3_MCUCTRL_FAULT_ICODE_ADDR 0x400201C0u
#define O3_MCUCTRL_FAULT_DCODE_ADDR 0x400201C4u
#define O3_MCUCTRL_FAULT_SYS_ADDR 0x400201C8u
#define O3_MCUCTRL_FAULT_STATUS 0x400201CCu
#define O3_MCUCTRL_FAULT_ICODE (1u << 0)
#define O3_MCUCTRL_FAULT_DCODE (1u << 1)
#define O3_MCUCTRL_FAULT_SYS (1u << 2)
#define O3_MCUCTRL_DEBUG_CTRL 0x40020250u
#define O3_MCUCTRL_DEBUG_CTRL_TPIU_EN (1u << 0)
#define O3_MCUCTRL_OTA_POINTER 0x40020264u
#define O3_MCUCTRL_REV11_TRIM_A 0x4002035Cu
#define O3_MCUCTRL_REV11_TRIM_A_MASK (0x3u << 21)
#define O3_MCUCTRL_REV11_TRIM_B 0x40020368u
#define O3_MCUCTRL_REV11_TRIM_B_LO_MASK (0x3Fu << 0)
#define O3_MCUCTRL_REV11_TRIM_B_HI_MASK (0x3Fu << 6)

/* ---- Power controller --------------------------------------------------- */
#define O3_PWRCTRL_BASE 0x40021000u
#define O3_PWRCTRL_SUPPLYSRC 0x40021000u
#define O3_PWRCTRL_SUPPLYSRC_BLEBUCK (1u << 0)
#define O3_PWRCTRL_SUPPLYSTATUS 0x40021004u
#define O3_PWRCTRL_SUPPLYSTATUS_SIMOBUCK (1u << 0)
#define O3_PWRCTRL_DEVPWREN 0x40021008u
#define O3_PWRCTRL_MEMPWREN 0x40021010u
#define O3_PWRCTRL_MEMPWRSTATUS 0x40021014u
#define O3_PWRCTRL_DEVPWRSTATUS 0x40021018u
#define O3_PWRCTRL_DEVPWRSTATUS_BLE (1u << 8)
#define O3_PWRCTRL_MISC 0x40021024u
#define O3_PWRCTRL_MISC_BLE_DOMAIN (1u << 6)
#define O3_PWRCTRL_BURST 0x40021028u
#define O3_PWRCTRL_BURST_ALLOWED (1u << 31)
/* Memory banks reporting a power status: bits 0..14 of the enable word. */
#define O3_PWRCTRL_MEMPWRSTATUS_MASK 0x00007FFFu

/* ---- Watchdog ----------------------------------------------------------- */
#define O3_WDT_BASE 0x40024000u
#define O3_WDT_CFG 0x40024000u
#define O3_WDT_CFG_EN (1u << 0)
#define O3_WDT_CFG_INTEN (1u << 1)
#define O3_WDT_CFG_RESEN (1u << 2)
#define O3_WDT_CFG_INTVAL_MASK (0xFFu << 8)  /* interrupt when the count gets here */
#define O3_WDT_CFG_RESVAL_MASK (0xFFu << 16) /* reset when the count gets here */
#define O3_WDT_CFG_CLKSEL_MASK (0x7u << 24)
#define O3_WDT_CLK_OFF 0u
#define O3_WDT_CLK_128HZ 1u
#define O3_WDT_CLK_16HZ 2u
#define O3_WDT_CLK_1HZ 3u
#define O3_WDT_CLK_1_16HZ 4u
#define O3_WDT_RSTRT 0x40024004u
#define O3_WDT_RSTRT_KEY 0xB2u
#define O3_WDT_LOCK 0x40024008u
#define O3_WDT_LOCK_KEY 0x3Au
#define O3_WDT_COUNT 0x4002400Cu
#define O3_WDT_INTEN 0x40024200u
#define O3_WDT_INTSTAT 0x40024204u
#define O3_WDT_INTCLR 0x40024208u
#define O3_WDT_INTSET 0x4002420Cu
#define O3_WDT_INT (1u << 0)

/* ---- GPIO pads (0x40010000) ---------------------------------------------- */
#define O3_GPIO_BASE 0x40010000u
#define O3_GPIO_PADS 50u
/* One pad byte, configuration nibble and alternate byte per pad. */
#define O3_GPIO_PADREG(pad) (0x40010000u + 4u * ((pad) / 4u))
#define O3_GPIO_CFGREG(pad) (0x40010040u + 4u * ((pad) / 8u))
#define O3_GPIO_ALTPADREG(pad) (0x400100E0u + 4u * ((pad) / 4u))
/* The three registers above take writes only while this holds the key. */
#define O3_GPIO_PADKEY 0x40010060u
#define O3_GPIO_PADKEY_VALUE 0x5Cu
/* Bit registers: pads 0..31 in the first word, 32..49 in the second. */
#define O3_GPIO_RD(pad) (0x40010080u + 4u * ((pad) >> 5))
#define O3_GPIO_WT(pad) (0x40010088u + 4u * ((pad) >> 5))
#define O3_GPIO_WTS(pad) (0x40010090u + 4u * ((pad) >> 5))
#define O3_GPIO_WTC(pad) (0x40010098u + 4u * ((pad) >> 5))
#define O3_GPIO_EN(pad) (0x400100A0u + 4u * ((pad) >> 5))
#define O3_GPIO_ENS(pad) (0x400100A8u + 4u * ((pad) >> 5))
#define O3_GPIO_ENC(pad) (0x400100B4u + 4u * ((pad) >> 5))
#define O3_GPIO_BIT(pad) (1u << ((pad) & 31u))
/* Pad byte. */
#define O3_GPIO_PAD_SELECT (1u << 0)
#define O3_GPIO_PAD_INPEN (1u << 1)
#define O3_GPIO_PAD_STRENGTH (1u << 2)
#define O3_GPIO_PAD_FNSEL_SHIFT 3u
#define O3_GPIO_PAD_FNSEL_MASK (0x7u << 3)
#define O3_GPIO_PAD_OPTION_SHIFT 6u
#define O3_GPIO_PAD_OPTION_MASK (0x3u << 6)
/* Function number that hands a pad to the GPIO block. */
#define O3_GPIO_FUNC_GPIO 3u
/* Configuration nibble: bits 1..2 the output mode of a GPIO pad. */
#define O3_GPIO_CFG_OUTMODE_SHIFT 1u
#define O3_GPIO_CFG_OUTMODE_MASK (0x3u << 1)
#define O3_GPIO_OUTMODE_DISABLE 0u   /* drives nothing */
#define O3_GPIO_OUTMODE_PUSHPULL 1u  /* drives the output bit */
#define O3_GPIO_OUTMODE_OPENDRAIN 2u /* drives low for a 0 */
#define O3_GPIO_OUTMODE_TRISTATE 3u  /* drives the output bit while enabled */

/* ---- Voltage comparator (0x4000C000) -------------------------------------- */
#define O3_VCOMP_BASE 0x4000C000u
#define O3_VCOMP_CFG 0x4000C000u
#define O3_VCOMP_CFG_PSEL_MASK (0x3u << 0)    /* positive input */
#define O3_VCOMP_CFG_NSEL_MASK (0x3u << 8)    /* reference input */
#define O3_VCOMP_CFG_LVLSEL_MASK (0xFu << 16) /* reference level */
#define O3_VCOMP_STAT 0x4000C004u
#define O3_VCOMP_STAT_CMPOUT (1u << 0) /* input above the reference */
#define O3_VCOMP_STAT_PWDSTAT (1u << 1) /* powered down */
#define O3_VCOMP_PWDKEY 0x4000C008u
#define O3_VCOMP_PWDKEY_VALUE 0x5Au
#define O3_VCOMP_INTEN 0x4000C200u
#define O3_VCOMP_INTSTAT 0x4000C204u
#define O3_VCOMP_INTCLR 0x4000C208u
#define O3_VCOMP_INTSET 0x4000C20Cu
#define O3_VCOMP_INT_OUTLOW (1u << 0)  /* the output fell */
#define O3_VCOMP_INT_OUTHIGH (1u << 1) /* the output rose */

/* ---- Trace: ITM control values and the TPIU (0xE0040000) ------------------ */
#define O3_ITM_TCR_BUSY (1u << 23)
/* ITM on, time stamps, synchronisation packets, trace bus id 0x15. */
#define O3_ITM_TCR_VALUE 0x00150511u
#define O3_TPIU_BASE 0xE0040000u
#define O3_TPIU_SSPSR 0xE0040000u /* supported port sizes */
#define O3_TPIU_CSPSR 0xE0040004u /* current port size, one-hot */
#define O3_TPIU_ACPR 0xE0040010u  /* asynchronous clock prescaler */
#define O3_TPIU_SPPR 0xE00400F0u  /* selected pin protocol */
#define O3_TPIU_FFCR 0xE0040304u  /* formatter and flush control */
#define O3_TPIU_ITCTRL 0xE0040F00u
#define O3_TPIU_SPPR_SWO_NRZ 2u
/* The TPIU's asynchronous clock is the system clock divided by this. */
#define O3_TPIU_CLOCK_DIVIDER 8u
/* Trace-port control (O3_MCUCTRL_DEBUG_CTRL) value for serial-wire output. */
#define O3_MCUCTRL_DEBUG_CTRL_SWO 0x201u

/* ---- Smart-card interface (0x40080000) ------------------------------------ */
#define O3_SCARD_BASE 0x40080000u
#define O3_SCARD_SR 0x40080000u /* status 0, writing 1s clears latched flags */
#define O3_SCARD_SR_RXDATA (1u << 0)   /* receive data present */
#define O3_SCARD_SR_FIFOLVL (1u << 1)  /* receive: 8 bytes waiting; transmit: room */
#define O3_SCARD_SR_RXERR (1u << 2)    /* receive parity error or overrun */
#define O3_SCARD_SR_TXERR (1u << 4)    /* the card signalled an error */
#define O3_SCARD_SR_TXCOMPLETE (1u << 5) /* last character sent, transmitter empty */
#define O3_SCARD_SR_RXHALF (1u << 6)   /* receive: 4 bytes waiting */
#define O3_SCARD_SR_ERRORS (O3_SCARD_SR_RXERR | O3_SCARD_SR_TXERR)
#define O3_SCARD_IER 0x40080004u
#define O3_SCARD_TCR 0x40080008u /* transfer control, synchronised */
#define O3_SCARD_TCR_FMT0 (1u << 0)
#define O3_SCARD_TCR_FMT1 (1u << 1)
#define O3_SCARD_TCR_LASTCHAR (1u << 2)
#define O3_SCARD_TCR_TX (1u << 3)
#define O3_SCARD_TCR_T1 (1u << 4)
#define O3_SCARD_TCR_FMT5 (1u << 5)
#define O3_SCARD_TCR_ERRSIG (1u << 6)
#define O3_SCARD_CR 0x4008000Cu /* control, synchronised */
#define O3_SCARD_CR_CLOCK (1u << 0)  /* card clock runs */
#define O3_SCARD_CR_SUPPLY (1u << 1) /* card supply on */
#define O3_SCARD_CR_RESET (1u << 2)  /* card reset line released */
#define O3_SCARD_DR 0x40080010u
#define O3_SCARD_BPRL 0x40080014u /* divider bits 0..7 */
#define O3_SCARD_BPRH 0x40080018u /* divider bits 8..11 in bits 0..3 */
#define O3_SCARD_BPRH_MASK 0xFu
#define O3_SCARD_CR1 0x4008001Cu
#define O3_SCARD_CR1_ERRSIG_EN (1u << 3)
#define O3_SCARD_CR1_CLKLEVEL (1u << 4)
#define O3_SCARD_SR1 0x40080020u /* status 1 */
#define O3_SCARD_SR1_WAITEXP (1u << 0) /* the wait counter ran out */
#define O3_SCARD_SR1_SYNCDONE (1u << 2)
#define O3_SCARD_SR1_TXIDLE (1u << 3)
#define O3_SCARD_IER1 0x40080024u
#define O3_SCARD_WTL 0x40080028u /* wait counter, ETUs, low byte (synchronised) */
#define O3_SCARD_WTH 0x4008002Cu
#define O3_SCARD_GTR 0x40080030u /* extra guard time, ETUs */
#define O3_SCARD_RETAIN 0x40080034u
#define O3_SCARD_CLKCTRL 0x40080100u
#define O3_SCARD_CLKCTRL_EN (1u << 0)
#define O3_SCARD_CLKCTRL_REQ (1u << 1)
/* Card clock the rate computations assume. */
#define O3_SCARD_CARD_CLOCK_HZ 3000000u

/* ---- BLE interface block (0x5000C100) and the BLE core behind it --------- */
#define O3_BLEIF_BASE 0x5000C100u
#define O3_BLEIF_SIZE 0x314u
#define O3_BLEIF_FIFOPTR 0x5000C100u
#define O3_BLEIF_FIFOPTR_WRFREE_SHIFT 8u /* bytes free in the write FIFO */
#define O3_BLEIF_FIFOPTR_WRFREE_MASK (0xFFu << 8)
#define O3_BLEIF_FIFOPTR_RDCOUNT_SHIFT 16u /* bytes waiting in the read FIFO */
#define O3_BLEIF_FIFOPTR_RDCOUNT_MASK (0xFFu << 16)
#define O3_BLEIF_FIFOTHR 0x5000C104u
#define O3_BLEIF_FIFOTHR_RD_MASK (0x3Fu << 0)
#define O3_BLEIF_FIFOTHR_WR_MASK (0x3Fu << 8)
#define O3_BLEIF_FIFOPOP 0x5000C108u  /* read: next word; write: advance */
#define O3_BLEIF_FIFOPUSH 0x5000C10Cu /* write: push one word */
#define O3_BLEIF_FIFOCTRL 0x5000C110u
#define O3_BLEIF_FIFOCTRL_EN (1u << 0)
#define O3_BLEIF_CLKCFG 0x5000C200u
#define O3_BLEIF_CLKCFG_IOCLKEN (1u << 0)      /* interface clock on */
#define O3_BLEIF_CLKCFG_FSEL_MASK (0x7u << 8)  /* SPI clock select */
#define O3_BLEIF_CLKCFG_CLK32KEN (1u << 11)    /* controller clock option */
#define O3_BLEIF_CMD 0x5000C20Cu
#define O3_BLEIF_CMD_CMD_MASK (0x1Fu << 0)
#define O3_BLEIF_CMD_WRITE 1u
#define O3_BLEIF_CMD_READ 2u
#define O3_BLEIF_CMD_OFFSETCNT_SHIFT 5u
#define O3_BLEIF_CMD_OFFSETCNT_MASK (0x3u << 5)
#define O3_BLEIF_CMD_CONT (1u << 7)
#define O3_BLEIF_CMD_TSIZE_SHIFT 8u
#define O3_BLEIF_CMD_TSIZE_MASK (0xFFFu << 8)
#define O3_BLEIF_CMD_OFFSETLO_SHIFT 24u
#define O3_BLEIF_OFFSETHI 0x5000C214u
#define O3_BLEIF_INTEN 0x5000C220u
#define O3_BLEIF_INTSTAT 0x5000C224u
#define O3_BLEIF_INTCLR 0x5000C228u
#define O3_BLEIF_INT_CMDCMP (1u << 0)  /* the transfer's command completed */
#define O3_BLEIF_INT_THR (1u << 1)     /* FIFO threshold */
#define O3_BLEIF_INT_BLECIRQ (1u << 7) /* the controller's request line rose */
#define O3_BLEIF_INT_BLECSSTAT (1u << 8) /* the controller is ready (patched code) */
#define O3_BLEIF_INT_B2MST (1u << 9)   /* not raised by this chip */
#define O3_BLEIF_BLECFG 0x5000C300u
#define O3_BLEIF_PWRCMD 0x5000C304u
#define O3_BLEIF_PWRCMD_ON (1u << 0)         /* core power-on request */
#define O3_BLEIF_PWRCMD_WAKE_MASK (0x3u << 2) /* wake override */
#define O3_BLEIF_WAKE_HOLD 3u                /* holds the controller awake */
#define O3_BLEIF_WAKE_RELEASE 2u             /* lets it sleep */
#define O3_BLEIF_BSTATUS 0x5000C30Cu
#define O3_BLEIF_BSTATUS_SPISTATUS (1u << 3) /* ROM code: ready; patched: busy */
#define O3_BLEIF_BSTATUS_BLEIRQ (1u << 7)    /* the controller's request line */
#define O3_BLEIF_BSTATUS_PWRST_MASK (0x7u << 8)
#define O3_BLEIF_PWRST_POWERED 3u
#define O3_BLEIF_WAKE 0x5000C410u
#define O3_BLEIF_WAKE_KEPT_MASK 0x7u /* bits power control keeps */
#define O3_BLEIF_WAKE_REQ (1u << 1)  /* wake request to the controller */
#define O3_BLEIF_WAKE_POWERUP (1u << 17)
/* MCU control: the BLE core's supply switch. */
#define O3_MCUCTRL_BLE_SUPPLY_REV12_EN (1u << 5)
#define O3_MCUCTRL_BLE_SUPPLY_REV11_EN (1u << 2)
#define O3_MCUCTRL_BLE_SUPPLY_REV11_VALUE 4u
#define O3_PWRCTRL_DEVPWREN_BLE (1u << 13)
/* Information block 1: the BLE core's trim words (0xFFFFFFFF when erased). */
#define O3_INFO1_BASE 0x50023800u
#define O3_INFO1_SIZE 0x10u
#define O3_INFO1_BLE_PATCH_TRIM_A 0x50023800u
#define O3_INFO1_BLE_PATCH_TRIM_B 0x50023804u
#define O3_INFO1_BLE_RADIO_TRIM 0x50023808u

/* ---- Security block: CRC engine (0x40030000) ------------------------------ */
/* The CRC-32 is the reflected IEEE 802.3 one: the engine starts from the seed
 * in the result register and leaves the final value inverted there, so a seed
 * of 0xFFFFFFFF gives the usual CRC-32 of the range. */
#define O3_SECURITY_BASE 0x40030000u
#define O3_SECURITY_CTRL 0x40030000u
#define O3_SECURITY_CTRL_ENABLE (1u << 0) /* start; reads 1 while busy */
#define O3_SECURITY_CTRL_FUNC_MASK (0xFu << 4)
#define O3_SECURITY_FUNC_CRC32 0u
#define O3_SECURITY_SRCADDR 0x40030010u
#define O3_SECURITY_LEN 0x40030020u
#define O3_SECURITY_LEN_MASK 0x000FFFFCu /* whole words, bits 2..19 */
#define O3_SECURITY_RESULT 0x40030030u

/* ---- Secure bootloader, information space and OTA pointer ------------------ */
#define O3_MCUCTRL_BOOTLOADER_SECBOOT (1u << 2)
#define O3_INFO0_BASE 0x50020000u
#define O3_INFO0_SIZE 0x2000u
#define O3_INFO0_VERSION 0x50020040u
/* The secure bootloader occupies flash below the images' link base. */
#define O3_SBL_AREA_END 0x0000C000u
#define O3_SBL_IMAGE_MAGIC 0xA3u
/* First two words (stack pointer, reset vector) of the three bootloader builds
 * known by their version; later builds answer through their version routine. */
#define O3_SBL_BUILD0_WORD0 0xA3002A00u
#define O3_SBL_BUILD0_WORD1 0x00000191u
#define O3_SBL_BUILD1_WORD0 0xA3002C00u
#define O3_SBL_BUILD1_WORD1 0x000001A5u
#define O3_SBL_BUILD2_WORD0 0xA3002C00u
#define O3_SBL_BUILD2_WORD1 0x000001B9u
#define O3_OTA_POINTER_VALID (1u << 0) /* an image was added */
#define O3_OTA_POINTER_SBL (1u << 1)   /* an added image is a bootloader image */
#define O3_OTA_POINTER_ADDR_MASK 0xFFFFFFFCu

/* ---- Main flash ------------------------------------------------------------ */
#define O3_FLASH_BASE 0x00000000u
#define O3_FLASH_INSTANCES 2u
#define O3_FLASH_INSTANCE_SIZE 0x00080000u
#define O3_FLASH_PAGE_SIZE 0x2000u
#define O3_FLASH_PAGES_PER_INSTANCE 64u
/* Write-guard value of the boot-ROM erase and program helpers. */
#define O3_FLASH_PROGRAM_KEY 0x4E1F7B26u

/* ---- Bus write flush ------------------------------------------------------ */
/* A read of this address completes only after every buffered write. */
#define O3_BUS_WRITE_FLUSH 0x5FFF0000u

/* ---- CoreSight identification of the debug ROM table --------------------- */
#define O3_CORESIGHT_PID0 0xF0000FE0u
#define O3_CORESIGHT_PID1 0xF0000FE4u
#define O3_CORESIGHT_PID2 0xF0000FE8u
#define O3_CORESIGHT_PID3 0xF0000FECu
#define O3_CORESIGHT_CID0 0xF0000FF0u
#define O3_CORESIGHT_CID1 0xF0000FF4u
#define O3_CORESIGHT_CID2 0xF0000FF8u
#define O3_CORESIGHT_CID3 0xF0000FFCu

#endif /* MV_HAL_ORVANE3_REGS_H */
