# BlueZ 5.66 user-space protocol code, from the Debian source package that
# tools/setup unpacks into ${SDK_SOURCES_DIR}: the phone peer's host in the
# simulator. Host builds only; nothing of it ever reaches firmware.
#
# Compiled unchanged, as the static library `sdk_bluez`:
# - the test host emulator/bthost.c with emulator/smp.c (HCI host, L2CAP
#   signalling and fixed channels, its own small SMP);
# - src/shared: ATT, GATT client, GATT server, attribute database, GATT
#   helpers, queue and util;
# - lib/: the address and UUID helpers they call.
#
# The package's platform pieces are not compiled: its crypto
# (src/shared/crypto.c uses kernel crypto sockets), its elliptic curve code
# (src/shared/ecc.c reads /dev/urandom), its I/O and its time-outs (a main
# loop on file descriptors and the wall clock). The phone peer supplies them
# through the same headers (sim/peers/phone/bluez_port), on OpenSSL and on the
# virtual clock; whoever links `sdk_bluez` links those too.

# Where the sources are, for every directory that includes this file.
set(SDK_BLUEZ_DIR "${SDK_SOURCES_DIR}/bluez-5.66")
include_guard(GLOBAL)

if(NOT EXISTS "${SDK_BLUEZ_DIR}/emulator/bthost.c")
  message(FATAL_ERROR "BlueZ 5.66 sources not found in ${SDK_BLUEZ_DIR}: run tools/setup")
endif()

set(sdk_bluez_sources
  emulator/bthost.c
  emulator/smp.c
  src/shared/att.c
  src/shared/gatt-client.c
  src/shared/gatt-server.c
  src/shared/gatt-db.c
  src/shared/gatt-helpers.c
  src/shared/queue.c
  src/shared/util.c
  lib/bluetooth.c
  lib/uuid.c)
list(TRANSFORM sdk_bluez_sources PREPEND "${SDK_BLUEZ_DIR}/")

# Third-party code: built without our warning flags; its headers are SYSTEM
# includes (paths as the package writes them: "lib/...", "src/shared/...",
# "emulator/...").
add_library(sdk_bluez STATIC ${sdk_bluez_sources})
target_include_directories(sdk_bluez SYSTEM PUBLIC "${SDK_BLUEZ_DIR}")
target_compile_options(sdk_bluez PRIVATE -w)
