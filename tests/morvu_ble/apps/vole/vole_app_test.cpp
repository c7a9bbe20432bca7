// The voice remote's handler (vole_main.cpp) on its own: its link policy,
// buttons, TX CCC handling and advertising data, with stand-ins for the
// framework and stack calls it makes (below). The same handler on the real
// framework and stack runs in the image's scenario
// (tests/e2e/voice_remote_demo).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_api.h"
#include "app_dispatch.h"
#include "app_ui.h"
#include "mv_app_KWD_AMA.h"
#include "svc_mvvole.h"
#include "trace_lines.hpp"
#include "vole_app_standins.hpp"
#include "voice_test_support.hpp"
#include "vole_api.h"
#include "voles_api.h"

namespace volestest
{
namespace
{

// Each test starts with the handler initialised and started but with TX notifications off, because
// SetUp clears g_AmaConnId after VoleStart. Tests that need to send set it to 1.
class VoleApp : public VoiceTest
{
  protected:
    void SetUp() override
    {
        VoiceTest::SetUp();
        // The record is reset before VoleHandlerInit so the registrations it makes, such as the
        // button callback, land in fresh state.
        appCalls() = AppCalls{};
        VoleHandlerInit(5);
        VoleStart();
        g_AmaConnId = DM_CONN_ID_NONE;
    }

    void handle(wsfMsgHdr_t &hdr) { VoleHandler(0, &hdr); }

    void connOpen()
    {
        dmEvt_t evt{};
        evt.hdr.event = DM_CONN_OPEN_IND;
        evt.hdr.param = 1;
        // An interval of 12 is 15 ms, which the profile keeps without asking for an update.
        evt.connOpen.connInterval = 12;
        handle(evt.hdr);
    }

    void connClose()
    {
        dmEvt_t evt{};
        evt.hdr.event = DM_CONN_CLOSE_IND;
        evt.hdr.param = 1;
        evt.connClose.reason = 0x13;
        handle(evt.hdr);
    }

    void mtuUpdate(uint16_t mtu)
    {
        // AttGetMtu's answer is set before the event, so the handler finds the same MTU whether it
        // reads the event or asks the stack.
        appCalls().mtu = mtu;
        attEvt_t evt{};
        evt.hdr.event = ATT_MTU_UPDATE_IND;
        evt.hdr.param = 1;
        evt.mtu = mtu;
        handle(evt.hdr);
    }

    void cccChange(uint8_t idx, uint16_t handle, uint16_t value)
    {
        attsCccEvt_t evt{};
        evt.hdr.event = ATTS_CCC_STATE_IND;
        evt.hdr.param = 1;
        evt.idx = idx;
        evt.handle = handle;
        evt.value = value;
        VoleHandler(0, &evt.hdr);
    }

    void button(uint8_t code)
    {
        ASSERT_NE(appCalls().btnCback, nullptr);
        appCalls().btnCback(code);
    }
};

// The open asks once, the first four updates at 23 ask again, and the last two ask nothing: five
// requests per link. After a reopen, 120 is still below 166 and asks once; 166 and 247 ask
// nothing.
TEST_F(VoleApp, AsksForMtu247WhileBelow166FiveTimesALink)
{
    connOpen();
    for (int update = 0; update < 6; update++)
    {
        mtuUpdate(23);
    }
    EXPECT_EQ(appCalls().mtuRequests.size(), 5u) << "the open and four updates ask, no more";
    for (const auto &[connId, mtu] : appCalls().mtuRequests)
    {
        EXPECT_EQ(connId, 1);
        EXPECT_EQ(mtu, 247);
    }
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"ATT_MTU_UPDATE_IND AttGetMtu(), return = 23 pMsg->att.mtu = 23\n"}));

    connClose();
    connOpen();
    appCalls().mtuRequests.clear();
    mtuUpdate(120); // fits mSBC, not Opus
    EXPECT_EQ(appCalls().mtuRequests.size(), 1u) << "a new link counts afresh";
    mtuUpdate(166);
    mtuUpdate(247);
    EXPECT_EQ(appCalls().mtuRequests.size(), 1u);
}

