// The voice stream: the clip encoded and batched into voice frames, paced
// by the stack's confirmations, stopped at the clip's end and when the link
// closes; the connection interval the profile keeps; the application's side
// of the voice service. The audio is judged by Debian's decoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv_app_KWD_AMA.h"
#include "msbc_reference.hpp"
#include "opus_reference_decoder.hpp"
#include "svc_mvvole.h"
#include "trace_lines.hpp"
#include "voice_data.h"
#include "voice_snr.hpp"
#include "voice_test_support.hpp"
#include "vole_api.h"
#include "voles_api.h"
#include "test_bytes.hpp"

namespace volestest
{
namespace
{

// This is 119 in decimal, which is how the refused confirmation's status appears in the trace the
// test searches.
constexpr uint8_t kAttErrMtuExceeded = 0x77;

// The clip's 85760 data bytes give 42880 samples. The bound at + 1 keeps a trailing odd byte from
// being read as half a sample.
std::vector<int16_t> clipSamples()
{
    std::vector<int16_t> pcm;
    for (std::size_t at = AUD_HEADER_LEN; at + 1 < VOICE_DATA_BYTES; at += 2)
    {
        pcm.push_back(static_cast<int16_t>(testsupport::get16(voice_data + at)));
    }
    return pcm;
}

class VoiceStream : public VoiceTest
{
  protected:
    // The phone asked for speech in `codec` and now listens.
    void startSpeech(eVoleCodecType codec)
    {
        voles_set_codec_type(codec);
        voles_init(0, codec);
        mvvoleStartSendVoiceData();
    }

    // The audio of each voice frame, checking its header.
    static std::vector<Bytes> audioOf(const std::vector<Notification> &sent)
    {
        std::vector<Bytes> audio;
        for (const Notification &n : sent)
        {
            EXPECT_EQ(n.handle, MVVOLE_TX_HDL);
            EXPECT_GE(n.value.size(), 3u);
            if (n.value.size() < 3)
            {
                continue;
            }
            EXPECT_EQ(n.value[0], 0x10);
            EXPECT_EQ(n.value[1], 0x80);
            EXPECT_EQ(n.value[2], n.value.size() - 3);
            audio.emplace_back(n.value.begin() + 3, n.value.end());
        }
        return audio;
    }

