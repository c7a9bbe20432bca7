// The world: one scenario split across two device processes and a medium
// process in lockstep repeats byte for byte; every HCI log the scenario
// writes decodes cleanly in btmon.
#include <gtest/gtest.h>

#include "btsnoop_log.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/controller/btsnoop.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/radio/lockstep.hpp"
#include "test_bytes.hpp"

using namespace sim;
using namespace sim::controller;

namespace
{

// The peripheral is rank 0 and the central rank 1; the central connects to kPeripheralAddr, so the
// two must match.
constexpr BdAddr kPeripheralAddr = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC6};
constexpr BdAddr kCentralAddr = {0x11, 0x12, 0x13, 0x14, 0x15, 0xC6};
// Common end of the split scenario in simulated time; deviceProcess runs each client to it.
constexpr Time kScenarioEnd = 4 * kNsPerSec;

std::vector<uint8_t> le16v(uint16_t v)
{
    return testsupport::le16(v);
}
// Concatenates parameter pieces in order, as HCI command parameters are laid out.
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Resets the controller, sets the event masks and reads the buffer size; a failed or
// non-zero-status command ends the chain with false, since && stops at the first.
bool initHost(HciHost &h)
{
    // Succeeds only on a reply with status 0; a missing reply counts as failure. The two scripts
    // below repeat this helper.
    auto ok = [&](uint16_t opcode, const std::vector<uint8_t> &p)
    {
        auto r = h.cmd(opcode, p);
        return r && r->status == 0;
    };
    return ok(op::kReset, {}) &&
           ok(op::kSetEventMask, {0x90, 0x88, 0x00, 0x02, 0x00, 0x80, 0x00, 0x20}) &&
           ok(op::kLeSetEventMask, {0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0}) && h.readBufferSize();
}

// Both sides use this one key: the peripheral answers the LTK request with it and the central
// starts encryption with it, so both ends hold the same key.
const std::vector<uint8_t> kLtk = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// The peripheral: advertises, accepts the connection and the key, echoes
// every ACL packet back, and waits for the central to disconnect.
bool peripheralScript(HciHost &h)
{
    auto ok = [&](uint16_t opcode, const std::vector<uint8_t> &p)
    {
        auto r = h.cmd(opcode, p);
        return r && r->status == 0;
    };
    if (!initHost(h))
        return false;
    // Advertising parameters: interval min and max 0x0020 (× 0.625 ms = 20 ms), connectable
    // undirected type 0, public addresses, no peer, channel map 7 (all three), no filter.
    std::vector<uint8_t> params = {0x20, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0};
    // Advertising data: 32 bytes with a significant length of 6, one AD structure of length 5,
    // type 0x09 (complete local name) and the four name bytes; the rest stays zero.
    std::vector<uint8_t> data(32, 0);
    data[0] = 6;
    data[1] = 5;
    data[2] = 0x09;
    data[3] = 'P';
    data[4] = 'E';
    data[5] = 'R';
    data[6] = 'I';
    if (!ok(op::kLeSetAdvParams, params) || !ok(op::kLeSetAdvData, data) ||
        !ok(op::kLeSetAdvEnable, {1}))
        return false;
    auto c = h.waitLe(evt::kLeEnhancedConnComplete, 3 * kNsPerSec);
    // params[0] is the LE subevent code, params[1] the status and params[2..3] the connection
    // handle, little-endian.
    if (!c || c->params[1] != 0)
        return false;
    uint16_t handle = le16(&c->params[2]);
    // The central's encryption start reaches the peripheral as an LTK request, answered with the
    // handle and kLtk.
    if (!h.waitLe(evt::kLeLtkRequest, kNsPerSec) ||
        !ok(op::kLeLtkReply, join({le16v(handle), kLtk})))
        return false;
    // echoed persists across predicate calls: each received ACL packet is sent back once, in
    // order, flagged 1 when its pb is 1 and 0 otherwise; when sendAcl refuses, the rest wait for a
    // later call.
    std::size_t echoed = 0;
    return h.waitFor(
        [&]
        {
            while (echoed < h.acl.size() &&
                   h.sendAcl(handle, h.acl[echoed].data, h.acl[echoed].pb == 1 ? 1 : 0))
                echoed++;
            return h.count(evt::kDisconnectionComplete) > 0;
        },
        3 * kNsPerSec);
}

