// The HCI layer's reset sequence against the virtual controller engine: the
// real H4 transport, HCI core, command window, event parser and reset
// sequence on one side, the engine's command processing on the other, joined
// by a trivial H4 transport (h4_loop_transport) in the board's virtual time.
// The scheduler runs for real: it dispatches until it has nothing to do, then
// virtual time jumps to the next engine or transport event, or the next
// scheduler timer.
//
// Built twice, against the EM9304 and the on-chip variant of the layer.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "btsnoop_log.hpp"
#include "firmware_state.hpp"
#include "h4_loop_transport.hpp"
#include "hci_api.h"
#include "hci_core.h"
#include "hci_main.h"
#include "hci_reset_sequence.hpp"
#include "hci_tr.h"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/controller/controller.hpp"
#include "sim/radio/medium.hpp"
#include "test_bytes.hpp"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_os_int.h"
#include "wsf_timer.h"

using e2e::Bytes;
using e2e::H4LoopTransport;
using e2e::Packet;
using e2e::TransportOptions;
using sim::controller::ControllerConfig;
using testsupport::btmonBrokenPackets;
using testsupport::btmonDecode;
using testsupport::readSnoop;
using testsupport::SnoopRecord;
using testsupport::hci_reset_sequence::fullSequence;
using testsupport::hci_reset_sequence::headThrough;
using testsupport::hci_reset_sequence::join;