    // param 1 is the connection id the profile reads. The interval counts 1.25 ms units and
    // supTimeout counts 10 ms units, so 400 is traced as 4000 ms.
    dmEvt_t connOpen(uint16_t interval)
    {
        dmEvt_t evt{};
        evt.hdr.event = DM_CONN_OPEN_IND;
        evt.hdr.param = 1;
        evt.connOpen.handle = 0x40;
        evt.connOpen.role = 1;
        const uint8_t addr[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
        std::copy(addr, addr + 6, evt.connOpen.peerAddr);
        // Bytes behind the address, which must not show in its trace.
        std::fill(evt.connOpen.localRpa, evt.connOpen.localRpa + 6, 0xEE);
        evt.connOpen.connInterval = interval;
        evt.connOpen.connLatency = 0;
        evt.connOpen.supTimeout = 400;
        return evt;
    }

    // The status goes in both the header and the event body.
    dmEvt_t connUpdate(uint8_t status, uint16_t interval)
    {
        dmEvt_t evt{};
        evt.hdr.event = DM_CONN_UPDATE_IND;
        evt.hdr.param = 1;
        evt.hdr.status = status;
        evt.connUpdate.status = status;
        evt.connUpdate.handle = 0x40;
        evt.connUpdate.connInterval = interval;
        evt.connUpdate.supTimeout = 400;
        return evt;
    }

    void connClose()
    {
        dmEvt_t evt{};
        evt.hdr.event = DM_CONN_CLOSE_IND;
        evt.hdr.param = 1;
        evt.connClose.reason = 0x13;
        voles_proc_msg(&evt.hdr);
    }
};

// 42880 samples at 120 per mSBC frame give 357 whole frames, and the last 40 samples send nothing.
// At two 57-byte frames per notification, that is 178 full batches plus a last batch of 57 bytes:
// 179 notifications and 357 × 57 = 20349 bytes.
TEST_F(VoiceStream, TheClipIs357MsbcFramesIn179Notifications)
{
    startSpeech(MSBC_CODEC_IN_USE);
    EXPECT_TRUE(ledsOn());
    const auto sent = confirmAll();
    const auto audio = audioOf(sent);
    ASSERT_EQ(audio.size(), 179u);
    std::size_t frames = 0;
    std::size_t bytes = 0;
    voice_ref::MsbcDecoder decoder;
    std::vector<int16_t> decoded;
    for (std::size_t i = 0; i < audio.size(); i++)
    {
        // Every batch except the last holds two frames.
        EXPECT_EQ(audio[i].size(), i + 1 < audio.size() ? 114u : 57u) << "batch " << i;
        for (std::size_t at = 0; at + 57 <= audio[i].size(); at += 57)
        {
            int16_t pcm[voice_ref::kMsbcSamples];
            ASSERT_EQ(decoder.decode(&audio[i][at], 57, pcm), 57) << "batch " << i;
            decoded.insert(decoded.end(), pcm, pcm + voice_ref::kMsbcSamples);
            frames++;
        }
        bytes += audio[i].size();
    }
    EXPECT_EQ(frames, 357u);
    EXPECT_EQ(bytes, 20349u);
    // The last confirmation ran the end-of-clip step.
    EXPECT_EQ(g_start_voice_send, 0);
    EXPECT_TRUE(ledsOff());
    // A confirmation after the clip's end finds streaming off and sends nothing more.
    confirm(0);
    EXPECT_TRUE(takeNotifications().empty());

    const auto result = voice_ref::snr(clipSamples(), decoded, 1600, 200);
    EXPECT_GE(result.snrDb, 15.0) << "lag " << result.lag;
}

// 42880 samples at 320 per 20 ms frame give 134 frames of 80 bytes. At two frames per notification
// that is 67 notifications of 160 bytes, 10720 bytes in all.
TEST_F(VoiceStream, TheClipIs134OpusFramesIn67Notifications)
{
    startSpeech(OPUS_CODEC_IN_USE);
    const auto audio = audioOf(confirmAll());
    ASSERT_EQ(audio.size(), 67u);
    voice_ref::ReferenceOpusDecoder decoder(16000);
    ASSERT_EQ(decoder.error(), "");
    std::vector<int16_t> decoded;
    std::size_t bytes = 0;
    for (const Bytes &batch : audio)
    {
        ASSERT_EQ(batch.size(), 160u);
        for (std::size_t at = 0; at < batch.size(); at += 80)
        {
            EXPECT_EQ(batch[at], 0xB8); // CELT-only, wideband, 20 ms
            int16_t pcm[320];
            ASSERT_EQ(decoder.decode(&batch[at], 80, pcm, 320), 320);
            decoded.insert(decoded.end(), pcm, pcm + 320);
        }
        bytes += batch.size();
    }
    EXPECT_EQ(bytes, 10720u);
    EXPECT_EQ(g_start_voice_send, 0);
    EXPECT_TRUE(ledsOff());
    const auto result = voice_ref::snr(clipSamples(), decoded, 1600, 400);
    EXPECT_GE(result.snrDb, 12.0) << "lag " << result.lag;
}

// A confirmation with an error status sends nothing and leaves streaming and the LEDs on. The next
// good confirmation sends the batch after the first one, at PCM offset 480: two frames × 120
// samples × 2 bytes.
TEST_F(VoiceStream, ARefusedConfirmationStopsAndTheNextGoodOneResumes)
{
    startSpeech(MSBC_CODEC_IN_USE);
    ASSERT_EQ(takeNotifications().size(), 1u);
    confirm(kAttErrMtuExceeded);
    EXPECT_TRUE(takeNotifications().empty());
    EXPECT_NE(trace().find("cnf status = 119, hdl = 0x804\n"), std::string::npos);
    EXPECT_EQ(g_start_voice_send, 1);
    EXPECT_TRUE(ledsOn());
    confirm(0);
    const auto resumed = audioOf(takeNotifications());
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].size(), 114u);
    EXPECT_NE(trace().find("send mSBC encode data, total len:85760, offset:480"),
              std::string::npos);
}

// After 10 confirmations the clip is still streaming. Closing the link turns streaming and the
// LEDs off mid-clip.
TEST_F(VoiceStream, ClosingTheLinkStopsStreamingUntilTheNextPhoneListens)
{
    startSpeech(MSBC_CODEC_IN_USE);
    confirmAll(0, 10);
    ASSERT_EQ(g_start_voice_send, 1);
    connClose();
    EXPECT_EQ(g_start_voice_send, 0);
    EXPECT_TRUE(ledsOff());
    // The next phone's first confirmations (of its version exchange, say)
    // bring no audio.
    takeNotifications();
    confirm(0);
    confirm(0);
    EXPECT_TRUE(takeNotifications().empty());
    // It asks for speech itself and listens: the clip from its beginning.
    voles_init(0, MSBC_CODEC_IN_USE);
    clearTrace();
    mvvoleStartSendVoiceData();
    EXPECT_EQ(takeNotifications().size(), 1u);
    EXPECT_NE(trace().find("offset:0"), std::string::npos);
    EXPECT_TRUE(ledsOn());
}

// voles_init in the middle of the clip makes the next confirmation send from offset 0 again, and
// streaming stays on.
TEST_F(VoiceStream, ASecondRequestRestartsTheClip)
{
    startSpeech(MSBC_CODEC_IN_USE);
    confirmAll(0, 5);
    voles_init(0, MSBC_CODEC_IN_USE);
    clearTrace();
    confirm(0);
    EXPECT_NE(trace().find("send mSBC encode data, total len:85760, offset:0"), std::string::npos);
    EXPECT_EQ(g_start_voice_send, 1);
}

TEST_F(VoiceStream, TheLedsAreDrivenHighWhileStreamingAndLowAfter)
{
    EXPECT_TRUE(ledsOff());
    startSpeech(MSBC_CODEC_IN_USE);
    EXPECT_TRUE(ledsOn());
    // The phone says it listens once more: on stays on.
    mvvoleStartSendVoiceData();
    EXPECT_TRUE(ledsOn());
    // Running the clip to its end drives all four LEDs low.
    confirmAll();
    EXPECT_TRUE(ledsOff());
}

// The default buffer of 114 bytes holds two mSBC frames, and 160 bytes hold two Opus frames. An
// invalid codec is returned but not kept. After codec 3 the buffer size is 0.
TEST_F(VoiceStream, CodecSelection)
{
    EXPECT_EQ(voles_get_codec_type(), MSBC_CODEC_IN_USE);
    EXPECT_EQ(voles_ble_buffer_size(), 114);
    EXPECT_EQ(voles_set_codec_type(OPUS_CODEC_IN_USE), OPUS_CODEC_IN_USE);
    EXPECT_EQ(voles_ble_buffer_size(), 160);
    EXPECT_EQ(voles_set_codec_type(VOLE_CODEC_TYPE_INVALID), VOLE_CODEC_TYPE_INVALID);
    EXPECT_EQ(voles_get_codec_type(), OPUS_CODEC_IN_USE);
    EXPECT_EQ(voles_set_codec_type(3), 3);
    EXPECT_EQ(voles_ble_buffer_size(), 0);
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(),
        {"set codec type:OPUS codec", "set codec type:OPUS codec", "set codec type:OPUS codec"}));
    voles_set_codec_type(MSBC_CODEC_IN_USE);
    EXPECT_NE(trace().find("set codec type:MSBC code"), std::string::npos);
}