// The central: scans, connects, reads the peer's version, encrypts, sends
// data and waits for the echo, updates the connection and disconnects.
bool centralScript(HciHost &h)
{
    auto ok = [&](uint16_t opcode, const std::vector<uint8_t> &p)
    {
        auto r = h.cmd(opcode, p);
        return r && r->status == 0;
    };
    if (!initHost(h))
        return false;
    // Active scan (type 1) with interval and window 0x0010, enabled without duplicate filtering
    // and stopped after the first advertising report.
    if (!ok(op::kLeSetScanParams, {1, 0x10, 0, 0x10, 0, 0, 0}) || !ok(op::kLeSetScanEnable, {1, 0}))
        return false;
    if (!h.waitLe(evt::kLeAdvReport, kNsPerSec) || !ok(op::kLeSetScanEnable, {0, 0}))
        return false;
    // Create Connection: scan interval and window 16, no filter list, public peer address, own
    // public address, connection interval 12 (× 1.25 ms = 15 ms), latency 0, supervision timeout
    // 100 (× 10 ms = 1 s), event lengths 0.
    std::vector<uint8_t> conn =
        join({le16v(16),
              le16v(16),
              {0, 0},
              std::vector<uint8_t>(kPeripheralAddr.begin(), kPeripheralAddr.end()),
              {0},
              le16v(12),
              le16v(12),
              le16v(0),
              le16v(100),
              le16v(0),
              le16v(0)});
    if (!ok(op::kLeCreateConn, conn))
        return false;
    auto c = h.waitLe(evt::kLeEnhancedConnComplete, 3 * kNsPerSec);
    if (!c || c->params[1] != 0)
        return false;
    uint16_t handle = le16(&c->params[2]);
    // Read Remote Version must be accepted and produce its completion event before encryption
    // starts.
    if (!ok(op::kReadRemoteVersion, le16v(handle)) ||
        !h.waitEvent(evt::kReadRemoteVersionComplete, -1, kNsPerSec))
        return false;
    // Start Encryption: handle, an 8-byte random number of 0x42, EDIV 0x2211 and kLtk.
    if (!ok(op::kLeStartEncryption,
            join({le16v(handle), std::vector<uint8_t>(8, 0x42), le16v(0x2211), kLtk})))
        return false;
    auto enc = h.waitEvent(evt::kEncryptionChange, -1, kNsPerSec);
    // Encryption Change: params[0] status, params[1..2] handle, params[3] 1 when encryption is on.
    if (!enc || enc->params[0] != 0 || enc->params[3] != 1)
        return false;
    // Twelve packets of 10 + 20n bytes filled with n (10, 30, … 230; 1440 bytes in all) go out as
    // sendAcl allows; n and sent persist across predicate calls, so each is sent once.
    std::vector<uint8_t> sent;
    int n = 0;
    bool echoed = h.waitFor(
        [&]
        {
            while (n < 12)
            {
                std::vector<uint8_t> p(static_cast<std::size_t>(10 + n * 20),
                                       static_cast<uint8_t>(n));
                if (!h.sendAcl(handle, p))
                    break;
                sent.insert(sent.end(), p.begin(), p.end());
                n++;
            }
            // The echo is compared as one byte stream, so packet boundaries don't matter, but
            // every byte must come back in order.
            std::vector<uint8_t> got;
            for (auto &a : h.acl)
                got.insert(got.end(), a.data.begin(), a.data.end());
            return n == 12 && got == sent;
        },
        2 * kNsPerSec);
    if (!echoed)
        return false;
    // Connection Update to interval 40 (50 ms), latency 0, timeout 200 (2 s); both the command
    // status and the update complete event are required.
    auto upd = h.cmd(op::kLeConnUpdate, join({le16v(handle), le16v(40), le16v(40), le16v(0),
                                              le16v(200), le16v(0), le16v(0)}));
    if (!upd || upd->status != 0 || !h.waitLe(evt::kLeConnUpdateComplete, kNsPerSec))
        return false;
    // Reason 0x13, remote user terminated connection.
    if (!ok(op::kDisconnect, join({le16v(handle), {0x13}})))
        return false;
    return h.waitEvent(evt::kDisconnectionComplete, -1, kNsPerSec).has_value();
}

