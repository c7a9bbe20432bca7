/*
 * Restores the firmware's static state between tests by calling one reset function per module. A
 * single X-macro list names every entry and is expanded twice: once into weak C declarations, and
 * once into a table that pairs each entry's spelled name with its address. resetFirmwareState
 * walks that table in list order and calls every entry the program links. firmwareModuleLinked
 * lets a test check by name that an entry is both listed and linked, so a module that dropped out
 * of the link is caught rather than silently skipped.
 */
#include "firmware_state.hpp"

#include <cstring>

// The one list of the firmware's reset entries.
//
// To add a module that keeps static state: give it a reset entry
// `extern "C" void <Module>ResetState(void)` (the chip libraries name it
// mv_hal_<block>_reset_state) in its own source file, declared in its
// header, that restores exactly what its statics hold at power-on (zero, or
// their initialiser), and add one line X(<Module>ResetState) here. Nothing
// else changes: every test set-up and fuzz environment calls the whole list.
//
// Each entry only writes its own module's statics, so the order does not
// matter; the list runs from the images' shell down to the drivers.
#define SDK_FIRMWARE_MODULES(X)                                                                    \
    X(mv_shell_reset_state)                                                                        \
    X(uart_console_reset_state)                                                                    \
    X(mv_rtos_shell_reset_state)                                                                   \
    X(mv_rtos_shell_timing_reset_state)                                                            \
    X(mv_shell_common_reset_state)                                                                 \
    X(RtosShellTestResetState)                                                                     \
    X(AppResetState)                                                                               \
    X(AppCommonResetState)                                                                         \
    X(TagResetState)                                                                               \
    X(TagCoreResetState)                                                                           \
    X(BeaconScannerResetState)                                                                     \
    X(DatsResetState)                                                                              \
    X(DatcResetState)                                                                              \
    X(iBeaconResetState)                                                                           \
    X(UriBeaconResetState)                                                                         \
    X(FitResetState)                                                                               \
    X(HidAppResetState)                                                                            \
    X(WatchResetState)                                                                             \
    X(MvdtpsResetState)                                                                            \
    X(MvdtpcResetState)                                                                            \
    X(BleMenuResetState)                                                                           \
    X(MvdtpcAppResetState)                                                                         \
    X(MvdtpsAppResetState)                                                                         \
    X(MvotaAppResetState)                                                                          \
    X(led_blinker_reset_state)                                                                     \
    X(AncsResetState)                                                                              \
    X(AnccResetState)                                                                              \
    X(VoleResetState)                                                                              \
    X(VoleIoResetState)                                                                            \
    X(VolesResetState)                                                                             \
    X(MvAppKwdAmaResetState)                                                                       \
    X(MvotasResetState)                                                                            \
    X(AppDbResetState)                                                                             \
    X(AppDiscResetState)                                                                           \
    X(AppServerResetState)                                                                         \
    X(AppUiResetState)                                                                             \
    X(AppHwResetState)                                                                             \
    X(AppSlaveResetState)                                                                          \
    X(AppMasterResetState)                                                                         \
    X(SvcCoreResetState)                                                                           \
    X(SvcDisResetState)                                                                            \
    X(SvcBattResetState)                                                                           \
    X(SvcHrsResetState)                                                                            \
    X(SvcRscsResetState)                                                                           \
    X(SvcPxResetState)                                                                             \
    X(SvcHidResetState)                                                                            \
    X(SvcUriCfgResetState)                                                                         \
    X(SvcWpResetState)                                                                             \
    X(SvcMvdtpsResetState)                                                                         \
    X(SvcVolesResetState)                                                                          \
    X(SvcMvotasResetState)                                                                         \
    X(BasResetState)                                                                               \
    X(HrpsResetState)                                                                              \
    X(RscpsResetState)                                                                             \
    X(HidResetState)                                                                               \
    X(UriCfgResetState)                                                                            \
    X(AttResetState)                                                                               \
    X(AttsResetState)                                                                              \
    X(AttsCccResetState)                                                                           \
    X(DmResetState)                                                                                \
    X(DmSecResetState)                                                                             \
    X(DmPrivResetState)                                                                            \
    X(L2cResetState)                                                                               \
    X(SmpResetState)                                                                               \
    X(SecResetState)                                                                               \
    X(SecRandResetState)                                                                           \
    X(HciMainResetState)                                                                           \
    X(HciCoreResetState)                                                                           \
    X(HciResetSeqResetState)                                                                       \
    X(HciCmdResetState)                                                                            \
    X(HciTrResetState)                                                                             \
    X(HciDrvEm9304ResetState)                                                                      \
    X(HciDrvOnchipResetState)                                                                      \
    X(em9304_init_reset_state)                                                                     \
    X(mv_devices_em9304_reset_state)                                                               \
    X(mv_hal_iom_reset_state)                                                                      \
    X(mv_hal_gpio_reset_state)                                                                     \
    X(mv_hal_ctimer_reset_state)                                                                   \
    X(mv_hal_burst_reset_state)                                                                    \
    X(mv_hal_scard_reset_state)                                                                    \
    X(mv_hal_ble_reset_state)                                                                      \
    X(mv_hal_ota_reset_state)                                                                      \
    X(mv_hal_reset_reset_state)                                                                    \
    X(mv_multiboot_reset_state)                                                                    \
    X(mv_hal_debug_reset_state)                                                                    \
    X(WsfTimerResetState)                                                                          \
    X(WsfBufResetState)                                                                            \
    X(WsfOsFreertosResetState)                                                                     \
    X(vPortHostResetState)                                                                         \
    X(WsfOsResetState)