// A phone that never exchanges the MTU itself sends no update: the remote
// asks as the link opens.
TEST_F(VoleApp, ALinkAsksForMtu247AsItOpens)
{
    connOpen();
    ASSERT_EQ(appCalls().mtuRequests.size(), 1u);
    EXPECT_EQ(appCalls().mtuRequests[0], (std::pair<dmConnId_t, uint16_t>{1, 247}));
}

// A dialog ends with its link: the next phone's LISTENING streams nothing
// until a dialog of its own is open.
TEST_F(VoleApp, ClosingTheLinkEndsItsDialog)
{
    amaphone::ControlEnvelope listening;
    listening.set_command(amaphone::NOTIFY_SPEECH_STATE);
    listening.mutable_notify_speech_state()->set_state(amaphone::LISTENING);
    connOpen();
    g_AmaConnId = 1;
    // The button press opens a dialog on this link, and its START_SPEECH is the one notification.
    button(APP_UI_BTN_1_SHORT); // StartSpeech
    ASSERT_EQ(takeNotifications().size(), 1u);
    connClose();
    connOpen();
    g_AmaConnId = 1;
    phoneWrites(controlFrame(listening));
    // LISTENING on the reopened link, with no new button press, neither starts streaming nor sends
    // a batch.
    EXPECT_EQ(g_start_voice_send, 0);
    EXPECT_TRUE(takeNotifications().empty());
    EXPECT_NE(trace().find("[AMA] LISTENING without an open dialog ignored\n"), std::string::npos);

    button(APP_UI_BTN_1_SHORT);
    // The second START_SPEECH is discarded so the count after LISTENING is the first voice batch
    // alone.
    takeNotifications();
    phoneWrites(controlFrame(listening));
    EXPECT_EQ(g_start_voice_send, 1);
    EXPECT_EQ(takeNotifications().size(), 1u);
}

TEST_F(VoleApp, ALinkAsksForLongPackets)
{
    connOpen();
    ASSERT_EQ(appCalls().dataLens.size(), 1u);
    // 251 octets is the longest LE data payload, and 2120 µs is the time it takes on the 1M PHY.
    EXPECT_EQ(appCalls().dataLens[0], (std::vector<uint16_t>{1, 251, 2120}));
}

TEST_F(VoleApp, AButtonWithoutALinkIsOnlyTraced)
{
    stack().openConn = DM_CONN_ID_NONE;
    button(APP_UI_BTN_1_SHORT);
    EXPECT_NE(trace().find("button 2 pressed, connection open:0"), std::string::npos) << trace();
    // The press is only traced; with no "btn:" line, it was not handled as a command.
    EXPECT_EQ(trace().find("btn:"), std::string::npos);
    EXPECT_TRUE(takeNotifications().empty());
}

TEST_F(VoleApp, TheButtonsAskForSpeechInTheirCodec)
{
    g_AmaConnId = 1;
    struct Case
    {
        uint8_t code;
        bool asks;
        eVoleCodecType codec;
    };
    // The order matters: BTN_1_MED expects Opus because the case before it left that codec, and it
    // asks for nothing. Only BTN_1_SHORT leads to the trace that starts sending data.
    const Case cases[] = {
        {APP_UI_BTN_1_SHORT, true, MSBC_CODEC_IN_USE},
        {APP_UI_BTN_2_SHORT, true, OPUS_CODEC_IN_USE},
        {APP_UI_BTN_1_MED, false, OPUS_CODEC_IN_USE},
    };
    for (const Case &c : cases)
    {
        clearTrace();
        button(c.code);
        EXPECT_NE(trace().find("btn:" + std::to_string(c.code)), std::string::npos) << int(c.code);
        EXPECT_EQ(voles_get_codec_type(), c.codec) << int(c.code);
        const auto sent = takeNotifications();
        ASSERT_EQ(sent.size(), c.asks ? 1u : 0u) << int(c.code);
        if (c.asks)
        {
            EXPECT_EQ(controlOf(sent[0]).command(), amaphone::START_SPEECH);
        }
        EXPECT_EQ(trace().find("start speech data send...") != std::string::npos,
                  c.code == APP_UI_BTN_1_SHORT);
    }
}

