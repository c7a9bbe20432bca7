// Two host stack test images, each on its own virtual orvane2_blue_evb in a
// process of its own, on one radio medium in this process, in lockstep
// virtual time. They update each other's link: the peripheral image asks
// over L2CAP (too fast first, refused; then accepted), the central's
// controller asks the peripheral's link layer for what its host accepted,
// and then for the central's own parameters. Then, with ATT applications,
// they exchange MTU, write commands and notifications. Each image's trace
// is checked, and btmon decodes both HCI logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "lockstep_images.hpp"
#include "mv_util_stdio.h"
#include "sim/controller/controller.hpp"
#include "stack_log_check.hpp"
#include "stack_test_image.h"

namespace
{

// Addresses are stored least significant byte first, and the traces print them most significant
// byte first, so the central's {0x02, 0, ...} shows as "peer 000000000002" in the peripheral's
// trace.
const uint8_t kPeripheralAddr[6] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kCentralAddr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
// Both tests run the two images to this common end of 12 s of virtual time, whether or not their
// scripts finished earlier.
constexpr sim::Time kEnd = 12 * sim::kNsPerSec;

// ---- ATT between the images: the peripheral's GATT group (test data)
// and the two applications ----

constexpr uint16_t kDataHdl = 0x0102;
// The CCC is the fourth attribute of dataGroup and so sits at the group's last handle. The central
// enables notifications by writing 01 00 here, which the peripheral prints as "value 1".
constexpr uint16_t kDataCccHdl = 0x0103;
// Each direction carries exactly this many values. The done checks compare the counters against
// it, so a lost or extra value keeps the summary line out of the trace.
constexpr unsigned kValues = 10;
// 50 bytes fit in one write command or notification once the MTU is 247, since the ATT header
// takes 3 bytes.
constexpr uint16_t kValueLen = 50;

const uint8_t uData[] = {0xF1, 0xFF};
uint8_t vSvc[] = {0xF0, 0xFF};
uint8_t vDecl[] = {0x14, 0x02, 0x01, 0xF1, 0xFF}; // write without response, notify
// Backing store for the data attribute. Its length starts at 0 and may grow to sizeof(vData)
// because the attribute is declared with ATTS_SET_VARIABLE_LEN.
uint8_t vData[ATT_MAX_MTU];
uint8_t vCcc[2];
uint16_t lSvc = 2;
uint16_t lDecl = 5;
uint16_t lData = 0;
uint16_t lCcc = 2;

// Every image is a process of its own, so each one has its own copy of these counters. "Both"
// means that each side counts the values it sent itself.
unsigned g_written;   // peripheral: write commands taken
unsigned g_confirmed; // peripheral: notifications confirmed
unsigned g_sent;      // both: values sent
unsigned g_received;  // central: notifications received
unsigned g_cmdRsps;   // central: write commands handed over
// The checks below combine into this flag with &=. One wrong value, handle or status clears it for
// good, and the summary line then ends in " (wrong)".
bool g_valuesRight = true;

// Value n: n, n + 1, ... (50 bytes).
void fillValue(uint8_t *p, unsigned n)
{
    // The cast wraps each byte modulo 256. For example, value 9 is 9, 10, ..., 58, and value 250
    // wraps after 255 to 0.
    for (uint16_t i = 0; i < kValueLen; i++)
    {
        p[i] = static_cast<uint8_t>(n + i);
    }
}

bool isValue(const uint8_t *p, uint16_t len, unsigned n)
{
    uint8_t want[kValueLen];
    fillValue(want, n);
    // The length is compared first, so memcmp only reads 50 bytes when the PDU really has 50.
    return len == kValueLen && std::memcmp(p, want, kValueLen) == 0;
}

uint8_t dataWriteCback(dmConnId_t, uint16_t handle, uint8_t operation, uint16_t, uint16_t len,
                       uint8_t *pValue, attsAttr_t *)
{
    // g_written is the index of the value expected next, so the write commands must arrive in
    // order 0, 1, ..., 9.
    g_valuesRight &=
        handle == kDataHdl && operation == ATT_PDU_WRITE_CMD && isValue(pValue, len, g_written);
    g_written++;
    // Success is returned even for a wrong value, so only g_valuesRight records the mismatch and
    // the exchange keeps going.
    return ATT_SUCCESS;
}

// The four attributes take handles 0x0100 to 0x0103 in this order, which puts the data value at
// kDataHdl (0x0102) and the CCC at kDataCccHdl (0x0103).
attsAttr_t dataAttrs[] = {
    {attPrimSvcUuid, vSvc, &lSvc, 2, 0, ATTS_PERMIT_READ},
    {attChUuid, vDecl, &lDecl, 5, 0, ATTS_PERMIT_READ},
    {uData, vData, &lData, sizeof(vData), ATTS_SET_WRITE_CBACK | ATTS_SET_VARIABLE_LEN,
     ATTS_PERMIT_WRITE},
    {attCliChCfgUuid, vCcc, &lCcc, 2, ATTS_SET_CCC, ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
};
// The write callback catches writes to the data attribute. The handle range 0x0100-0x0103 must
// match the four entries of dataAttrs.
attsGroup_t dataGroup = {nullptr, dataAttrs, nullptr, dataWriteCback, 0x0100, 0x0103};
// This single CCC entry is handed to the stack through kPeripheralApp together with its count of
// 1.
attsCccSet_t dataCcc[] = {{kDataCccHdl, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE}};

void peripheralNotify()
{
    uint8_t value[kValueLen];
    // The value index is taken before g_sent is incremented, so notifications carry values 0 to 9
    // in order.
    fillValue(value, g_sent++);
    AttsHandleValueNtf(1, kDataHdl, kValueLen, value);
}

void peripheralCheckDone()
{
    // The two directions finish independently, so both callbacks call this check and whichever
    // finishes last reports. Because the equality holds only once, stack_test_att_done is reached
    // a single time.
    if (g_confirmed == kValues && g_written == kValues)
    {
        mv_util_stdio_printf("peripheral: %u notifications confirmed, %u write commands of %u "
                             "bytes%s\n",
                             g_confirmed, g_written, kValueLen, g_valuesRight ? "" : " (wrong)");
        stack_test_att_done();
    }
}

// Positionally, this gives the CCC table and its count, a start hook that registers dataGroup, no
// DM hook, an ATT event hook and a CCC hook.
const stackTestAttApp_t kPeripheralApp = {
    dataCcc,
    1,
    [] { AttsAddGroup(&dataGroup); },
    nullptr,
    [](const attEvt_t *pEvt)
    {
        if (pEvt->hdr.event == ATT_MTU_UPDATE_IND)
        {
            mv_util_stdio_printf("ATT_MTU_UPDATE_IND mtu %d\n", pEvt->mtu);
        }
        else if (pEvt->hdr.event == ATTS_HANDLE_VALUE_CNF)
        {
            // Notifications are paced by confirmations: the next one goes out only after the
            // previous one is confirmed. The first is sent from the CCC hook, so with g_sent
            // stopping at 10 exactly ten are sent.
            g_valuesRight &= pEvt->hdr.status == ATT_SUCCESS && pEvt->handle == kDataHdl;
            g_confirmed++;
            if (g_sent < kValues)
            {
                peripheralNotify();
            }
            peripheralCheckDone();
        }
    },
    [](const attsCccEvt_t *pEvt)
    {
        mv_util_stdio_printf("ATTS_CCC_STATE_IND handle 0x%04x value %d\n", pEvt->handle,
                             pEvt->value);
        // Only enabling notifications starts the stream. Any other CCC value is printed and
        // nothing else happens.
        if (pEvt->value == ATT_CLIENT_CFG_NOTIFY)
        {
            peripheralNotify();
        }
    },
};

void centralWriteCmd()
{
    uint8_t value[kValueLen];
    // Write commands carry values 0 to 9, which dataWriteCback on the peripheral checks in the
    // same order.
    fillValue(value, g_sent++);
    AttcWriteCmd(1, kDataHdl, kValueLen, value);
}

void centralCheckDone()
{
    // This needs both every write command handed over and every notification received, so the
    // central's summary waits for the slower direction.
    if (g_cmdRsps == kValues && g_received == kValues)
    {
        mv_util_stdio_printf("central: %u write commands, %u notifications of %u bytes%s\n",
                             g_cmdRsps, g_received, kValueLen, g_valuesRight ? "" : " (wrong)");
        stack_test_att_done();
    }
}

const stackTestAttApp_t kCentralApp = {
    nullptr,
    0,
    nullptr,
    [](const dmEvt_t *pEvt)
    {
        if (pEvt->hdr.event == DM_CONN_OPEN_IND)
        {
            // The MTU exchange on connection open starts the whole ATT chain: MTU, then CCC write,
            // then write commands.
            AttcMtuReq(static_cast<dmConnId_t>(pEvt->hdr.param), ATT_MAX_MTU);
        }
    },
    [](const attEvt_t *pEvt)
    {
        switch (pEvt->hdr.event)
        {
            case ATT_MTU_UPDATE_IND:
            {
                mv_util_stdio_printf("ATT_MTU_UPDATE_IND mtu %d\n", pEvt->mtu);
                // Little-endian 0x0001 enables notifications. The peripheral's CCC hook then sends
                // value 0.
                uint8_t enable[] = {0x01, 0x00};
                AttcWriteReq(1, kDataCccHdl, 2, enable);
                break;
            }
            case ATTC_WRITE_RSP:
                mv_util_stdio_printf("ATTC_WRITE_RSP status 0x%02x\n", pEvt->hdr.status);
                // The write response to the CCC write starts the first write command. Each
                // ATTC_WRITE_CMD_RSP after that sends the next one until ten have gone out.
                centralWriteCmd();
                break;
            case ATTC_WRITE_CMD_RSP:
                g_valuesRight &= pEvt->hdr.status == ATT_SUCCESS;
                g_cmdRsps++;
                if (g_sent < kValues)
                {
                    centralWriteCmd();
                }
                centralCheckDone();
                break;
            case ATTC_HANDLE_VALUE_NTF:
                g_valuesRight &=
                    pEvt->handle == kDataHdl && isValue(pEvt->pValue, pEvt->valueLen, g_received);
                g_received++;
                centralCheckDone();
                break;
            default:
                break;
        }
    },
    nullptr,
};

// An image that runs `entry` with its controller seeded by `seed`, done at
// the end of its script.
stacke2e::LockstepImage image(uint64_t seed, std::function<void()> entry)
{
    stacke2e::LockstepImage out;
    out.seed = seed;
    out.entry = std::move(entry);
    // Each image counts as done once its test image's stack_test_done reports so.
    out.done = stack_test_done;
    return out;
}

// Both images in lockstep until the common end; their traces from their
// first reset on. Both HCI logs are checked to decode, then removed.
struct Traces
{
    std::string peripheral;
    std::string central;
};

Traces runImages(const char *name, stacke2e::LockstepImage peripheral,
                 stacke2e::LockstepImage central,
                 const std::function<void(const stacke2e::LockstepRun &)> &checkLogs = nullptr)
{
    // Both tests fix the addresses here, so the central can always connect to kPeripheralAddr.
    std::copy(kPeripheralAddr, kPeripheralAddr + 6, peripheral.bdAddr);
    std::copy(kCentralAddr, kCentralAddr + 6, central.bdAddr);
    // The order of this list fixes each image's rank: traces and ok use 0 for the peripheral and 1
    // for the central.
    const stacke2e::LockstepRun run = stacke2e::runLockstep(name, {peripheral, central}, kEnd);
    EXPECT_EQ("", run.error);
    for (size_t rank = 0; rank < run.ok.size(); rank++)
    {
        // A failed image's whole console goes into the message, not just its script trace.
        EXPECT_TRUE(run.ok[rank]) << "image " << rank << ":\n" << run.traces[rank];
    }
    Traces out;
    // If the run failed before producing both traces, the returned strings stay empty rather than
    // indexing past the end.
    if (run.traces.size() == 2)
    {
        out.peripheral = stacke2e::scriptTrace(run.traces[0]);
        out.central = stacke2e::scriptTrace(run.traces[1]);
    }
    for (const std::string &log : run.logs)
    {
        // Every HCI log must be a complete btsnoop file that btmon decodes without broken packets.
        stacke2e::expectLogDecodes(log);
    }
    if (checkLogs)
    {
        // The caller's checks run before removeLockstepFiles, because they read the log files that
        // it deletes.
        checkLogs(run);
    }
    stacke2e::removeLockstepFiles(run);
    return out;
}

TEST(StackLockstepE2e, TwoImagesUpdateTheirLinkOverL2cap)
{
    // Distinct seeds (40 and 41) give the two controllers different seeds.
    stacke2e::LockstepImage peripheral = image(40, [] { stack_test_main(); });
    // The peripheral's script ends with a controller hardware error.
    bool hardwareError = false;
    // afterStep sees the console after every step. The flag makes the error go in only once, at
    // the first step after the second DM_RESET_CMPL_IND, and never again in later steps.
    peripheral.afterStep =
        [&hardwareError](const std::string &console, sim::controller::Controller &controller)
    {
        if (!hardwareError && stacke2e::waitsForHardwareError(console))
        {
            hardwareError = true;
            controller.injectHardwareError(0x2A);
        }
    };
    // The central script connects to kPeripheralAddr, which runImages sets as the peripheral's
    // address.
    stacke2e::LockstepImage central = image(41, [] { stack_test_central_main(kPeripheralAddr); });
    // The central's controller asks the peripheral before it updates.
    central.centralParamRequest = true;
    bool whiteListed = false;
    const Traces run =
        runImages("stack-lockstep", peripheral, central,
                  [&](const stacke2e::LockstepRun &r)
                  {
                      // r.logs[0] is taken as the peripheral's HCI log, the first image given to
                      // runLockstep. The last six parameter bytes equal kCentralAddr.
                      whiteListed = stacke2e::commandSucceeded(
                          r.logs[0], 0x2011, {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
                  });
    // withRssiChecked fails the test unless the RSSI is between -100 and 0. It then replaces the
    // number with "N", so this string does not depend on the radio model's value.
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_ADV_STOP_IND status 0x00\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_CONN_OPEN_IND id 1 role 1 interval 24 peer 000000000002\n"
              "DM_CONN_DATA_LEN_CHANGE_IND id 1 tx 251\n"
              "DM_CONN_UPDATE_IND id 1 status 0x3b\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 40-40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 16-20\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 16\n"
              "DM_CONN_READ_RSSI_IND id 1 status 0x00 rssi N\n"
              "DM_REMOTE_FEATURES_IND id 1 status 0x00 features 0x7f\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x16\n"
              "DM_RESET_CMPL_IND\n"
              "DM_HW_ERROR_IND code 0x2a\n"
              "script done\n",
              stacke2e::withRssiChecked(run.peripheral));
    // The central's passive scan sees the peripheral's advertising data.
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SCAN_START_IND status 0x00\n"
              "DM_SCAN_REPORT_IND peer data 02 01 06 0c 09 5a 65 72 69 64 75 72 20 54 61 67\n"
              "DM_SCAN_STOP_IND status 0x00 peer seen yes\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 interval 24 peer 000000000001\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 6-8 refused\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 36-40 accepted\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 16\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x08\n"
              "script done\n",
              run.central);
    // The peripheral white-listed the central.
    EXPECT_TRUE(whiteListed);
}

TEST(StackLockstepE2e, TwoImagesExchangeMtuWriteCommandsAndNotifications)
{
    // The peripheral passes nullptr because it only advertises. The central passes the address it
    // scans for and connects to.
    const Traces run = runImages(
        "stack-lockstep-att", image(40, [] { stack_test_att_main(&kPeripheralApp, nullptr); }),
        image(41, [] { stack_test_att_main(&kCentralApp, kPeripheralAddr); }));
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_CONN_OPEN_IND id 1 role 1 interval 24 peer 000000000002\n"
              "ATT_MTU_UPDATE_IND mtu 247\n"
              "ATTS_CCC_STATE_IND handle 0x0103 value 1\n"
              "peripheral: 10 notifications confirmed, 10 write commands of 50 bytes\n"
              "script done\n",
              run.peripheral);
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SCAN_START_IND status 0x00\n"
              "DM_SCAN_REPORT_IND peer data 02 01 06 0c 09 5a 65 72 69 64 75 72 20 54 61 67\n"
              "DM_SCAN_STOP_IND status 0x00 peer seen yes\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 interval 24 peer 000000000001\n"
              "ATT_MTU_UPDATE_IND mtu 247\n"
              "ATTC_WRITE_RSP status 0x00\n"
              "central: 10 write commands, 10 notifications of 50 bytes\n"
              "script done\n",
              run.central);
}

} // namespace
