// The MVDTP server application's own part, with stand-ins for the MVDTP
// server profile (its callbacks captured, its sends recorded) and the real
// framework and scheduler beneath: the client's test control read from a
// payload's first byte only when there is one, and the test packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_state.hpp"
#include "mv_util_stdio.h"
#include "mvdtps_api.h"
#include "mvdtps_app.h"
#include "trace_lines.hpp"
#include "wsf_os.h"

namespace
{

using Bytes = std::vector<uint8_t>;

mvdtpRecvCback_t g_recv;
mvdtpTransCback_t g_trans;
std::vector<Bytes> g_sent;
eMvdtpStatus_t g_sendResult;
std::string g_trace;

void capture(char *text)
{
    g_trace += text;
}

class MvdtpsApp : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testsupport::resetFirmwareState();
        g_recv = nullptr;
        g_trans = nullptr;
        g_sent.clear();
        g_sendResult = MVDTP_STATUS_SUCCESS;
        g_trace.clear();
        mv_util_stdio_printf_init(capture);
        MvdtpHandlerInit(WsfOsSetNextHandler(MvdtpHandler));
        ASSERT_NE(nullptr, g_recv);
        ASSERT_NE(nullptr, g_trans);
    }
    void TearDown() override
    {
        mv_util_stdio_printf_init(nullptr);
        testsupport::resetFirmwareState();
    }
    // A payload as the profile hands it over: in a buffer that goes on
    // beyond it (the packet's CRC, older packets' bytes).
    void receive(Bytes buffer, uint16_t len) { g_recv(buffer.data(), len); }
};

// Mend: the test control is the first byte of a payload that has one. An
// empty payload's buffer still holds what lay there (here a 01), which
// must not start a stream.
TEST_F(MvdtpsApp, AnEmptyPayloadStartsNothing)
{
    receive({0x01, 0x00, 0x00, 0x00}, 0);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(0u, testsupport::occurrencesOf(g_trace, "send test data"));
    receive({0x01, 0x00, 0x00, 0x00}, 1);
    EXPECT_EQ(1u, g_sent.size());
    EXPECT_EQ(1u, testsupport::occurrencesOf(g_trace, "send test data\n"));
}

// Test packets: MTU - 11 bytes (12 at the default MTU), the counter in the
// first four bytes, little-endian; the next after each ACK until 02; a
// refused send is traced and ends the stream.
TEST_F(MvdtpsApp, TestPacketsCarryTheCounterAndFollowEachAck)
{
    receive({0x01}, 1);
    g_trans(MVDTP_STATUS_SUCCESS);
    g_trans(MVDTP_STATUS_SUCCESS);
    ASSERT_EQ(3u, g_sent.size());
    for (uint8_t i = 0; i < 3; i++)
    {
        Bytes expected(12, 0);
        expected[0] = i;
        EXPECT_EQ(expected, g_sent[i]) << int(i);
    }
    g_trans(MVDTP_STATUS_CRC_ERROR); // not a success: nothing more
    EXPECT_EQ(3u, g_sent.size());
    g_sendResult = MVDTP_STATUS_BUSY;
    receive({0x01}, 1);
    EXPECT_EQ(1u, testsupport::occurrencesOf(g_trace, "MvdtpsSendTestData() failed, status = 6\n"));
    g_sendResult = MVDTP_STATUS_SUCCESS;
    receive({0x02}, 1);
    EXPECT_EQ(1u, testsupport::occurrencesOf(g_trace, "send test data stop\n"));
    g_trans(MVDTP_STATUS_SUCCESS);
    EXPECT_EQ(3u, g_sent.size()) << "stopped";
    // Any other first byte is data.
    receive({0x03, 0x01}, 2);
    EXPECT_EQ(3u, g_sent.size());
}

} // namespace

// ---- Stand-ins of the MVDTP server profile ----
extern "C"
{
    void mvdtps_init(wsfHandlerId_t, MvdtpsCfg_t *, mvdtpRecvCback_t recvCback,
                     mvdtpTransCback_t transCback)
    {
        g_recv = recvCback;
        g_trans = transCback;
    }
    void mvdtps_start(dmConnId_t, uint8_t, uint8_t) {}
    void mvdtps_stop(dmConnId_t) {}
    void mvdtps_proc_msg(wsfMsgHdr_t *) {}
    uint8_t mvdtps_write_cback(dmConnId_t, uint16_t, uint8_t, uint16_t, uint16_t, uint8_t *,
                               attsAttr_t *)
    {
        return 0;
    }
    eMvdtpStatus_t MvdtpsSendPacket(eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK,
                                    uint8_t *buf, uint16_t len)
    {
        EXPECT_EQ(MVDTP_PKT_TYPE_DATA, type);
        EXPECT_FALSE(encrypted);
        EXPECT_FALSE(enableACK);
        if (g_sendResult == MVDTP_STATUS_SUCCESS)
        {
            g_sent.emplace_back(buf, buf + len);
        }
        return g_sendResult;
    }
}