TEST_F(VoleApp, TxNotificationsOnSendTheVersionExchangeOff_Nothing)
{
    // Turning the TX CCC on records connection 1 in g_AmaConnId and sends one 20-byte frame
    // starting 0xFE. Turning it off clears g_AmaConnId and sends nothing.
    cccChange(1, MVVOLE_TX_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY);
    EXPECT_EQ(g_AmaConnId, 1);
    auto sent = takeNotifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value.size(), 20u);
    EXPECT_EQ(sent[0].value[0], 0xFE);
    EXPECT_NE(trace().find("ccc state ind value:1 handle:2053 idx:1\n"), std::string::npos);

    cccChange(1, MVVOLE_TX_CH_CCC_HDL, 0);
    EXPECT_EQ(g_AmaConnId, DM_CONN_ID_NONE);
    EXPECT_TRUE(takeNotifications().empty());

    // Service Changed's CCC is no business of the voice service.
    cccChange(0, 0x0013, ATT_CLIENT_CFG_INDICATE);
    EXPECT_EQ(g_AmaConnId, DM_CONN_ID_NONE);
    EXPECT_TRUE(takeNotifications().empty());
}

TEST_F(VoleApp, ClosingTheLinkForgetsTheConnectionAndStopsStreaming)
{
    g_AmaConnId = 1;
    voles_init(0, MSBC_CODEC_IN_USE);
    mvvoleStartSendVoiceData();
    ASSERT_EQ(g_start_voice_send, 1);
    connClose();
    EXPECT_EQ(g_AmaConnId, DM_CONN_ID_NONE);
    EXPECT_EQ(g_start_voice_send, 0);
    EXPECT_TRUE(ledsOff());
    EXPECT_NE(trace().find("DM_CONN_CLOSE_IND reason = 0x13\n"), std::string::npos);
}

TEST_F(VoleApp, AdvertisingDataIs31BytesPaddedWithZeros)
{
    dmEvt_t key{};
    key.hdr.event = DM_SEC_ECC_KEY_IND;
    // The ECC key event is what leads the handler to set the advertising data, become bondable and
    // start advertising.
    handle(key.hdr);
    const Bytes adv = {0x02, 0x01, 0x06, 0x02, 0x0A, 0x00, 0x11, 0x07, 0xFB, 0x34, 0x9B,
                       0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00, 0x03, 0xFE,
                       0x00, 0x00, 0,    0,    0,    0,    0,    0,    0};
    const Bytes scan = {0x05, 0x09, 'V', 'o', 'L', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0,    0,    0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0};
    // There are four sets: the discoverable advertising and scan data at locations 2 and 3, then
    // the connectable pair at 0 and 1. Each is 31 bytes, with the unused tail zeroed.
    ASSERT_EQ(appCalls().advData.size(), 4u);
    EXPECT_EQ(appCalls().advData[0], (std::pair<uint8_t, Bytes>{2, adv}));  // discoverable
    EXPECT_EQ(appCalls().advData[1], (std::pair<uint8_t, Bytes>{3, scan})); // its scan data
    EXPECT_EQ(appCalls().advData[2], (std::pair<uint8_t, Bytes>{0, adv}));  // connectable
    EXPECT_EQ(appCalls().advData[3], (std::pair<uint8_t, Bytes>{1, scan}));
    EXPECT_TRUE(appCalls().bondable);
    EXPECT_EQ(appCalls().advStarts, (std::vector<uint8_t>{APP_MODE_AUTO_INIT}));
}

} // namespace
} // namespace volestest