// One device process: returns its exit code. A free-running device moves
// its time in small steps of its own, as a firmware image on a board does,
// instead of from event to event; one that `sleeps` says so between grants,
// as an image whose core waits for its next event does.
enum class Device
{
    EventDriven,
    FreeRunning,
    FreeRunningAsleep,
};

// Exit codes: 10 when the medium can't be reached, 11 when the log can't be opened, 12 when the
// script fails, 0 on success.
int deviceProcess(const std::string &socket, uint32_t rank, const std::string &log,
                  Device kind)
{
    Clock clock;
    radio::LockstepClient client(clock, socket, rank);
    if (!client.connected())
        return 10;
    if (kind != Device::EventDriven)
    {
        std::function<bool()> asleep;
        // Only FreeRunningAsleep gives a sleep predicate, always true; FreeRunning leaves it
        // empty.
        if (kind == Device::FreeRunningAsleep)
            asleep = [] { return true; };
        // Steps the clock 37 µs at a time, the last step clipped by min so the clock lands exactly
        // on the granted time t.
        client.setAdvance(
            [&](Time t)
            {
                while (clock.now() < t)
                    clock.advanceTo(std::min(t, clock.now() + 37 * kNsPerUs));
            },
            false, asleep);
    }
    ControllerConfig cfg;
    // Rank 0 plays the peripheral and rank 1 the central, with seeds 100 and 101 and positions 0 m
    // and 3 m on the x axis.
    cfg.bdAddr = rank == 0 ? kPeripheralAddr : kCentralAddr;
    cfg.seed = 100 + rank;
    Controller ctrl(client, cfg, radio::Position{rank * 3.0, 0, 0});
    BtsnoopWriter snoop;
    if (!snoop.open(log))
        return 11;
    ctrl.setSnoop(&snoop);
    HciHost host(ctrl);
    // Host waits run the lockstep client until the predicate holds or the deadline passes; the
    // predicate is read again so a timeout returns false.
    host.setRunner(
        [&](const std::function<bool()> &pred, Time deadline)
        {
            client.runUntil(pred, deadline);
            return pred();
        });
    bool ok = rank == 0 ? peripheralScript(host) : centralScript(host);
    // Stay on the air until the common end, so neither side leaves early.
    client.runUntil(nullptr, kScenarioEnd);
    client.finish();
    return ok ? 0 : 12;
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs the scenario in three processes: this one is the medium.
bool runSplitScenario(const std::string &dir, int run, std::array<std::string, 2> &logs,
                      uint64_t &rounds, Device central = Device::EventDriven)
{
    // Each run gets its own socket name so runs in one directory don't reuse a socket.
    std::string socket = dir + "/m" + std::to_string(run) + ".sock";
    radio::MediumServer server(socket, 2);
    if (!server.error().empty())
    {
        ADD_FAILURE() << server.error();
        return false;
    }
    pid_t pids[2];
    for (uint32_t rank = 0; rank < 2; rank++)
    {
        logs[rank] =
            dir + "/run" + std::to_string(run) + "-dev" + std::to_string(rank) + ".btsnoop";
        // The child runs one device and leaves with _exit, so it skips the exit handlers and
        // stream flushing inherited from the test process.
        pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(deviceProcess(socket, rank, logs[rank],
                                  rank == 1 ? central : Device::EventDriven));
        pids[rank] = pid;
    }
    // The parent serves as the medium; run blocks until the world ends, then both children are
    // reaped and each must exit 0.
    bool ok = server.run();
    EXPECT_TRUE(ok) << server.error();
    rounds = server.rounds();
    for (uint32_t rank = 0; rank < 2; rank++)
    {
        int status = 0;
        ::waitpid(pids[rank], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "device " << rank << " status " << status << " (exit " << WEXITSTATUS(status) << ")";
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

std::string scratchDir()
{
    // Per-process directory under /tmp; an existing one is reused, since mkdir's result is
    // ignored.
    std::string d = "/tmp/simworld-" + std::to_string(::getpid());
    ::mkdir(d.c_str(), 0700);
    return d;
}

// The log decodes in btmon without a broken packet.
void expectCleanDecode(const std::string &path)
{
    bool found = false;
    std::string out = testsupport::btmonDecode(path, found);
    // Without btmon the decode check is skipped rather than failed.
    if (!found)
        GTEST_SKIP() << "btmon (Debian package bluez) is not installed";
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(testsupport::btmonBrokenPackets(out), std::vector<std::string>{}) << path << ":\n" << out;
}

TEST(SimWorld, TwoProcessScenarioRepeatsByteForByte)
{
    std::string dir = scratchDir();
    std::array<std::string, 2> first, second;
    uint64_t rounds1 = 0, rounds2 = 0;
    ASSERT_TRUE(runSplitScenario(dir, 1, first, rounds1));
    ASSERT_TRUE(runSplitScenario(dir, 2, second, rounds2));
    // The same scenario must take the same number of lockstep rounds and write identical logs for
    // each device.
    EXPECT_EQ(rounds1, rounds2);
    for (int i = 0; i < 2; i++)
    {
        auto a = readFile(first[static_cast<std::size_t>(i)]);
        auto b = readFile(second[static_cast<std::size_t>(i)]);
        EXPECT_GT(a.size(), 2000u);
        EXPECT_TRUE(a == b) << "device " << i << " logs differ";
        expectCleanDecode(first[static_cast<std::size_t>(i)]);
    }
    // A process that runs freely between grants (a firmware image) is held
    // to the look-ahead and still repeats.
    std::array<std::string, 2> free1, free2;
    uint64_t rounds3 = 0, rounds4 = 0;
    ASSERT_TRUE(runSplitScenario(dir, 3, free1, rounds3, Device::FreeRunning));
    ASSERT_TRUE(runSplitScenario(dir, 4, free2, rounds4, Device::FreeRunning));
    // A free-running central takes more rounds than the event-driven runs yet must write identical
    // logs across its two runs.
    EXPECT_GT(rounds3, rounds1);
    EXPECT_TRUE(readFile(free1[1]) == readFile(free2[1]));
    EXPECT_TRUE(readFile(free1[0]) == readFile(free2[0]));
    // While it sleeps until its next event, it looks ahead as far as an
    // event-driven process does: as few rounds, the same air.
    std::array<std::string, 2> asleep;
    uint64_t rounds5 = 0;
    ASSERT_TRUE(runSplitScenario(dir, 5, asleep, rounds5, Device::FreeRunningAsleep));
    EXPECT_EQ(rounds5, rounds1);
    EXPECT_TRUE(readFile(asleep[1]) == readFile(first[1]));
    EXPECT_TRUE(readFile(asleep[0]) == readFile(first[0]));
    // Removes every run's logs; rmdir then removes the directory only if nothing else is left in
    // it.
    for (int run = 1; run <= 5; run++)
        for (int dev = 0; dev < 2; dev++)
            std::remove(
                (dir + "/run" + std::to_string(run) + "-dev" + std::to_string(dev) + ".btsnoop")
                    .c_str());
    ::rmdir(dir.c_str());
}

TEST(SimWorld, AProcessThatDiesEndsTheWorldForTheOthers)
{
    std::string dir = scratchDir();
    {
        // A two-client medium whose rank 1 client leaves after 5 ms of simulated time without
        // calling finish.
        std::string socket = dir + "/dies.sock";
        radio::MediumServer server(socket, 2);
        ASSERT_TRUE(server.error().empty());
        pid_t survivor = ::fork();
        if (survivor == 0)
        {
            Clock clock;
            radio::LockstepClient c(clock, socket, 0);
            // Expected: the world ends before the deadline, reported as false.
            bool ran = c.runUntil(nullptr, 10 * kNsPerSec);
            ::_exit(!ran && clock.now() < 10 * kNsPerSec ? 0 : 1);
        }
        pid_t dies = ::fork();
        if (dies == 0)
        {
            Clock clock;
            radio::LockstepClient c(clock, socket, 1);
            c.runUntil(nullptr, 5 * kNsPerMs);
            ::_exit(0); // gone without saying goodbye
        }
        // The server's run fails with an error naming the departure; the survivor's exit code 0
        // confirms its runUntil returned false before 10 s.
        EXPECT_FALSE(server.run());
        EXPECT_NE(server.error().find("went away"), std::string::npos) << server.error();
        int st1 = 0, st2 = 0;
        ::waitpid(survivor, &st1, 0);
        ::waitpid(dies, &st2, 0);
        EXPECT_TRUE(WIFEXITED(st1) && WEXITSTATUS(st1) == 0);
    }
    ::rmdir(dir.c_str());
}

// The same controllers in one process, with every kind of traffic the engine
// produces, logged and decoded.
TEST(SimWorld, SingleProcessLogsDecodeCleanly)
{
    std::string dir = scratchDir();
    Clock clock;
    radio::Medium medium(clock);
    ControllerConfig pc, cc;
    pc.bdAddr = kPeripheralAddr;
    cc.bdAddr = kCentralAddr;
    cc.seed = 5;
    // Central seed 5; the two controllers share one in-process medium, 1 m apart.
    Controller p(medium, pc, {0, 0, 0}), c(medium, cc, {1, 0, 0});
    BtsnoopWriter lp, lc;
    ASSERT_TRUE(lp.open(dir + "/p.btsnoop"));
    ASSERT_TRUE(lc.open(dir + "/c.btsnoop"));
    p.setSnoop(&lp);
    c.setSnoop(&lc);
    HciHost hp(p), hc(c);
    ASSERT_TRUE(initHost(hp) && initHost(hc));
    // Controller facts, random numbers, AES and P-256 on the central.
    for (uint16_t opcode :
         {op::kReadLocalVersion, op::kReadLocalCommands, op::kReadBdAddr, op::kLeReadLocalFeatures,
          op::kLeReadSupportedStates, op::kLeReadWhiteListSize, op::kLeReadResolvingListSize,
          op::kLeReadMaxDataLength, op::kLeRand})
        ASSERT_TRUE(hc.cmd(opcode).has_value());
    // LE Encrypt takes a 16-byte key and a 16-byte plaintext: 32 bytes of 1.
    ASSERT_TRUE(hc.cmd(op::kLeEncrypt, std::vector<uint8_t>(32, 1)).has_value());
    ASSERT_TRUE(hc.cmd(op::kLeReadLocalP256).has_value());
    auto key = hc.waitLe(evt::kLeReadLocalP256Complete, kNsPerSec);
    ASSERT_TRUE(key.has_value());
    // The P-256 completion's params after the subevent code and status are the 64-byte public key,
    // fed back so the central computes DH with its own key.
    ASSERT_TRUE(hc.cmd(op::kLeGenerateDhKey,
                       std::vector<uint8_t>(key->params.begin() + 2, key->params.end()))
                    .has_value());
    ASSERT_TRUE(hc.waitLe(evt::kLeGenerateDhKeyComplete, kNsPerSec).has_value());
    // The two-process scenario's scripts can't share one thread; here the
    // same steps run interleaved by hand.
    std::vector<uint8_t> params = {0x20, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0};
    ASSERT_EQ(hp.cmd(op::kLeSetAdvParams, params)->status, 0);
    ASSERT_EQ(hp.cmd(op::kLeSetAdvEnable, {1})->status, 0);
    ASSERT_EQ(hc.cmd(op::kLeSetScanParams, {1, 0x10, 0, 0x10, 0, 0, 0})->status, 0);
    // Here scanning filters duplicates (second byte 1), unlike the two-process central.
    ASSERT_EQ(hc.cmd(op::kLeSetScanEnable, {1, 1})->status, 0);
    ASSERT_TRUE(hc.waitLe(evt::kLeAdvReport, kNsPerSec).has_value());
    ASSERT_EQ(hc.cmd(op::kLeSetScanEnable, {0, 0})->status, 0);
    std::vector<uint8_t> conn =
        join({le16v(16),
              le16v(16),
              {0, 0},
              std::vector<uint8_t>(kPeripheralAddr.begin(), kPeripheralAddr.end()),
              {0},
              le16v(12),
              le16v(12),
              le16v(0),
              le16v(100),
              le16v(0),
              le16v(0)});
    ASSERT_EQ(hc.cmd(op::kLeCreateConn, conn)->status, 0);
    auto ec = hc.waitLe(evt::kLeEnhancedConnComplete, kNsPerSec);
    auto ep = hp.waitLe(evt::kLeEnhancedConnComplete, kNsPerSec);
    ASSERT_TRUE(ec && ep);
    uint16_t hC = le16(&ec->params[2]), hP = le16(&ep->params[2]);
    ASSERT_EQ(hc.cmd(op::kLeReadRemoteFeatures, le16v(hC))->status, 0);
    ASSERT_TRUE(hc.waitLe(evt::kLeReadRemoteFeaturesComplete, kNsPerSec).has_value());
    // Random number of eight 1s and EDIV 1; the peripheral must see its LTK request and reply
    // before the central's encryption change is awaited.
    ASSERT_EQ(hc.cmd(op::kLeStartEncryption,
                     join({le16v(hC), std::vector<uint8_t>(8, 1), le16v(1), kLtk}))
                  ->status,
              0);
    ASSERT_TRUE(hp.waitLe(evt::kLeLtkRequest, kNsPerSec).has_value());
    ASSERT_EQ(hp.cmd(op::kLeLtkReply, join({le16v(hP), kLtk}))->status, 0);
    ASSERT_TRUE(hc.waitEvent(evt::kEncryptionChange, -1, kNsPerSec).has_value());
    // Data length 251 octets and 2120 µs: 251 bytes plus 2 header, 4 MIC and 8 of preamble, access
    // address and CRC make 265 bytes × 8 µs.
    ASSERT_EQ(hp.cmd(op::kLeSetDataLength, join({le16v(hP), le16v(251), le16v(2120)}))->status, 0);
    ASSERT_TRUE(hp.waitLe(evt::kLeDataLengthChange, kNsPerSec).has_value());
    ASSERT_TRUE(hc.sendAcl(hC, std::vector<uint8_t>(200, 0x33)));
    ASSERT_TRUE(hp.sendAcl(hP, std::vector<uint8_t>(251, 0x44)));
    // Waits until each host has received ACL data and both credit counts read 8.
    ASSERT_TRUE(hc.waitFor(
        [&] { return hc.credits == 8 && hp.credits == 8 && !hp.acl.empty() && !hc.acl.empty(); },
        kNsPerSec));
    auto rssi = hc.cmd(op::kReadRssi, le16v(hC));
    ASSERT_TRUE(rssi && rssi->status == 0);
    ASSERT_EQ(hc.cmd(op::kDisconnect, join({le16v(hC), {0x13}}))->status, 0);
    ASSERT_TRUE(hp.waitEvent(evt::kDisconnectionComplete, -1, kNsPerSec).has_value());
    ASSERT_TRUE(hc.waitEvent(evt::kDisconnectionComplete, -1, kNsPerSec).has_value());
    // Direct test mode and a hardware error.
    ASSERT_EQ(hp.cmd(op::kLeReceiverTest, {3})->status, 0);
    // The peripheral receives and the central transmits 37-byte packets of payload type 0 on
    // channel 3; the always-false wait just lets 20 ms of simulated time pass.
    ASSERT_EQ(hc.cmd(op::kLeTransmitterTest, {3, 37, 0})->status, 0);
    hc.waitFor([] { return false; }, 20 * kNsPerMs);
    ASSERT_EQ(hc.cmd(op::kLeTestEnd)->status, 0);
    ASSERT_EQ(hp.cmd(op::kLeTestEnd)->status, 0);
    // Hardware error code 0x01 must come out as a Hardware Error event on the peripheral's host.
    p.injectHardwareError(0x01);
    ASSERT_TRUE(hp.waitEvent(evt::kHardwareError, -1, kNsPerSec).has_value());
    lp.close();
    lc.close();
    expectCleanDecode(dir + "/p.btsnoop");
    expectCleanDecode(dir + "/c.btsnoop");
    // SIM_KEEP_LOGS keeps only the peripheral's log; the central's log is removed either way.
    if (!std::getenv("SIM_KEEP_LOGS"))
        std::remove((dir + "/p.btsnoop").c_str());
    std::remove((dir + "/c.btsnoop").c_str());
    ::rmdir(dir.c_str());
}

} // namespace
