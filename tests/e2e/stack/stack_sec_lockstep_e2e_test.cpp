// Two security test images, each on its own virtual orvane2_blue_evb in a
// process of its own, in lockstep on one medium:
//
// 1. Out-of-band LE Secure Connections pairing: each image makes its local
//    out-of-band values at reset (DmSecCalcOobReq) and hands them over a
//    channel outside the radio (a file here, as NFC would); each checks the
//    other's confirm and both bond with every key.
// 2. Privacy: the bonded central puts the peripheral in its controller's
//    resolving list with address resolution on, and switches it to device
//    privacy when the link closes; the peripheral comes back advertising
//    from a resolvable private address (DmAdvPrivStart), which the
//    central's controller resolves to the identity and the central's own
//    DmPrivResolveAddr confirms with the stored IRK; the link is encrypted
//    with the stored keys, no pairing.
//
// Both traces are checked line by line, and btmon decodes both HCI logs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "btsnoop_log.hpp"
#include "lockstep_images.hpp"
#include "stack_log_check.hpp"
#include "stack_sec_image.h"

namespace
{

const uint8_t kPeripheralAddr[6] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kCentralAddr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr sim::Time kEnd = 20 * sim::kNsPerSec;

// The out-of-band channel: each image's values in a file of its own. Set
// before the images' processes start; each process knows its own rank.
std::string g_oobDir;
int g_rank;

std::string oobFile(int rank)
{
    return g_oobDir + "/oob" + std::to_string(rank);
}

void oobPublish(const uint8_t *pConfirm, const uint8_t *pRandom)
{
    std::ofstream f(oobFile(g_rank), std::ios::binary);
    f.write(reinterpret_cast<const char *>(pConfirm), 16);
    f.write(reinterpret_cast<const char *>(pRandom), 16);
}

bool oobFetch(uint8_t *pConfirm, uint8_t *pRandom)
{
    std::ifstream f(oobFile(1 - g_rank), std::ios::binary);
    f.read(reinterpret_cast<char *>(pConfirm), 16);
    f.read(reinterpret_cast<char *>(pRandom), 16);
    return static_cast<bool>(f);
}

TEST(StackSecLockstepE2e, OutOfBandPairingThenThePeripheralsPrivateAddressIsResolved)
{
    g_oobDir = "/tmp/stack-sec-oob-" + std::to_string(::getpid());
    ASSERT_EQ(0, ::mkdir(g_oobDir.c_str(), 0700));

    stack_sec_config_t p;
    stack_sec_default_config(&p);
    p.oob = true;
    p.oobPublish = oobPublish;
    p.oobFetch = oobFetch;
    p.privacyInterval = 60;
    p.links = 2;

    stack_sec_config_t c;
    stack_sec_default_config(&c);
    c.central = true;
    c.peerAddrType = 0;
    std::copy(kPeripheralAddr, kPeripheralAddr + 6, c.peerAddr);
    c.pairOnConnect = true;
    c.encryptWithKey = true;
    c.closeWhenSecure = true;
    c.usePrivacy = true;
    c.oob = true;
    c.oobPublish = oobPublish;
    c.oobFetch = oobFetch;
    c.links = 2;
    for (uint8_t i = 0; i < 16; i++)
    {
        c.localIrk[i] = static_cast<uint8_t>(0xC0 + i);
    }

    stacke2e::LockstepImage peripheral, central;
    peripheral.seed = 50;
    peripheral.entry = [p]
    {
        g_rank = 0;
        stack_sec_main(&p);
    };
    peripheral.done = stack_sec_done;
    central.seed = 51;
    central.entry = [c]
    {
        g_rank = 1;
        stack_sec_main(&c);
    };
    central.done = stack_sec_done;
    std::copy(kPeripheralAddr, kPeripheralAddr + 6, peripheral.bdAddr);
    std::copy(kCentralAddr, kCentralAddr + 6, central.bdAddr);
    const stacke2e::LockstepRun run =
        stacke2e::runLockstep("stack-sec-lockstep", {peripheral, central}, kEnd);
    std::remove(oobFile(0).c_str());
    std::remove(oobFile(1).c_str());
    ::rmdir(g_oobDir.c_str());
    ASSERT_EQ("", run.error);
    for (size_t rank = 0; rank < 2; rank++)
    {
        EXPECT_TRUE(run.ok[rank]) << "image " << rank << ":\n" << run.traces[rank];
    }

    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SEC_ECC_KEY_IND status 0x00\n"
              "DM_SEC_CALC_OOB_IND status 0x00\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_CONN_OPEN_IND id 1 role 1 peer type 0\n"
              "DM_SEC_PAIR_IND id 1 auth 0x09 oob 1\n"
              "DM_SEC_AUTH_REQ_IND id 1 oob 1 display 0\n"
              "DM_SEC_ENCRYPT_IND id 1 ltk 0 level 3\n"
              "DM_SEC_KEY_IND type 1 level 3 size 16\n"
              "DM_SEC_KEY_IND type 4 level 3 size 16\n"
              "DM_SEC_KEY_IND type 8 level 3 size 16\n"
              "DM_SEC_PAIR_CMPL_IND id 1 auth 0x0d level 3\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x13\n"
              "DM_ADV_NEW_ADDR_IND private 1 first 1\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_CONN_OPEN_IND id 1 role 1 peer type 0\n"
              "DM_SEC_LTK_REQ_IND id 1 ediv 0x0000\n"
              "DM_SEC_ENCRYPT_IND id 1 ltk 1 level 3\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x13\n"
              "script done\n",
              stacke2e::scriptTrace(run.traces[0]));
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SEC_ECC_KEY_IND status 0x00\n"
              "DM_SEC_CALC_OOB_IND status 0x00\n"
              "peer seen, address type 0\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 peer type 0\n"
              "DM_SEC_AUTH_REQ_IND id 1 oob 1 display 0\n"
              "DM_SEC_ENCRYPT_IND id 1 ltk 0 level 3\n"
              "DM_SEC_KEY_IND type 2 level 3 size 16\n"
              "DM_SEC_KEY_IND type 4 level 3 size 16\n"
              "DM_SEC_KEY_IND type 8 level 3 size 16\n"
              "DM_SEC_PAIR_CMPL_IND id 1 auth 0x0d level 3\n"
              "DM_PRIV_ADD_DEV_TO_RES_LIST_IND status 0x00 param 1\n"
              "DM_PRIV_SET_ADDR_RES_ENABLE_IND status 0x00 on 1\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x16\n"
              "privacy mode device\n"
              "peer seen, address type 2\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 peer type 2\n"
              "DM_PRIV_RESOLVED_ADDR_IND status 0x00 param 0x7777\n"
              "DM_SEC_ENCRYPT_IND id 1 ltk 1 level 3\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x16\n"
              "privacy mode device\n"
              "script done\n",
              stacke2e::scriptTrace(run.traces[1]));

    // The first close put the peripheral's identity into device privacy in
    // the central's controller, which took it.
    std::vector<testsupport::SnoopRecord> recs;
    ASSERT_TRUE(testsupport::readSnoop(run.logs[1], recs));
    std::vector<uint8_t> wantMode = {0x00};
    wantMode.insert(wantMode.end(), kPeripheralAddr, kPeripheralAddr + 6);
    wantMode.push_back(0x01);
    size_t modeCmds = 0, modeDone = 0;
    for (const testsupport::SnoopRecord &rec : recs)
    {
        const std::vector<uint8_t> &b = rec.bytes;
        if (rec.type == 1 && b.size() >= 3 && b[0] == 0x4E && b[1] == 0x20)
        {
            modeCmds++;
            EXPECT_EQ(wantMode, std::vector<uint8_t>(b.begin() + 3, b.end()));
        }
        else if (rec.type == 4 && b.size() >= 6 && b[0] == 0x0E && b[3] == 0x4E && b[4] == 0x20)
        {
            modeDone++;
            EXPECT_EQ(0x00, b[5]) << "LE Set Privacy Mode succeeds";
        }
    }
    // The image ends its run right after the second close, whose command
    // may not have gone out by then.
    EXPECT_GE(modeCmds, 1u);
    EXPECT_GE(modeDone, 1u);

    stacke2e::expectLogsDecodeAndRemove(run);
}

} // namespace
