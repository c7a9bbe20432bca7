// What depends on the controller: the reset sequence and the facts it
// gathers, and the flow-control watermarks. Built twice, against the
// EM9304 and the on-chip variant of the HCI layer.
#include "hci_test_support.hpp"

#include <cstring>

#include "hci_cmd.h"
#include "hci_reset_sequence.hpp"

using namespace hcitest;
using namespace testsupport::hci_reset_sequence;

namespace
{

#if defined(HCI_TEST_CONTROLLER_ONCHIP)
constexpr bool kOnChip = true;
#else
constexpr bool kOnChip = false;
#endif

// Flow resumes at this many queued buffers.
constexpr uint8_t kFlowOn = kOnChip ? 3 : 1;

constexpr uint16_t kHandle = 0x0040;

const Written *lastWriteOf(uint16_t opcode)
{
    const Written *w = nullptr;
    for (const Written &x : drv.writes)
    {
        if (x.type == HCI_CMD_TYPE && x.opcode() == opcode)
        {
            w = &x;
        }
    }
    return w;
}

void sendAcl(uint16_t handle, uint16_t len)
{
    uint8_t *p = static_cast<uint8_t *>(WsfMsgAlloc(HCI_ACL_HDR_LEN + len));
    ASSERT_NE(nullptr, p);
    p[0] = static_cast<uint8_t>(handle);
    p[1] = static_cast<uint8_t>(handle >> 8);
    p[2] = static_cast<uint8_t>(len);
    p[3] = static_cast<uint8_t>(len >> 8);
    std::memset(p + HCI_ACL_HDR_LEN, 0x5A, len);
    HciSendAclData(p);
}

using Controller = HciTest;

} // namespace

TEST_F(Controller, ResetSequenceWithPrivacyAndDataLength)
{
    // 0x0060 sets both the privacy bit (0x0040) and the data length bit (0x0020), as the case
    // table in the next test shows, so the full sequence with both command groups is expected.
    drv.script.leFeatures = 0x0060;
    resetController();
    EXPECT_EQ(fullSequence(true, true), writtenOpcodes());

    // Each command write is the opcode in little-endian order, then the parameter length, then the
    // parameters; lastWriteOf returns null when the opcode was never written, hence the ASSERT
    // before dereferencing.
    const Written *mask = lastWriteOf(0x0C01);
    ASSERT_NE(nullptr, mask);
    EXPECT_EQ((Bytes{0x01, 0x0C, 8, 0x90, 0x88, 0x00, 0x02, 0x00, 0x80, 0x00, 0x20}), mask->bytes);
    const Written *leMask = lastWriteOf(0x2001);
    ASSERT_NE(nullptr, leMask);
    EXPECT_EQ((Bytes{0x01, 0x20, 8, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00}),
              leMask->bytes);
    const Written *page2 = lastWriteOf(0x0C63);
    ASSERT_NE(nullptr, page2);
    EXPECT_EQ((Bytes{0x63, 0x0C, 8, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}), page2->bytes);
    // The suggested default is the controller's own maximum.
    const Written *defLen = lastWriteOf(0x2024);
    ASSERT_NE(nullptr, defLen);
    // The parameters are two little-endian values, 0x00FB and 0x0848.
    EXPECT_EQ((Bytes{0x24, 0x20, 4, 0xFB, 0x00, 0x48, 0x08}), defLen->bytes);

    // With privacy enabled, the resolving list size read during the sequence is kept and privacy
    // is reported as supported.
    EXPECT_EQ(4, hciCoreCb.resListSize);
    EXPECT_TRUE(HciLlPrivacySupported());
}

TEST_F(Controller, ResetSequenceOpcodeOrderByFeatures)
{
    struct Case
    {
        const char *what;
        uint16_t features;
        uint16_t cfg;
        std::vector<uint16_t> order;
    };
    // A feature's commands appear only when its bit is in both the controller's features and the
    // host's cfg; 0x37BF clears 0x0040 and 0x37DF clears 0x0020.
    const Case cases[] = {
        {"privacy only", 0x0040, 0x37FF, fullSequence(true, false)},
        {"data length only", 0x0020, 0x37FF, fullSequence(false, true)},
        {"neither", 0x0000, 0x37FF, fullSequence(false, false)},
        {"privacy not allowed by the host", 0x0060, 0x37BF, fullSequence(false, true)},
        {"data length not allowed by the host", 0x0060, 0x37DF, fullSequence(true, false)},
    };
    for (const Case &c : cases)
    {
        // Cleared so that writtenOpcodes covers only this case's reset.
        drv.writes.clear();
        drv.script.leFeatures = c.features;
        hciLeSupFeatCfg = c.cfg;
        // A stale nonzero size lets the cases without privacy prove that the sequence zeroes it.
        hciCoreCb.resListSize = 9; // left from an earlier sequence
        resetController();
        EXPECT_EQ(c.order, writtenOpcodes()) << c.what;
        // Checked only when the privacy bit is missing from either side, as in the last three
        // cases.
        if ((c.features & c.cfg & 0x0040) == 0)
        {
            EXPECT_EQ(0, hciCoreCb.resListSize) << c.what;
            EXPECT_FALSE(HciLlPrivacySupported()) << c.what;
        }
    }
}

