# Over-the-air update files of the multiboot images (tools/ota/ota_pack.py).
#
# The images accept an update only when its signature holds against the
# public key built into them, SDK_OTA_PUBLIC_KEY (128 hex digits, X then Y of
# the P-256 point). The default is the SDK's development key, whose private
# half is in the repository (tools/ota/dev_ota_signing_key.pem) so that the
# demos can be updated: anyone can sign for it. A product sets its own key
# and keeps the private half away from the build:
#   cmake --preset arm -B build/arm -DSDK_OTA_PUBLIC_KEY=<128 hex digits> \
#         -DSDK_OTA_SIGNING_KEY=<its PEM file, or empty to pack nothing>
# (tools/ota/ota_pack.py public-key --key <PEM> prints the digits.)
include_guard(GLOBAL)

set(SDK_OTA_PACKER ${PROJECT_SOURCE_DIR}/tools/ota/ota_pack.py)
set(SDK_OTA_DEV_PUBLIC_KEY
    "A1B6C6561BAB54ACD44F070FE0AAF55310EB14770D86C1438CDF87CF4B6D14347602A405392C10BF0F16FC08589B86ECEC773B1B3833018647D7D9663FA6580E")
set(SDK_OTA_PUBLIC_KEY "${SDK_OTA_DEV_PUBLIC_KEY}" CACHE STRING
    "Public key the update images are checked against (128 hex digits, X then Y)")
set(SDK_OTA_SIGNING_KEY "${PROJECT_SOURCE_DIR}/tools/ota/dev_ota_signing_key.pem" CACHE FILEPATH
    "Private key (PEM) the build signs the demos' update files with; empty: none are made")
if(NOT SDK_OTA_PUBLIC_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "SDK_OTA_PUBLIC_KEY must be 128 hex digits")
endif()
string(LENGTH "${SDK_OTA_PUBLIC_KEY}" ota_key_digits)
if(NOT ota_key_digits EQUAL 128)
  message(FATAL_ERROR "SDK_OTA_PUBLIC_KEY must be 128 hex digits")
endif()

# The key as a C initialiser, for the update server (OTA_PUBLIC_KEY).
string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," ota_key_bytes "${SDK_OTA_PUBLIC_KEY}")
string(REGEX REPLACE ",$" "" SDK_OTA_PUBLIC_KEY_BYTES "${ota_key_bytes}")

# sdk_ota_stand_in(<output> NAME <host build> [SIZE <bytes>])
# A host stand-in of an image: vector table and an identity record that
# names the host build the virtual board's bootloader model starts.
function(sdk_ota_stand_in output)
  cmake_parse_arguments(ARG "" "NAME;SIZE" "" ${ARGN})
  set(size_args)
  if(ARG_SIZE)
    set(size_args --size ${ARG_SIZE})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${Python3_EXECUTABLE} ${SDK_OTA_PACKER} stand-in --name ${ARG_NAME} ${size_args} -o ${output}
    DEPENDS ${SDK_OTA_PACKER}
    COMMENT "Host stand-in of ${ARG_NAME}"
    VERBATIM)
endfunction()

# sdk_ota_pack(<output> IMAGE <file> [DEPENDS ...] [VERSION <n>] [DATA_TYPE <n>]
#              [KEY <PEM file>])
# The signed update file of an image (header, then the stored data), signed
# with SDK_OTA_SIGNING_KEY or KEY.
function(sdk_ota_pack output)
  cmake_parse_arguments(ARG "" "IMAGE;VERSION;DATA_TYPE;KEY" "DEPENDS" ${ARGN})
  if(NOT ARG_KEY)
    set(ARG_KEY ${SDK_OTA_SIGNING_KEY})
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION 1)
  endif()
  if(NOT ARG_DATA_TYPE)
    set(ARG_DATA_TYPE 0)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${Python3_EXECUTABLE} ${SDK_OTA_PACKER} pack --image ${ARG_IMAGE}
            --key ${ARG_KEY} --version ${ARG_VERSION} --data-type ${ARG_DATA_TYPE}
            -o ${output}
    DEPENDS ${SDK_OTA_PACKER} ${ARG_IMAGE} ${ARG_DEPENDS} ${ARG_KEY}
    COMMENT "Signed update file ${output}"
    VERBATIM)
endfunction()

# sdk_ota_image_files(<image>)
# The update files of an image linked above the multiboot bootloader, beside
# the image: on the target, <image>.ota packed from the real <image>.bin; on
# the host, the image's stand-in <image>.standin.bin (which the virtual
# board's bootloader model boots as this image's runner) and <image>.ota
# packed from it. No .ota is made without a signing key.
function(sdk_ota_image_files image)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(outputs)
  if(SDK_TARGET)
    set(packed_from ${dir}/${image}.bin)
    set(depends ${image})
  else()
    set(packed_from ${dir}/${image}.standin.bin)
    set(depends)
    sdk_ota_stand_in(${packed_from} NAME ${image})
    list(APPEND outputs ${packed_from})
  endif()
  if(SDK_OTA_SIGNING_KEY)
    sdk_ota_pack(${dir}/${image}.ota IMAGE ${packed_from} DEPENDS ${depends})
    list(APPEND outputs ${dir}/${image}.ota)
  endif()
  add_custom_target(${image}_ota_files ALL DEPENDS ${outputs})
  if(NOT SDK_TARGET)
    add_dependencies(${image} ${image}_ota_files)
  endif()
endfunction()
