// Two host stack test images, each on its own virtual orvane2_blue_evb in a
// process of its own, on one radio medium in this process, in lockstep
// virtual time: the peripheral image asks for new parameters over L2CAP,
// the central image accepts them and updates the link. Each image's trace
// is checked, and btmon decodes both HCI logs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stack_log_check.hpp"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/radio/lockstep.hpp"
#include "mv_util_stdio.h"
#include "stack_test_image.h"

namespace
{

const uint8_t kPeripheralAddr[6] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kCentralAddr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr sim::Time kEnd = 12 * sim::kNsPerSec;

// What an image runs, by rank (0: the peripheral, 1: the central).
using ImageMain = void (*)(uint32_t rank);

void dmScripts(uint32_t rank)
{
    if (rank == 0)
    {
        stack_test_main();
    }
    else
    {
        stack_test_central_main(kPeripheralAddr);
    }
}

// ---- ATT between the images: the peripheral's GATT group (test data)
// and the two applications ----

constexpr uint16_t kDataHdl = 0x0102;
constexpr uint16_t kDataCccHdl = 0x0103;
constexpr unsigned kValues = 10;
constexpr uint16_t kValueLen = 50;

const uint8_t uData[] = {0xF1, 0xFF};
uint8_t vSvc[] = {0xF0, 0xFF};
uint8_t vDecl[] = {0x14, 0x02, 0x01, 0xF1, 0xFF}; // write without response, notify
uint8_t vData[ATT_MAX_MTU];
uint8_t vCcc[2];
uint16_t lSvc = 2;
uint16_t lDecl = 5;
uint16_t lData = 0;
uint16_t lCcc = 2;

unsigned g_written;   // peripheral: write commands taken
unsigned g_confirmed; // peripheral: notifications confirmed
unsigned g_sent;      // both: values sent
unsigned g_received;  // central: notifications received
unsigned g_cmdRsps;   // central: write commands handed over
bool g_valuesRight = true;

// Value n: n, n + 1, ... (50 bytes).
void fillValue(uint8_t *p, unsigned n)
{
    for (uint16_t i = 0; i < kValueLen; i++)
    {
        p[i] = static_cast<uint8_t>(n + i);
    }
}

bool isValue(const uint8_t *p, uint16_t len, unsigned n)
{
    uint8_t want[kValueLen];
    fillValue(want, n);
    return len == kValueLen && std::memcmp(p, want, kValueLen) == 0;
}

uint8_t dataWriteCback(dmConnId_t, uint16_t handle, uint8_t operation, uint16_t, uint16_t len,
                       uint8_t *pValue, attsAttr_t *)
{
    g_valuesRight &=
        handle == kDataHdl && operation == ATT_PDU_WRITE_CMD && isValue(pValue, len, g_written);
    g_written++;
    return ATT_SUCCESS;
}

attsAttr_t dataAttrs[] = {
    {attPrimSvcUuid, vSvc, &lSvc, 2, 0, ATTS_PERMIT_READ},
    {attChUuid, vDecl, &lDecl, 5, 0, ATTS_PERMIT_READ},
    {uData, vData, &lData, sizeof(vData), ATTS_SET_WRITE_CBACK | ATTS_SET_VARIABLE_LEN,
     ATTS_PERMIT_WRITE},
    {attCliChCfgUuid, vCcc, &lCcc, 2, ATTS_SET_CCC, ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
};
attsGroup_t dataGroup = {nullptr, dataAttrs, nullptr, dataWriteCback, 0x0100, 0x0103};
attsCccSet_t dataCcc[] = {{kDataCccHdl, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE}};

void peripheralNotify()
{
    uint8_t value[kValueLen];
    fillValue(value, g_sent++);
    AttsHandleValueNtf(1, kDataHdl, kValueLen, value);
}

void peripheralCheckDone()
{
    if (g_confirmed == kValues && g_written == kValues)
    {
        mv_util_stdio_printf("peripheral: %u notifications confirmed, %u write commands of %u "
                             "bytes%s\n",
                             g_confirmed, g_written, kValueLen, g_valuesRight ? "" : " (wrong)");
        stack_test_att_done();
    }
}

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
        if (pEvt->value == ATT_CLIENT_CFG_NOTIFY)
        {
            peripheralNotify();
        }
    },
};

void centralWriteCmd()
{
    uint8_t value[kValueLen];
    fillValue(value, g_sent++);
    AttcWriteCmd(1, kDataHdl, kValueLen, value);
}

void centralCheckDone()
{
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
                uint8_t enable[] = {0x01, 0x00};
                AttcWriteReq(1, kDataCccHdl, 2, enable);
                break;
            }
            case ATTC_WRITE_RSP:
                mv_util_stdio_printf("ATTC_WRITE_RSP status 0x%02x\n", pEvt->hdr.status);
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

void attApps(uint32_t rank)
{
    if (rank == 0)
    {
        stack_test_att_main(&kPeripheralApp, nullptr);
    }
    else
    {
        stack_test_att_main(&kCentralApp, kPeripheralAddr);
    }
}

