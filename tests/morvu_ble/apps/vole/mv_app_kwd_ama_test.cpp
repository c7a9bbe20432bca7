// The accessory protocol glue as the object module mv_app_kwd_ama: its four
// extra senders, and the same bytes on the wire as the image's build.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "firmware_state.hpp"
#include "mv_app_KWD_AMA.h"
#include "voles_api.h"

namespace
{

using Bytes = std::vector<uint8_t>;
// Holds every buffer handed to VoleBleSend, one entry per call, so tests compare whole frames in
// send order.
std::vector<Bytes> g_sent;
uint8_t g_addr[6] = {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB};

class AmaObjectModule : public ::testing::Test
{
  protected:
    // Resetting in both SetUp and TearDown keeps the module's globals from carrying into another
    // test.
    void SetUp() override
    {
        testsupport::resetFirmwareState();
        g_sent.clear();
    }
    void TearDown() override { testsupport::resetFirmwareState(); }
};

// Each sender, called alone, must send exactly one frame byte for byte. An UNSUPPORTED error makes
// the response two bytes longer than SUCCESS, and dialog 7 adds a dialog member.
TEST_F(AmaObjectModule, ExtraSendersBytes)
{
    struct Case
    {
        const char *what;
        bool_t (*send)();
        Bytes frame;
    };
    const Case cases[] = {
        {"Response to KEEP_ALIVE",
         [] { return mv_app_KWD_AMA_rsp_send(Command_KEEP_ALIVE, ErrorCode_SUCCESS); },
         {0x10, 0x00, 0x04, 0x08, 0x37, 0x4A, 0x00}},
        {"Response to START_SETUP, UNSUPPORTED",
         [] { return mv_app_KWD_AMA_rsp_send(Command_START_SETUP, ErrorCode_UNSUPPORTED); },
         {0x10, 0x00, 0x06, 0x08, 0x17, 0x4A, 0x02, 0x08, 0x03}},
        {"Response to STOP_SPEECH with dialog 7",
         [] { return mv_app_KWD_AMA_speech_rsp_send(Command_STOP_SPEECH, 7); },
         {0x10, 0x00, 0x08, 0x08, 0x0C, 0x4A, 0x04, 0x72, 0x02, 0x08, 0x07}},
        {"KEEP_ALIVE",
         [] { return mv_app_KWD_AMA_keep_alive_send(); },
         {0x10, 0x00, 0x05, 0x08, 0x37, 0xBA, 0x03, 0x00}},
        {"NOTIFY_DEVICE_CONFIGURATION",
         [] { return mv_app_KWD_AMA_notify_config_send(); },
         {0x10, 0x00, 0x09, 0x08, 0x19, 0xCA, 0x01, 0x04, 0x0A, 0x02, 0x10, 0x01}},
    };
    for (const Case &c : cases)
    {
        g_sent.clear();
        EXPECT_TRUE(c.send()) << c.what;
        ASSERT_EQ(g_sent.size(), 1u) << c.what;
        EXPECT_EQ(g_sent[0], c.frame) << c.what;
    }
}

// A SYNCHRONIZE_SETTINGS write must bring the same two answers, in the same order, that
// ama_protocol_test.cpp expects.
TEST_F(AmaObjectModule, AnswersAsTheImageDoes)
{
    uint8_t sync[] = {0x10, 0x00, 0x02, 0x08, 0x32};
    EXPECT_EQ(mv_app_KWD_AMA_rx_handler(sync, sizeof sync), 0);
    EXPECT_EQ(g_sent, (std::vector<Bytes>{{0x10, 0x00, 0x04, 0x08, 0x32, 0x4A, 0x00},
                                          {0x10, 0x00, 0x05, 0x08, 0x67, 0xBA, 0x06, 0x00}}));
}

} // namespace

// ---- What the module calls around it ----

extern "C" void VoleBleSend(uint8_t *buf, uint32_t len)
{
    // Copies len bytes so the record outlives buf.
    g_sent.emplace_back(buf, buf + len);
}

// These do nothing, so voice start and stop have no effect in this test.
extern "C" void mvvoleStartSendVoiceData(void) {}
extern "C" void voles_prepare_speech(void) {}
extern "C" void voles_stop_voice_data(void) {}

extern "C" eVoleCodecType voles_get_codec_type(void)
{
    // Fixed at mSBC, so no test here depends on the codec.
    return MSBC_CODEC_IN_USE;
}

extern "C" uint8_t *HciGetBdAddr(void)
{
    return g_addr;
}