TEST_F(VoiceStream, AnotherCodecProducesNothing)
{
    // Codec 2 gets neither a first batch nor one per confirmation.
    startSpeech(2);
    EXPECT_TRUE(takeNotifications().empty());
    confirm(0);
    confirm(0);
    EXPECT_TRUE(takeNotifications().empty());
}

// Intervals count 1.25 ms units. At 12 (15 ms) nothing is asked. At 13 (16.25 ms) or 24 (30 ms)
// the profile asks for 6 to 12, that is 7.5 to 15 ms. An update with status 0x3B still asks when
// its reported interval is 40.
TEST_F(VoiceStream, TheIntervalIsKeptAt15MsOrLess)
{
    struct Case
    {
        const char *what;
        dmEvt_t evt;
        bool asks;
    };
    const Case cases[] = {
        {"open at 12", connOpen(12), false},
        {"open at 13", connOpen(13), true},
        {"update to 12", connUpdate(0, 12), false},
        {"update to 24", connUpdate(0, 24), true},
        {"a failed update at 40", connUpdate(0x3B, 40), true},
    };
    for (const Case &c : cases)
    {
        // The record is cleared for each case so each case counts only its own request.
        stack().connUpdates.clear();
        dmEvt_t evt = c.evt;
        voles_proc_msg(&evt.hdr);
        ASSERT_EQ(stack().connUpdates.size(), c.asks ? 1u : 0u) << c.what;
        if (c.asks)
        {
            const auto &[connId, spec] = stack().connUpdates[0];
            EXPECT_EQ(connId, 1) << c.what;
            EXPECT_EQ(spec.connIntervalMin, 6) << c.what;
            EXPECT_EQ(spec.connIntervalMax, 12) << c.what;
            EXPECT_EQ(spec.connLatency, 0) << c.what;
            EXPECT_EQ(spec.supTimeout, 400) << c.what;
            EXPECT_EQ(spec.minCeLen, 0) << c.what;
            EXPECT_EQ(spec.maxCeLen, 0xFFFF) << c.what;
        }
    }
}

