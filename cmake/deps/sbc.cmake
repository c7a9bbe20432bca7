# Debian's libsbc (libsbc-dev, pkg-config `sbc`): the reference mSBC codec
# that judges the SDK's own mSBC encoder, in host tests and in the
# accessory-protocol phone of the virtual board. Never linked into firmware.
#
# Result: the interface target `sdk_libsbc` (host builds only).
include_guard(GLOBAL)

if(NOT SDK_TARGET)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SDK_LIBSBC REQUIRED IMPORTED_TARGET GLOBAL sbc)
  add_library(sdk_libsbc INTERFACE)
  target_link_libraries(sdk_libsbc INTERFACE PkgConfig::SDK_LIBSBC)
endif()
