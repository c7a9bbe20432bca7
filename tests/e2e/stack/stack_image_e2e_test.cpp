// The host stack test image on the virtual orvane2_blue_evb (the EM9304 on
// SPI master 5), with a peer in the same process: a second controller on the
// EM9304's radio medium, driven through plain HCI by a scripted central that
// scans, connects when our advertising comes back after its timed stop,
// accepts our L2CAP parameter request and updates the link. The image's
// trace is the log of its events; both HCI logs are decoded by btmon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stack_log_check.hpp"
#include "dm_api.h"
#include "firmware_state.hpp"
#include "l2c_api.h"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/radio/medium.hpp"
#include "stack_test_image.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using sim::controller::HciHost;

constexpr sim::Time kMs = sim::kNsPerMs;

const uint8_t kOurAddr[6] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}; // the EM9304's default
const uint8_t kPeerAddr[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0xD0};

uint16_t get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

Bytes le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The scripted central. It reacts to its controller's events only (the
// image runs meanwhile), so it never blocks.
struct Central
{
    explicit Central(HciHost &h) : host(h) {}

    HciHost &host;
    sim::Time firstReport = 0;
    bool connecting = false;
    uint16_t handle = 0xFFFF;
    std::vector<std::pair<uint8_t, Bytes>> reports; // our reports: event type, data
    std::vector<Bytes> signalling;                  // our L2CAP signalling PDUs
    uint16_t updatedInterval = 0;

    void start()
    {
        host.onEvent = [this](const HciHost::Event &e) { onEvent(e); };
        host.onAcl = [this](const HciHost::Acl &a) { onAcl(a); };
        host.send(0x200B, cat({{0x01}, le16(0x0010), le16(0x0010), {0x00, 0x00}}));
        host.send(0x200C, {0x01, 0x00});
    }

    void onEvent(const HciHost::Event &e)
    {
        const Bytes &p = e.params;
        if (e.code != 0x3E || p.empty())
        {
            return;
        }
        if (p[0] == 0x02 && p.size() >= 12 && std::memcmp(&p[4], kOurAddr, 6) == 0 &&
            p.size() >= 11u + p[10])
        {
            reports.emplace_back(p[2], Bytes(p.begin() + 11, p.begin() + 11 + p[10]));
            if (firstReport == 0)
            {
                firstReport = e.t;
            }
            // Our advertising back after its 500 ms stop: connect.
            if (!connecting && e.t > firstReport + 700 * kMs)
            {
                connecting = true;
                host.send(0x200C, {0x00, 0x00});
                host.send(0x200D, cat({le16(0x0010),
                                       le16(0x0010),
                                       {0x00, 0x00},
                                       Bytes(kOurAddr, kOurAddr + 6),
                                       {0x00},
                                       le16(24),
                                       le16(24),
                                       le16(0),
                                       le16(400),
                                       le16(0),
                                       le16(0)}));
            }
        }
        else if (p[0] == 0x01 && p.size() >= 4 && p[1] == 0)
        {
            handle = get16(&p[2]);
        }
        else if (p[0] == 0x03 && p.size() >= 6 && p[1] == 0)
        {
            updatedInterval = get16(&p[4]);
        }
    }

    void onAcl(const HciHost::Acl &a)
    {
        if (a.data.size() < 8 || get16(&a.data[2]) != L2C_CID_LE_SIGNALING)
        {
            return;
        }
        const Bytes pdu(a.data.begin() + 4, a.data.end());
        signalling.push_back(pdu);
        if (pdu[0] == L2C_SIG_CONN_UPDATE_REQ && pdu.size() == 12)
        {
            // Accept, then update the link to the longest interval asked for.
            host.sendAcl(a.handle, cat({le16(6),
                                        le16(L2C_CID_LE_SIGNALING),
                                        {L2C_SIG_CONN_UPDATE_RSP, pdu[1], 2, 0, 0, 0}}));
            const Bytes longest(pdu.begin() + 6, pdu.begin() + 8);
            host.send(0x2013, cat({le16(a.handle), longest, longest, le16(0), le16(500), le16(0),
                                   le16(0)}));
        }
    }
};

