// The voice service as the real attribute server serves it to a peer:
// its table, and the encrypted link it asks for before any frame crosses.
#include "att_fixture.hpp"
#include "svc_mvvole.h"

#include <vector>

namespace
{

using namespace atttest;
using namespace hcitest;

// ATT error code Insufficient Encryption, which the server puts in an Error Response while the
// link is not encrypted.
constexpr uint8_t kErrInsufficientEncryption = 0x0F;

struct Write
{
    uint16_t handle;
    std::vector<uint8_t> value;
};
// Shared with recordWrite, which is a plain function pointer and cannot capture. SetUp clears it
// for each test.
std::vector<Write> g_writes;

uint8_t recordWrite(dmConnId_t, uint16_t handle, uint8_t, uint16_t, uint16_t len, uint8_t *pValue,
                    attsAttr_t *)
{
    // The value is copied at once because the test inspects it after the callback has returned.
    g_writes.push_back({handle, std::vector<uint8_t>(pValue, pValue + len)});
    return ATT_SUCCESS;
}

// The application's CCC table asks nothing of the link: the service's own
// permissions must.
attsCccSet_t g_cccSet[] = {{MVVOLE_TX_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE}};

// CCC events are ignored; the test reads the CCC state with AttsCccEnabled instead.
void noCcc(attsCccEvt_t *) {}

class SvcMvvoleTest : public AttTest
{
  protected:
    void SetUp() override
    {
        AttTest::SetUp();
        g_writes.clear();
        // Registered before the group is added, so the first write that reaches the service
        // already finds the CCC table and recordWrite.
        AttsCccRegister(1, g_cccSet, noCcc);
        SvcVolesCbackRegister(nullptr, recordWrite);
        SvcVolesAddGroup();
    }
    void TearDown() override
    {
        // Clears the service's state so that registrations made in this test do not carry into the
        // next.
        SvcVolesResetState();
        AttTest::TearDown();
    }
};

Bytes writeReq(uint16_t handle, const Bytes &value)
{
    // Write Request: opcode 0x12, the handle low byte first, then the value. Handle 0x0802 gives
    // 12 02 08.
    Bytes pdu = {0x12, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)};
    pdu.insert(pdu.end(), value.begin(), value.end());
    return pdu;
}

Bytes errorRsp(uint8_t request, uint16_t handle, uint8_t error)
{
    // Error Response: opcode 0x01, the opcode of the refused request, its handle low byte first,
    // then the error code.
    return {0x01, request, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), error};
}

TEST_F(SvcMvvoleTest, ServesTheVoiceServiceAt0x0800)
{
    // Read By Group Type, primary services, from 0x0800.
    EXPECT_EQ(exchange({0x10, 0x00, 0x08, 0xFF, 0xFF, 0x00, 0x28}),
              (Bytes{0x11, 0x14, 0x00, 0x08, 0x05, 0x08, 0xFB, 0x34, 0x9B, 0x5F, 0x80,
                     0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00, 0x03, 0xFE, 0x00, 0x00}));
    // Read By Type, characteristics.
    EXPECT_EQ(exchange({0x08, 0x00, 0x08, 0x05, 0x08, 0x03, 0x28}),
              (Bytes{0x09, 0x15, 0x01, 0x08, 0x08, 0x02, 0x08, 0x76, 0x30, 0xF8, 0xDD, 0x90,
                     0xA3, 0x61, 0xAC, 0xA7, 0x43, 0x05, 0x30, 0x77, 0xB1, 0x4E, 0xF0}));
    EXPECT_EQ(exchange({0x08, 0x02, 0x08, 0x05, 0x08, 0x03, 0x28}),
              (Bytes{0x09, 0x15, 0x03, 0x08, 0x12, 0x04, 0x08, 0x0B, 0x42, 0x82, 0x1F, 0x64,
                     0x72, 0x2F, 0x8A, 0xB4, 0x4B, 0x79, 0x18, 0x5B, 0xA0, 0xEE, 0x2B}));
    // TX reads as one zero byte; RX is not readable.
    EXPECT_EQ(exchange({0x0A, 0x04, 0x08}), (Bytes{0x0B, 0x00}));
    // Reading the RX value handle is refused with an Error Response that names that request and
    // that handle.
    EXPECT_EQ(exchange({0x0A, 0x02, 0x08}), errorRsp(0x0A, 0x0802, 0x02));
}

TEST_F(SvcMvvoleTest, FramesAndNotificationsWaitForAnEncryptedLink)
{
    const Bytes frame = {0x10, 0x00, 0x02, 0x08, 0x32};
    // Before encryption, both the frame write and the CCC write are refused. Neither reaches
    // recordWrite or enables notifications.
    EXPECT_EQ(exchange(writeReq(MVVOLE_RX_HDL, frame)),
              errorRsp(0x12, MVVOLE_RX_HDL, kErrInsufficientEncryption));
    EXPECT_EQ(exchange(writeReq(MVVOLE_TX_CH_CCC_HDL, {0x01, 0x00})),
              errorRsp(0x12, MVVOLE_TX_CH_CCC_HDL, kErrInsufficientEncryption));
    // A Write Command is dropped silently.
    Bytes cmd = writeReq(MVVOLE_RX_HDL, frame);
    // 0x52 turns the request into a Write Command. It gets no response, so it is sent with
    // peerSends rather than exchanged.
    cmd[0] = 0x52;
    peerSends(cmd);
    EXPECT_TRUE(g_writes.empty());
    // Index 0 is the only entry in g_cccSet, the TX CCC.
    EXPECT_EQ(AttsCccEnabled(kConnId, 0), 0);

    setSecLevel(kConnId, DM_SEC_LEVEL_ENC);
    EXPECT_EQ(exchange(writeReq(MVVOLE_RX_HDL, frame)), (Bytes{0x13}));
    EXPECT_EQ(exchange(writeReq(MVVOLE_TX_CH_CCC_HDL, {0x01, 0x00})), (Bytes{0x13}));
    // Only the RX frame reaches recordWrite. The CCC write goes to the CCC table, and the dropped
    // command left nothing behind.
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].handle, MVVOLE_RX_HDL);
    EXPECT_EQ(g_writes[0].value, frame);
    EXPECT_EQ(AttsCccEnabled(kConnId, 0), ATT_CLIENT_CFG_NOTIFY);
}

TEST_F(SvcMvvoleTest, RxTakesAnyLengthTheMtuCarries)
{
    setSecLevel(kConnId, DM_SEC_LEVEL_ENC);
    // Empty, one-byte and 20-byte values. 20 bytes plus the 3-byte request header fill the default
    // 23-byte ATT MTU. Each value must reach recordWrite once, unchanged.
    for (size_t len : {size_t{0}, size_t{1}, size_t{20}})
    {
        g_writes.clear();
        const Bytes value(len, 0xA5);
        EXPECT_EQ(exchange(writeReq(MVVOLE_RX_HDL, value)), (Bytes{0x13})) << len;
        ASSERT_EQ(g_writes.size(), 1u) << len;
        EXPECT_EQ(g_writes[0].value, value) << len;
    }
}

} // namespace
