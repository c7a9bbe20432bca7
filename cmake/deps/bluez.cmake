# BlueZ 5.66 user-space protocol code, from the Debian source package that
# tools/setup unpacks into ${SDK_SOURCES_DIR}: the phone peer's host in the
# simulator, and the GATT conformance suite's tester. Host builds only;
# nothing of it ever reaches firmware.
#
# Compiled unchanged, as two static libraries:
# - `sdk_bluez_db`: the attribute database (src/shared/gatt-db.c) with the
#   queue, util, address and UUID helpers it calls;
# - `sdk_bluez` (links `sdk_bluez_db`): the test host emulator/bthost.c with
#   emulator/smp.c (HCI host, L2CAP signalling and fixed channels, its own
#   small SMP), and src/shared's ATT, GATT client, GATT server and GATT
#   helpers.
#
# The package's platform pieces are not compiled: its crypto
# (src/shared/crypto.c uses kernel crypto sockets), its elliptic curve code
# (src/shared/ecc.c reads /dev/urandom), its I/O and its time-outs (a main
# loop on file descriptors and the wall clock). Whoever links the libraries
# supplies them through the same headers: the phone peer on OpenSSL and on
# the virtual clock (sim/peers/phone/bluez_port), the conformance suite
# with the package's glib main loop (tests/zeridur/sw/stack/gatt_conformance).

# Where the sources are, for every directory that includes this file.
set(SDK_BLUEZ_DIR "${SDK_SOURCES_DIR}/bluez-5.66")
include_guard(GLOBAL)

if(NOT EXISTS "${SDK_BLUEZ_DIR}/emulator/bthost.c")
  message(FATAL_ERROR "BlueZ 5.66 sources not found in ${SDK_BLUEZ_DIR}: run tools/setup")
endif()

set(sdk_bluez_db_sources
  src/shared/gatt-db.c
  src/shared/queue.c
  src/shared/util.c
  lib/bluetooth.c
  lib/uuid.c)
list(TRANSFORM sdk_bluez_db_sources PREPEND "${SDK_BLUEZ_DIR}/")

set(sdk_bluez_sources
  emulator/bthost.c
  emulator/smp.c
  src/shared/att.c
  src/shared/gatt-client.c
  src/shared/gatt-server.c
  src/shared/gatt-helpers.c)
list(TRANSFORM sdk_bluez_sources PREPEND "${SDK_BLUEZ_DIR}/")

# Third-party code: built without our warning flags; its headers are SYSTEM
# includes (paths as the package writes them: "lib/...", "src/shared/...",
# "emulator/...").
add_library(sdk_bluez_db STATIC ${sdk_bluez_db_sources})
target_include_directories(sdk_bluez_db SYSTEM PUBLIC "${SDK_BLUEZ_DIR}")
target_compile_options(sdk_bluez_db PRIVATE -w)

add_library(sdk_bluez STATIC ${sdk_bluez_sources})
target_compile_options(sdk_bluez PRIVATE -w)
target_link_libraries(sdk_bluez PUBLIC sdk_bluez_db)