TEST(StackImageE2e, AdvertisesIsConnectedUpdatesAndResetsWithTheLinkOpen)
{
    const std::string base =
        std::string(::testing::TempDir()) + "/stack-image-" + std::to_string(::getpid());
    const std::string ourLog = base + "-ours.btsnoop";
    const std::string peerLog = base + "-peer.btsnoop";
    std::string trace;
    Central *pCentral = nullptr;
    {
        sim::Board board;
        testsupport::resetFirmwareState();
        sim::radio::Medium medium(board.clock());
        sim::orvane2::Chip chip(board, sim::orvane2::ChipConfig{});
        sim::em9304::Em9304Model em(chip, medium);
        sim::controller::ControllerConfig peerCfg;
        std::memcpy(peerCfg.bdAddr.data(), kPeerAddr, 6);
        peerCfg.seed = 9;
        sim::controller::Controller peerCtrl(medium, peerCfg, {2, 0, 0});
        HciHost host(peerCtrl);
        sim::controller::BtsnoopWriter ourSnoop, peerSnoop;
        ASSERT_TRUE(ourSnoop.open(ourLog));
        ASSERT_TRUE(peerSnoop.open(peerLog));
        em.setSnoop(&ourSnoop);
        peerCtrl.setSnoop(&peerSnoop);

        // The peer's host comes up before the image runs.
        ASSERT_TRUE(host.cmd(0x0C03));
        ASSERT_TRUE(host.cmd(0x0C01, Bytes(8, 0xFF)));
        ASSERT_TRUE(host.cmd(0x2001, {0xFF, 0x01, 0, 0, 0, 0, 0, 0}));
        ASSERT_TRUE(host.readBufferSize());
        Central central(host);
        pCentral = &central;
        central.start();

        const sim::Outcome o = board.runFor([] { stack_test_main(); }, 20 * sim::kNsPerSec);
        trace = board.console().text();
        ASSERT_EQ(o, sim::Outcome::Returned)
            << sim::outcomeName(o) << " " << board.haltName() << "\n"
            << trace;
        EXPECT_TRUE(stack_test_done());

        // Exactly the image's bytes went on the air.
        bool adv = false, scanRsp = false;
        for (const auto &r : central.reports)
        {
            if (r.first == 0x00)
            {
                adv = true;
                EXPECT_EQ(Bytes(stack_test_adv_data, stack_test_adv_data + stack_test_adv_data_len),
                          r.second);
            }
            else if (r.first == 0x04)
            {
                scanRsp = true;
                EXPECT_EQ(
                    Bytes(stack_test_scan_data, stack_test_scan_data + stack_test_scan_data_len),
                    r.second);
            }
        }
        EXPECT_TRUE(adv);
        EXPECT_TRUE(scanRsp);
        ASSERT_FALSE(central.signalling.empty());
        EXPECT_EQ(cat({{L2C_SIG_CONN_UPDATE_REQ, central.signalling[0][1], 8, 0},
                       le16(36),
                       le16(40),
                       le16(0),
                       le16(500)}),
                  central.signalling[0]);
        EXPECT_EQ(40, central.updatedInterval);

        em.setSnoop(nullptr);
        peerCtrl.setSnoop(nullptr);
        ourSnoop.close();
        peerSnoop.close();
        host.onEvent = nullptr;
        host.onAcl = nullptr;
    }
    (void)pCentral;

    const std::string expected = "DM_RESET_CMPL_IND\n"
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
                                 "script done\n";
    const size_t at = trace.find("DM_RESET_CMPL_IND\n");
    ASSERT_NE(std::string::npos, at) << trace;
    EXPECT_EQ(expected, trace.substr(at)) << trace;
    stacke2e::expectLogDecodes(ourLog);
    stacke2e::expectLogDecodes(peerLog);
    std::remove(ourLog.c_str());
    std::remove(peerLog.c_str());
}

} // namespace
