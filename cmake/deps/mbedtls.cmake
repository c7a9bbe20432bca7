# Mbed TLS 2.28.3, built from the Debian source package that tools/setup
# unpacks into ${SDK_SOURCES_DIR}. Only the crypto the update image check
# needs is compiled (ECDSA verification on P-256, SHA-256), with CTR_DRBG on
# AES, which the host tests hold the stack's own generator against; for the
# target and the host alike, with our configuration header and static arena
# (cmake/deps/mbedtls/). Library: mbedcrypto.
include_guard(GLOBAL)

set(MBEDTLS_SOURCE_DIR "${SDK_SOURCES_DIR}/mbedtls-2.28.3")
if(NOT EXISTS "${MBEDTLS_SOURCE_DIR}/library/ecp.c")
  message(FATAL_ERROR
    "Mbed TLS 2.28.3 sources are missing from ${MBEDTLS_SOURCE_DIR}; run tools/setup")
endif()

set(MBEDTLS_PORT_DIR "${CMAKE_CURRENT_LIST_DIR}/mbedtls")

set(mbedcrypto_sources
  aes.c
  asn1parse.c
  asn1write.c
  bignum.c
  constant_time.c
  ctr_drbg.c
  ecdsa.c
  ecp.c
  ecp_curves.c
  memory_buffer_alloc.c
  platform.c
  platform_util.c
  sha256.c)
list(TRANSFORM mbedcrypto_sources PREPEND "${MBEDTLS_SOURCE_DIR}/library/")

# Third-party code: built without our warning flags; its headers are SYSTEM
# includes so that they do not warn in our code either.
add_library(mbedcrypto STATIC ${mbedcrypto_sources} ${MBEDTLS_PORT_DIR}/sdk_mbedtls_heap.c)
target_include_directories(mbedcrypto SYSTEM PUBLIC
  ${MBEDTLS_SOURCE_DIR}/include
  ${MBEDTLS_PORT_DIR})
target_compile_definitions(mbedcrypto PUBLIC "MBEDTLS_CONFIG_FILE=\"sdk_mbedtls_config.h\"")
# The arena is ours and held to our warnings.
set_source_files_properties(${MBEDTLS_PORT_DIR}/sdk_mbedtls_heap.c
  PROPERTIES COMPILE_OPTIONS "${SDK_WARNINGS}")
target_link_libraries(mbedcrypto PRIVATE platform_hw)