namespace
{

// One test suite name per variant, so that CTest tells the two apart.
#if defined(HCI_E2E_CONTROLLER_ONCHIP)
constexpr bool kOnChip = true;
#define HCI_RESET_E2E HciResetE2eOnChip
#else
constexpr bool kOnChip = false;
#define HCI_RESET_E2E HciResetE2eEm9304
#endif
// ACL buffers the on-chip core keeps back from the host.
constexpr uint8_t kReservedBufs = kOnChip ? 1 : 0;

constexpr sim::Time kTickNs = WSF_MS_PER_TICK * sim::kNsPerMs;

// ---- What the host stack receives (test doubles of the device manager's
// and the security service's callbacks) ----

struct HostLog
{
    std::vector<uint8_t> evtCodes;
    std::vector<uint8_t> secCodes;
    std::vector<std::array<uint8_t, 8>> rands;
    unsigned resetComplete = 0;
};

HostLog g_host;

void evtCback(hciEvt_t *pEvt)
{
    g_host.evtCodes.push_back(pEvt->hdr.event);
    if (pEvt->hdr.event == HCI_RESET_SEQ_CMPL_CBACK_EVT)
    {
        g_host.resetComplete++;
    }
}

void secCback(hciEvt_t *pEvt)
{
    g_host.secCodes.push_back(pEvt->hdr.event);
    if (pEvt->hdr.event == HCI_LE_RAND_CMD_CMPL_CBACK_EVT)
    {
        std::array<uint8_t, 8> n{};
        std::memcpy(n.data(), pEvt->leRandCmdCmpl.randNum, n.size());
        g_host.rands.push_back(n);
    }
}

void aclCback(uint8_t *pData)
{
    WsfMsgFree(pData);
}

void flowCback(uint16_t, bool_t) {}

// The image's pool table.
alignas(8) uint8_t poolMem[2944];
wsfBufPoolDesc_t pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

// ---- Command Completes the engine handed up ----

struct Completion
{
    uint16_t opcode;
    uint8_t status;
    Bytes ret; // return parameters behind the status
};

std::vector<Completion> completions(const std::vector<Packet> &toHost)
{
    std::vector<Completion> out;
    for (const Packet &p : toHost)
    {
        const Bytes &b = p.bytes;
        if (p.type == HCI_EVT_TYPE && b.size() >= 6 && b[0] == HCI_CMD_CMPL_EVT)
        {
            out.push_back({testsupport::get16(b, 3), b[5], Bytes(b.begin() + 6, b.end())});
        }
    }
    return out;
}

// The log holds exactly what crossed the transport, and btmon decodes it
// without a broken packet.
void expectLogOf(const std::string &path, const H4LoopTransport &transport)
{
    std::vector<SnoopRecord> recs;
    ASSERT_TRUE(readSnoop(path, recs)) << path << " is not a whole btsnoop log";
    std::vector<uint16_t> loggedCmds;
    std::vector<Bytes> loggedUp;
    for (const SnoopRecord &r : recs)
    {
        if ((r.flags & 1u) == 0)
        {
            ASSERT_EQ(HCI_CMD_TYPE, r.type) << "only commands go down during the reset";
            ASSERT_GE(r.bytes.size(), 3u);
            loggedCmds.push_back(testsupport::get16(r.bytes, 0));
        }
        else
        {
            loggedUp.push_back(r.bytes);
        }
    }
    EXPECT_EQ(transport.engineOpcodes(), loggedCmds);
    ASSERT_EQ(transport.toHost().size(), loggedUp.size());
    for (std::size_t i = 0; i < loggedUp.size(); i++)
    {
        EXPECT_EQ(transport.toHost()[i].bytes, loggedUp[i]) << "record " << i;
    }

    bool found = false;
    const std::string text = btmonDecode(path, found);
    if (!found)
    {
        std::printf("btmon (Debian package bluez) is not installed: %s not decoded\n",
                    path.c_str());
        return;
    }
    EXPECT_NE(std::string::npos, text.find("LE Rand")) << text;
    EXPECT_EQ(btmonBrokenPackets(text), std::vector<std::string>{}) << path << ":\n" << text;
}

std::string logPath(const char *name)
{
    return std::string(::testing::TempDir()) + "/hci-reset-" + name + "-" +
           std::to_string(::getpid()) + ".btsnoop";
}

// ---- The rig: a board (its CPU holds PRIMASK for the scheduler's critical
// sections, its clock is the time base), the engine on a medium of its own,
// the transport, and a fresh scheduler and HCI layer. ----

class Rig
{
  public:
    Rig(const ControllerConfig &cfg, const TransportOptions &options, const std::string &snoopPath)
        : medium_(board_.clock()), engine_(medium_, cfg),
          transport_(board_.clock(), engine_, options)
    {
        EXPECT_TRUE(snoop_.open(snoopPath));
        engine_.setSnoop(&snoop_);

        testsupport::resetFirmwareState();
        EXPECT_EQ(2928u, WsfBufInit(sizeof(poolMem), poolMem, 4, pools));
        g_host = HostLog{};

        HciSecRegister(secCback);
        HciHandlerInit(WsfOsSetNextHandler(HciHandler));
        HciEvtRegister(evtCback);
        HciAclRegister(aclCback, flowCback);
    }

    ~Rig()
    {
        engine_.setSnoop(nullptr);
        snoop_.close();
        testsupport::resetFirmwareState();
    }

    sim::Clock &clock() { return board_.clock(); }
    sim::controller::Controller &engine() { return engine_; }
    H4LoopTransport &transport() { return transport_; }
    void closeLog()
    {
        engine_.setSnoop(nullptr);
        snoop_.close();
    }

    // Runs the scheduler and virtual time until done() holds (checked each
    // time the scheduler has nothing left to do) or time reaches `until`.
    bool runUntil(const std::function<bool()> &done, sim::Time until)
    {
        return runner_.runUntil(done, until);
    }

    void runFor(sim::Time ns) { runUntil(nullptr, clock().now() + ns); }

  private:
    sim::Board board_;
    sim::radio::Medium medium_;
    sim::controller::Controller engine_;
    sim::controller::BtsnoopWriter snoop_;
    H4LoopTransport transport_;
    e2e::SchedulerRunner runner_{board_.clock()};
};

bool resetDone()
{
    return g_host.resetComplete != 0;
}

struct Case
{
    const char *name;
    bool privacy;
    bool dataLength;
    uint16_t aclBufSize;
    uint8_t numAclBufs;
    uint16_t chunk; // bytes per offer to the H4 receiver
};

const Case kCases[] = {
    {"privacy-and-data-length", true, true, 251, 8, 0xFFFF},
    {"privacy-only", true, false, 27, 4, 1},
    {"data-length-only", false, true, 251, 8, 5},
    {"neither", false, false, 27, 3, 2},
};

} // namespace

