/* Host programs: the firmware's static state gathered in one range.
 *
 * On the board a reset gives the firmware's RAM its power-on contents (the
 * start-up code copies .data and clears .bss). On the host the firmware is
 * linked into one program with the virtual board, so the board cannot
 * re-run the C start-up; instead this script gathers the writable statics of
 * the firmware's objects (.data and .bss of every object built from the
 * firmware's source directories) into two sections between known symbols,
 * and the board keeps their contents from the image's first start and
 * writes them back at every reset (sim/core/firmware_ram.cpp). No module
 * needs to know: whatever a firmware module keeps in a static comes back as
 * at power-on.
 *
 * Object and archive paths are the build tree's, relative to it, as the
 * link line names them; the build tree mirrors the source tree. The
 * virtual board and its peers (sim/), the tests (tests/), the hardware
 * seam's host side (platform/hw) and the kernel's host port (its fibres are
 * host objects the board lets go itself) are not firmware.
 *
 * It only adds to the linker's default script (INSERT).
 */
SECTIONS
{
  .sdk_firmware_data :
  {
    PROVIDE_HIDDEN(__sdk_firmware_data_start = .);
    audio_codec/*.o(.data .data.* .gnu.linkonce.d.*)
    audio_codec/*.a:*(.data .data.* .gnu.linkonce.d.*)
    boards/*.o(.data .data.* .gnu.linkonce.d.*)
    boards/*.a:*(.data .data.* .gnu.linkonce.d.*)
    bootloader/*.o(.data .data.* .gnu.linkonce.d.*)
    bootloader/*.a:*(.data .data.* .gnu.linkonce.d.*)
    devices/*.o(.data .data.* .gnu.linkonce.d.*)
    devices/*.a:*(.data .data.* .gnu.linkonce.d.*)
    flash_loader/*.o(.data .data.* .gnu.linkonce.d.*)
    flash_loader/*.a:*(.data .data.* .gnu.linkonce.d.*)
    mcu/*.o(.data .data.* .gnu.linkonce.d.*)
    mcu/*.a:*(.data .data.* .gnu.linkonce.d.*)
    morvu_ble/*.o(.data .data.* .gnu.linkonce.d.*)
    morvu_ble/*.a:*(.data .data.* .gnu.linkonce.d.*)
    utils/*.o(.data .data.* .gnu.linkonce.d.*)
    utils/*.a:*(.data .data.* .gnu.linkonce.d.*)
    zeridur/*.o(.data .data.* .gnu.linkonce.d.*)
    zeridur/*.a:*(.data .data.* .gnu.linkonce.d.*)
    platform/uecc/*.o(.data .data.* .gnu.linkonce.d.*)
    platform/uecc/*.a:*(.data .data.* .gnu.linkonce.d.*)
    EXCLUDE_FILE(*freertos_host_port.cpp.o) platform/freertos/*.o(.data .data.* .gnu.linkonce.d.*)
    EXCLUDE_FILE(*freertos_host_port.cpp.o) platform/freertos/*.a:*(.data .data.* .gnu.linkonce.d.*)
    EXCLUDE_FILE(*freertos_host_port.cpp.o) rtos_port/*.o(.data .data.* .gnu.linkonce.d.*)
    EXCLUDE_FILE(*freertos_host_port.cpp.o) rtos_port/*.a:*(.data .data.* .gnu.linkonce.d.*)
    PROVIDE_HIDDEN(__sdk_firmware_data_end = .);
  }
}
INSERT AFTER .data;

SECTIONS
{
  .sdk_firmware_bss :
  {
    PROVIDE_HIDDEN(__sdk_firmware_bss_start = .);
    audio_codec/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    audio_codec/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    boards/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    boards/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    bootloader/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    bootloader/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    devices/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    devices/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    flash_loader/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    flash_loader/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    mcu/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    mcu/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    morvu_ble/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    morvu_ble/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    utils/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    utils/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    zeridur/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    zeridur/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    platform/uecc/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    platform/uecc/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    EXCLUDE_FILE(*freertos_host_port.cpp.o) platform/freertos/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    EXCLUDE_FILE(*freertos_host_port.cpp.o) platform/freertos/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    EXCLUDE_FILE(*freertos_host_port.cpp.o) rtos_port/*.o(.bss .bss.* .gnu.linkonce.b.* COMMON)
    EXCLUDE_FILE(*freertos_host_port.cpp.o) rtos_port/*.a:*(.bss .bss.* .gnu.linkonce.b.* COMMON)
    PROVIDE_HIDDEN(__sdk_firmware_bss_end = .);
  }
}
INSERT AFTER .bss;