TEST_F(Controller, ResetSequenceGathersTheControllerFacts)
{
    drv.script.aclBufSize = 251;
    drv.script.aclBufCount = 8;
    resetController();
    EXPECT_EQ(0, std::memcmp(drv.script.bdAddr, hciCoreCb.bdAddr, 6));
    EXPECT_EQ(251, hciCoreCb.bufSize);
    // The on-chip build expects one buffer fewer than the controller reports (8 gives 7); the
    // EM9304 build keeps all 8.
    EXPECT_EQ(kOnChip ? 7 : 8, hciCoreCb.numBufs);
    // After reset every credit is free.
    EXPECT_EQ(hciCoreCb.numBufs, hciCoreCb.availBufs);
    EXPECT_EQ(0, std::memcmp(drv.script.leStates, hciCoreCb.leStates, 8));
    EXPECT_EQ(12, hciCoreCb.whiteListSize);
    EXPECT_EQ(0x0065, hciCoreCb.leSupFeat);
    // The advertising-set facts stay zero after this sequence.
    EXPECT_EQ(0, hciCoreCb.maxAdvDataLen);
    EXPECT_EQ(0, hciCoreCb.numSupAdvSets);
    EXPECT_EQ(0, hciCoreCb.perAdvListSize);
}

TEST_F(Controller, AControllerReportingNoBuffersGetsNoCredits)
{
    // Both builds expect 0 here, so the on-chip deduction does not go below zero.
    drv.script.aclBufCount = 0;
    resetController();
    EXPECT_EQ(0, hciCoreCb.numBufs);
    EXPECT_EQ(0, hciCoreCb.availBufs);
}

TEST_F(Controller, OneResetCompleteAfterTheFourthRandWhoseNumbersGoToSecurity)
{
    resetController();
    std::vector<Record> rands = recordsOf(HCI_LE_RAND_CMD_CMPL_CBACK_EVT);
    ASSERT_EQ(4u, rands.size());
    for (uint8_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(Dest::Sec, rands[i].dest);
        // The scripted controller answers the four LE Rand commands with 1, 2, 3 and 4 in order.
        EXPECT_EQ(i + 1, rands[i].evt.leRandCmdCmpl.randNum[0]);
    }
    const std::vector<Record> done = recordsOf(HCI_RESET_SEQ_CMPL_CBACK_EVT);
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(Dest::Evt, done[0].dest);
    // It comes last, after the fourth random number.
    EXPECT_EQ(HCI_RESET_SEQ_CMPL_CBACK_EVT, drv.records.back().evt.hdr.event);
    EXPECT_FALSE(hciCb.resetting);

    // The security service's own LE Rand afterwards does not end it again.
    drv.autoAnswer = true;
    HciLeRandCmd();
    dispatch();
    EXPECT_EQ(1u, recordsOf(HCI_RESET_SEQ_CMPL_CBACK_EVT).size());
    // The fifth random number is delivered, but the completion count stays at one.
    EXPECT_EQ(5u, recordsOf(HCI_LE_RAND_CMD_CMPL_CBACK_EVT).size());
}

TEST_F(Controller, AControllerThatStopsMidSequenceIsRebootedAndResetAgain)
{
    drv.autoAnswer = true;
    // The fake controller never answers 0x2002, so the sequence stalls right after writing it;
    // headThrough includes that opcode.
    drv.silentOpcodes = {0x2002};
    HciResetSequence();
    dispatch();
    EXPECT_EQ(headThrough(0x2002), writtenOpcodes());
    EXPECT_TRUE(hciCb.resetting);

    drv.silentOpcodes.clear();
    // 10 ms short of the timeout nothing has been rebooted yet; the final 10 ms below reach it.
    advanceMs(9990);
    // Only the EM9304 build's vendor address hook may have been called so far.
    EXPECT_TRUE(drv.calls.empty() || drv.calls == std::vector<std::string>{"HciVsEM_SetBDAddress"});
    const size_t before = drv.writes.size();
    advanceMs(10);
    std::vector<std::string> reboot;
    // The vendor address hook is filtered out so the reboot calls compare the same in both builds.
    for (const std::string &c : drv.calls)
    {
        if (c != "HciVsEM_SetBDAddress")
        {
            reboot.push_back(c);
        }
    }
    EXPECT_EQ(
        (std::vector<std::string>{"HciDrvRadioShutdown", "HciDrvRadioBoot(FALSE)", "DmDevReset"}),
        reboot);
    // Only writes made after the timeout count: the whole sequence is run again from the start.
    EXPECT_EQ(fullSequence(true, true), writtenOpcodesFrom(before));
    EXPECT_EQ(1u, recordsOf(HCI_RESET_SEQ_CMPL_CBACK_EVT).size());
    EXPECT_EQ(4u, recordsOf(HCI_LE_RAND_CMD_CMPL_CBACK_EVT).size());
    EXPECT_EQ(2u, recordsOf(HCI_HW_ERROR_CBACK_EVT).size());
    EXPECT_FALSE(hciCb.resetting);
}