// One image on its board: returns the process's exit code. The board runs
// up to each instant the medium grants; the image's trace goes to a file.
int imageProcess(const std::string &socket, uint32_t rank, const std::string &log,
                 const std::string &tracePath, ImageMain imageMain)
{
    sim::Board board;
    sim::radio::LockstepClient client(board.clock(), socket, rank);
    if (!client.connected())
    {
        return 10;
    }
    sim::orvane2::Chip chip(board, sim::orvane2::ChipConfig{});
    sim::em9304::Em9304Config cfg;
    std::memcpy(cfg.controller.bdAddr.data(), rank == 0 ? kPeripheralAddr : kCentralAddr, 6);
    cfg.controller.seed = 40 + rank;
    sim::em9304::Em9304Model em(chip, client, cfg);
    sim::controller::BtsnoopWriter snoop;
    if (!snoop.open(log))
    {
        return 11;
    }
    em.setSnoop(&snoop);

    bool started = false;
    sim::Outcome outcome = sim::Outcome::Running;
    client.setAdvance(
        [&](sim::Time t)
        {
            if (outcome != sim::Outcome::Running && started)
            {
                board.clock().advanceTo(t);
                return;
            }
            if (!started)
            {
                started = true;
                outcome = board.run([rank, imageMain] { imageMain(rank); }, t);
            }
            else
            {
                outcome = board.resume(t);
            }
            if (outcome == sim::Outcome::Deadline)
            {
                outcome = sim::Outcome::Running;
            }
        },
        false);
    client.runUntil([&] { return outcome != sim::Outcome::Running; }, kEnd);
    // Stay on the air until the common end, so neither side leaves early.
    client.runUntil(nullptr, kEnd);
    client.finish();
    em.setSnoop(nullptr);
    snoop.close();
    std::ofstream(tracePath) << board.console().text();
    return outcome == sim::Outcome::Returned && stack_test_done() ? 0 : 12;
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string from(const std::string &trace, const char *first)
{
    const size_t at = trace.find(first);
    return at == std::string::npos ? trace : trace.substr(at);
}

// Both images in lockstep until the common end; their traces from their
// first reset on, and their HCI logs (each checked to decode, then removed).
struct LockstepRun
{
    std::string traces[2];
};

LockstepRun runImages(const char *name, ImageMain imageMain)
{
    LockstepRun out;
    const std::string dir =
        std::string("/tmp/stack-lockstep-") + name + "-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    const std::string socket = dir + "/medium.sock";
    sim::radio::MediumServer server(socket, 2);
    EXPECT_EQ("", server.error());

    std::string logs[2], traces[2];
    pid_t pids[2];
    for (uint32_t rank = 0; rank < 2; rank++)
    {
        logs[rank] = dir + "/image" + std::to_string(rank) + ".btsnoop";
        traces[rank] = dir + "/image" + std::to_string(rank) + ".txt";
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::_exit(imageProcess(socket, rank, logs[rank], traces[rank], imageMain));
        }
        pids[rank] = pid;
    }
    EXPECT_TRUE(server.run()) << server.error();
    for (uint32_t rank = 0; rank < 2; rank++)
    {
        int status = 0;
        ::waitpid(pids[rank], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "image " << rank << " status " << status << ":\n"
            << readFile(traces[rank]);
        out.traces[rank] = from(readFile(traces[rank]), "DM_RESET_CMPL_IND");
    }
    for (const std::string &log : logs)
    {
        stacke2e::expectLogDecodes(log);
        std::remove(log.c_str());
    }
    for (const std::string &t : traces)
    {
        std::remove(t.c_str());
    }
    ::rmdir(dir.c_str());
    return out;
}

TEST(StackLockstepE2e, TwoImagesUpdateTheirLinkOverL2cap)
{
    const LockstepRun run = runImages("l2cap", dmScripts);
    const std::string &peripheral = run.traces[0];
    const std::string &central = run.traces[1];
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_ADV_STOP_IND status 0x00\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_CONN_OPEN_IND id 1 role 1 interval 24\n"
              "DM_CONN_DATA_LEN_CHANGE_IND id 1 tx 251\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_CONN_READ_RSSI_IND id 1 status 0x00\n"
              "DM_REMOTE_FEATURES_IND id 1 status 0x00\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x16\n"
              "DM_RESET_CMPL_IND\n"
              "script done\n",
              peripheral);
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SCAN_START_IND status 0x00\n"
              "DM_SCAN_STOP_IND status 0x00 peer seen yes\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 interval 24\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 36-40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x08\n"
              "script done\n",
              central);
}

TEST(StackLockstepE2e, TwoImagesExchangeMtuWriteCommandsAndNotifications)
{
    const LockstepRun run = runImages("att", attApps);
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_CONN_OPEN_IND id 1 role 1\n"
              "ATT_MTU_UPDATE_IND mtu 247\n"
              "ATTS_CCC_STATE_IND handle 0x0103 value 1\n"
              "peripheral: 10 notifications confirmed, 10 write commands of 50 bytes\n"
              "script done\n",
              run.traces[0]);
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SCAN_START_IND status 0x00\n"
              "DM_SCAN_STOP_IND status 0x00 peer seen yes\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 interval 24\n"
              "ATT_MTU_UPDATE_IND mtu 247\n"
              "ATTC_WRITE_RSP status 0x00\n"
              "central: 10 write commands, 10 notifications of 50 bytes\n"
              "script done\n",
              run.traces[1]);
}

} // namespace
