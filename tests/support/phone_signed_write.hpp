// A Signed Write Command as the phone sends it: opcode, handle, value, then
// the signer's counter and MAC computed by the phone's crypto (BlueZ's
// interface, ours on OpenSSL, checked against the RFC 4493 data) under the
// CSRK as SMP carries it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C"
{
#include "src/shared/crypto.h"
}

namespace testsupport
{

inline std::vector<uint8_t> phoneSignedWrite(const uint8_t csrk[16], uint16_t handle,
                                             const std::vector<uint8_t> &value, uint32_t counter)
{
    std::vector<uint8_t> pdu = {0xD2, static_cast<uint8_t>(handle),
                                static_cast<uint8_t>(handle >> 8)};
    pdu.insert(pdu.end(), value.begin(), value.end());
    struct bt_crypto *crypto = bt_crypto_new();
    uint8_t signature[12];
    EXPECT_TRUE(bt_crypto_sign_att(crypto, csrk, pdu.data(), static_cast<uint16_t>(pdu.size()),
                                   counter, signature));
    bt_crypto_unref(crypto);
    pdu.insert(pdu.end(), signature, signature + sizeof(signature));
    return pdu;
}

} // namespace testsupport