TEST_F(Controller, VendorAddressHookRunsAfterResetOnlyForTheEm9304)
{
    resetController();
    EXPECT_EQ(kOnChip ? 0u : 1u, drv.bdAddrHookCalls);
}

TEST_F(Controller, TheOnChipAddressCommandGoesOutRightAfterReset)
{
    // The on-chip driver queues it while it writes HCI Reset.
    drv.queueBdAddrOnReset = true;
    resetController();
    const std::vector<uint16_t> ops = writtenOpcodes();
    // Guards the three index reads below.
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(0x0C03, ops[0]);
    // The queued vendor command goes out between Reset and the first event mask command.
    EXPECT_EQ(0xFC32, ops[1]);
    EXPECT_EQ(0x0C01, ops[2]);
    EXPECT_EQ(1u, recordsOf(HCI_RESET_SEQ_CMPL_CBACK_EVT).size());
}

TEST_F(Controller, AnExtensionTakesOverAfterTheDefaultDataLength)
{
    // Static because the hook must be a captureless lambda to convert to the function pointer in
    // extResetSeq.
    static std::vector<uint16_t> seen;
    seen.clear();
    resetController();
    // The first reset runs without the extension; its writes are discarded.
    drv.writes.clear();
    hciCoreCb.extResetSeq = [](uint8_t *, uint16_t opcode)
    {
        seen.push_back(opcode);
        if (opcode == 0x2024)
        {
            // After the default data length the extension sends 0x203A, and on that command's
            // completion it calls LE Rand, which hands control back to the random number steps
            // (kRands).
            HciVendorSpecificCmd(0x203A, 0, nullptr);
        }
        else if (opcode == 0x203A)
        {
            HciLeRandCmd();
        }
    };
    resetController();
    EXPECT_EQ((std::vector<uint16_t>{0x2024, 0x203A}), seen);
    EXPECT_EQ(join({kHead, kPrivacy, kDataLength, {0x203A}, kRands}), writtenOpcodes());
}

TEST_F(Controller, FlowStopsAtFiveQueuedBuffersAndResumesAtTheWatermark)
{
    // With 27-byte buffers and 8 credits, each 27-byte packet takes one buffer.
    drv.script.aclBufSize = 27;
    drv.script.aclBufCount = 8;
    resetAndConnect(kHandle);
    for (int i = 0; i < 4; i++)
    {
        sendAcl(kHandle, 27);
    }
    // Four queued buffers do not stop flow.
    EXPECT_TRUE(drv.flow.empty());
    sendAcl(kHandle, 27);
    ASSERT_EQ(1u, drv.flow.size());
    // A true entry is a stop for the handle.
    EXPECT_EQ(std::make_pair(kHandle, true), drv.flow[0]);
    sendAcl(kHandle, 27); // six queued: no second stop
    EXPECT_EQ(1u, drv.flow.size());

    // Completions bring the count down one by one; flow resumes once, at
    // the watermark.
    for (int queued = 5; queued >= 0; queued--)
    {
        // Each completion lowers the count by one, from 6 to 0; flow resumes once the count
        // reaches kFlowOn, for example at the third completion (3 left) on-chip, or at the fifth
        // (1 left) for the EM9304.
        feed(numCmplPkts({{kHandle, 1}}));
        const bool resumed = queued <= kFlowOn;
        ASSERT_EQ(resumed ? 2u : 1u, drv.flow.size()) << "at " << queued << " queued";
    }
    // A false entry is the resume.
    EXPECT_EQ(std::make_pair(kHandle, false), drv.flow[1]);
}

TEST_F(Controller, APacketOfSeveralBuffersCountsEachTowardsTheWatermark)
{
    drv.script.aclBufSize = 27;
    drv.script.aclBufCount = 8;
    resetAndConnect(kHandle);
    // 100 bytes over 27-byte buffers need 4 (27, 27, 27 and 19).
    sendAcl(kHandle, 100); // four buffers
    EXPECT_EQ(4, hciCoreCb.conn[0].queuedBufs);
    EXPECT_TRUE(drv.flow.empty());
    // The fifth buffer reaches the stop threshold.
    sendAcl(kHandle, 0); // an empty packet counts as one
    EXPECT_EQ(5, hciCoreCb.conn[0].queuedBufs);
    EXPECT_EQ(1u, drv.flow.size());
}