// Declared weak: a test program links only the libraries it tests, and a
// weak reference neither fails the link nor pulls a module in (so a test's
// stand-ins for the modules around its subject never meet the real ones).
// In a program without the module the entry is null and skipped.
extern "C"
{
// Expands one list item into a weak declaration with C linkage, so the name matches the unmangled
// symbol a C or extern "C" definition emits; a C++-mangled reference would find no definition and
// its table entry would stay null.
#define SDK_DECLARE_RESET_ENTRY(entry) __attribute__((weak)) void entry(void);
    // One weak declaration for each listed entry; the helper macro is undefined straight after so
    // it cannot clash with later code.
    SDK_FIRMWARE_MODULES(SDK_DECLARE_RESET_ENTRY)
#undef SDK_DECLARE_RESET_ENTRY
}

namespace testsupport
{

namespace
{

// A module's reset entry; null in a program that does not link the module.
struct FirmwareModule
{
    // The entry's name, spelled exactly as in the list because it is made by stringizing; this is
    // the string firmwareModuleLinked compares against.
    const char *name;
    // The weak symbol's address: null when no definition was linked, otherwise the module's reset
    // function.
    void (*reset)(void);
};

// #entry turns the bare identifier into a string literal, and the second use yields the function's
// address. Every item ends in a comma, and a trailing comma after the last item is legal in a
// brace initializer.
#define SDK_LIST_RESET_ENTRY(entry) {#entry, entry},
// The table follows list order and has internal linkage through the unnamed namespace. Being
// const, it only reflects what the link resolved, and neither function changes it.
const FirmwareModule kModules[] = {SDK_FIRMWARE_MODULES(SDK_LIST_RESET_ENTRY)};
#undef SDK_LIST_RESET_ENTRY

} // namespace

// Searches by name with strcmp, so the caller's spelling must match the list exactly, case
// included. A false result covers two cases the caller cannot tell apart: the name is not in the
// list, or it is listed but its module is not linked.
bool firmwareModuleLinked(const char *entry)
{
    for (const FirmwareModule &m : kModules)
    {
        // strcmp needs a non-null `entry`; the names in the list come from stringizing and are
        // never null.
        if (std::strcmp(m.name, entry) == 0)
        {
            // The first match decides. A name listed twice would only ever be looked up at its
            // first position, although resetFirmwareState would call it twice.
            return m.reset != nullptr;
        }
    }
    // Reached only when no listed name matches, as for an unknown entry such as
    // NoSuchModuleResetState in the fixture's test.
    return false;
}

// Calls every linked entry once per call, in list order, and touches nothing else. Calling it
// again simply runs every entry again. In a program that links none of the modules, it does
// nothing.
void resetFirmwareState()
{
    for (const FirmwareModule &m : kModules)
    {
        // A call through a null weak reference would jump to address zero, so modules the program
        // does not link must be skipped here.
        if (m.reset != nullptr)
        {
            m.reset();
        }
    }
}

} // namespace testsupport