TEST(HCI_RESET_E2E, TheSequenceRunsToCompletionAgainstTheEngine)
{
    for (const Case &c : kCases)
    {
        SCOPED_TRACE(c.name);
        ControllerConfig cfg;
        cfg.bdAddr = {0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0xC0};
        cfg.privacy = c.privacy;
        cfg.dataLength = c.dataLength;
        cfg.aclBufSize = c.aclBufSize;
        cfg.numAclBufs = c.numAclBufs;
        cfg.whiteListSize = 6;
        cfg.resolvingListSize = 5;
        TransportOptions options;
        options.chunk = c.chunk;
        const std::string log = logPath(c.name);

        {
            Rig rig(cfg, options, log);
            H4LoopTransport &tr = rig.transport();

            // What the device manager's reset does at bring-up.
            HciResetSequence();
            ASSERT_TRUE(rig.runUntil(resetDone, 1 * sim::kNsPerSec))
                << "the reset sequence did not complete";

            // The commands, in the order the engine received them.
            const std::vector<uint16_t> expected = fullSequence(c.privacy, c.dataLength);
            EXPECT_EQ(expected, tr.engineOpcodes());

            // Each answered once, successfully, in order: the engine knows
            // every command of the sequence.
            const std::vector<Completion> done = completions(tr.toHost());
            std::vector<uint16_t> answered;
            for (const Completion &x : done)
            {
                answered.push_back(x.opcode);
                EXPECT_EQ(0, x.status) << std::hex << "opcode 0x" << x.opcode;
            }
            EXPECT_EQ(expected, answered);

            // The controller facts the host keeps are the engine's.
            EXPECT_EQ(c.aclBufSize, HciGetBufSize());
            EXPECT_EQ(c.numAclBufs - kReservedBufs, hciCoreCb.numBufs);
            EXPECT_EQ(hciCoreCb.numBufs, hciCoreCb.availBufs);
            EXPECT_EQ(0, std::memcmp(cfg.bdAddr.data(), HciGetBdAddr(), 6));
            EXPECT_EQ(cfg.whiteListSize, hciCoreCb.whiteListSize);
            EXPECT_EQ(c.privacy ? cfg.resolvingListSize : 0, hciCoreCb.resListSize);
            EXPECT_EQ(c.privacy, HciLlPrivacySupported() != FALSE);
            EXPECT_EQ(c.dataLength, (hciCoreCb.leSupFeat & HCI_LE_SUP_FEAT_DATA_LEN_EXT) != 0);
            std::array<uint8_t, 8> states{};
            for (unsigned i = 0; i < 8; i++)
            {
                states[i] = static_cast<uint8_t>(cfg.supportedStates >> (8 * i));
            }
            EXPECT_EQ(0, std::memcmp(states.data(), hciCoreCb.leStates, 8));

            // The suggested default data length written back is the
            // engine's own maximum.
            if (c.dataLength)
            {
                Bytes readMax;
                for (const Completion &x : done)
                {
                    if (x.opcode == 0x202F)
                    {
                        readMax = x.ret;
                    }
                }
                Bytes written;
                for (const Packet &p : tr.toEngine())
                {
                    if (p.type == HCI_CMD_TYPE && testsupport::get16(p.bytes, 0) == 0x2024)
                    {
                        written.assign(p.bytes.begin() + 3, p.bytes.end());
                    }
                }
                ASSERT_EQ(8u, readMax.size());
                EXPECT_EQ(Bytes(readMax.begin(), readMax.begin() + 4), written);
            }

            // The security service got the engine's four random numbers.
            std::vector<std::array<uint8_t, 8>> engineRands;
            for (const Completion &x : done)
            {
                if (x.opcode == 0x2018 && x.ret.size() == 8)
                {
                    std::array<uint8_t, 8> n{};
                    std::memcpy(n.data(), x.ret.data(), 8);
                    engineRands.push_back(n);
                }
            }
            ASSERT_EQ(4u, engineRands.size());
            EXPECT_EQ(engineRands, g_host.rands);
            EXPECT_NE(engineRands[0], engineRands[1]);

            // Reset complete exactly once, last; the EM9304 hook once.
            EXPECT_EQ(1u, g_host.resetComplete);
            ASSERT_FALSE(g_host.evtCodes.empty());
            EXPECT_EQ(HCI_RESET_SEQ_CMPL_CBACK_EVT, g_host.evtCodes.back());
            EXPECT_FALSE(hciCb.resetting);
            EXPECT_EQ(kOnChip ? 0u : 1u, tr.bdAddrHookCalls());

            // Nothing follows: the command guard was stopped by the last
            // answer, so well past its 10 s no reboot and no second reset.
            const std::size_t commands = tr.engineOpcodes().size();
            rig.runFor(15 * sim::kNsPerSec);
            EXPECT_EQ(1u, g_host.resetComplete);
            EXPECT_EQ(commands, tr.engineOpcodes().size());
            EXPECT_TRUE(tr.calls().empty());
            EXPECT_EQ(0u, tr.pendingBytes());

            rig.closeLog();
            expectLogOf(log, tr);
        }
        std::remove(log.c_str());
    }
}