// The link whose interval is too long is the one asked, whatever its id.
TEST_F(VoiceStream, TheIntervalIsAskedForOnTheLinkItWasReportedOn)
{
    // The connection id comes from the header's param, 2 for the open and 3 for the update, and
    // each request goes to that id.
    dmEvt_t open = connOpen(24);
    open.hdr.param = 2;
    voles_proc_msg(&open.hdr);
    dmEvt_t update = connUpdate(0, 40);
    update.hdr.param = 3;
    voles_proc_msg(&update.hdr);
    ASSERT_EQ(stack().connUpdates.size(), 2u);
    EXPECT_EQ(stack().connUpdates[0].first, 2);
    EXPECT_EQ(stack().connUpdates[1].first, 3);
}

// A batch reaches the stack from where it was encoded: every voice frame
// from the one batch buffer, none through the accessory's frame record
// that the control frames are built in.
TEST_F(VoiceStream, VoiceFramesLeaveFromTheBatchTheyWereEncodedIn)
{
    // The sync-settings frame brings two control notifications, both built in the accessory's
    // frame record.
    phoneWrites({0x10, 0x00, 0x02, 0x08, 0x32}); // SYNCHRONIZE_SETTINGS
    const auto control = takeNotifications();
    ASSERT_EQ(control.size(), 2u);
    startSpeech(MSBC_CODEC_IN_USE);
    const auto voice = confirmAll(0, 5);
    ASSERT_EQ(voice.size(), 5u);
    for (const Notification &n : voice)
    {
        ASSERT_EQ(n.value[1], 0x80) << hex(n.value);
        // source is the pointer handed to AttsHandleValueNtf, so equal sources mean the frames
        // were sent from the same buffer.
        EXPECT_EQ(n.source, voice[0].source);
        EXPECT_NE(n.source, control[0].source);
    }
}

TEST_F(VoiceStream, AnOpenedLinkIsTracedWithItsAddressBothWays)
{
    // The address bytes 01 to 06 are traced reversed as 060504030201 and in stored order. Interval
    // 13 is traced in 1.25 ms units and the timeout 400 as 4000 ms.
    dmEvt_t evt = connOpen(13);
    voles_proc_msg(&evt.hdr);
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"connection opened\n", "handle = 0x40\n", "role = 0x1\n",
                  "addrMSB = 060504030201\n", "addrLSB = 010203040506\n",
                  "connInterval = 13 x 1.25 ms\n", "connLatency = 0\n", "supTimeout = 4000 ms\n"}))
        << trace();
    EXPECT_EQ(trace().find("ee"), std::string::npos) << trace();
}

// Sending needs both g_AmaConnId set and AppConnIsOpen answering a link. If either is missing, the
// frame is dropped with no notification.
TEST_F(VoiceStream, NotificationsGoOnlyToAnOpenLinkWithNotificationsOn)
{
    uint8_t frame[3] = {1, 2, 3};
    VoleBleSend(frame, sizeof frame);
    ASSERT_EQ(takeNotifications().size(), 1u);

    g_AmaConnId = DM_CONN_ID_NONE; // notifications off
    VoleBleSend(frame, sizeof frame);
    EXPECT_TRUE(takeNotifications().empty());

    g_AmaConnId = 1;
    stack().openConn = DM_CONN_ID_NONE; // no link
    EXPECT_FALSE(mvvoleTxChannelIsAvailable());
    VoleBleSend(frame, sizeof frame);
    EXPECT_TRUE(takeNotifications().empty());
}

// Writes to the TX CCC and the TX value are accepted with ATT_SUCCESS but never parsed. Only an RX
// write reaches the protocol, which answers the sync frame with two notifications.
TEST_F(VoiceStream, OnlyRxWritesReachTheProtocol)
{
    uint8_t sync[] = {0x10, 0x00, 0x02, 0x08, 0x32};
    EXPECT_EQ(mvvole_write_cback(1, MVVOLE_TX_CH_CCC_HDL, 0, 0, sizeof sync, sync, nullptr),
              ATT_SUCCESS);
    EXPECT_EQ(mvvole_write_cback(1, MVVOLE_TX_HDL, 0, 0, sizeof sync, sync, nullptr), ATT_SUCCESS);
    EXPECT_TRUE(takeNotifications().empty());
    EXPECT_EQ(trace().find("ama rx command"), std::string::npos);
    EXPECT_EQ(mvvole_write_cback(1, MVVOLE_RX_HDL, 0, 0, sizeof sync, sync, nullptr), ATT_SUCCESS);
    EXPECT_EQ(takeNotifications().size(), 2u);
}

} // namespace
} // namespace volestest