TEST(HCI_RESET_E2E, AnEngineThatStopsAnsweringIsRebootedAndTheSequenceRunsAgain)
{
    ControllerConfig cfg;
    cfg.aclBufSize = 251;
    cfg.numAclBufs = 8;
    const std::string log = logPath("reboot");
    {
        Rig rig(cfg, TransportOptions{}, log);
        H4LoopTransport &tr = rig.transport();
        // The engine goes silent when it first sees LE Read Buffer Size.
        sim::Time silentAt = 0;
        tr.setEngineInputObserver(
            [&](const Packet &p)
            {
                if (silentAt == 0 && p.type == HCI_CMD_TYPE &&
                    testsupport::get16(p.bytes, 0) == 0x2002)
                {
                    silentAt = rig.clock().now();
                    rig.engine().setUnresponsive(true);
                }
            });

        HciResetSequence();
        ASSERT_TRUE(rig.runUntil(resetDone, 30 * sim::kNsPerSec));
        ASSERT_NE(0u, silentAt);

        // The command guard ran out after 10 s; the radio was rebooted and
        // the device manager started the sequence over, from HCI Reset.
        EXPECT_EQ((std::vector<std::string>{"HciDrvRadioShutdown", "HciDrvRadioBoot(FALSE)",
                                            "DmDevReset"}),
                  tr.calls());
        const sim::Time took = rig.clock().now() - silentAt;
        EXPECT_GE(took, 10 * sim::kNsPerSec - kTickNs);
        EXPECT_LT(took, 11 * sim::kNsPerSec);
        EXPECT_EQ(join({headThrough(0x2002), fullSequence(true, true)}), tr.engineOpcodes());

        EXPECT_EQ(1u, g_host.resetComplete);
        EXPECT_EQ(4u, g_host.rands.size());
        EXPECT_EQ(251, HciGetBufSize());
        EXPECT_EQ(8 - kReservedBufs, hciCoreCb.numBufs);
        EXPECT_EQ(kOnChip ? 0u : 2u, tr.bdAddrHookCalls());

        rig.runFor(15 * sim::kNsPerSec);
        EXPECT_EQ(1u, g_host.resetComplete);
        EXPECT_EQ(3u, tr.calls().size());

        rig.closeLog();
        bool found = false;
        const std::string text = btmonDecode(log, found);
        EXPECT_EQ(btmonBrokenPackets(text), std::vector<std::string>{}) << text;
    }
    std::remove(log.c_str());
}
